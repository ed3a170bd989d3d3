/*
 * Lays out three groups of small digit fields and keeps them up to date in two stages. Taking a
 * snapshot stores just the raw flag words; publishing turns them into digits, writes them into the
 * fields and drops the stored words, so several snapshots before one publish are formatted once.
 * Field arrays are indexed by bit or age while the grids run from the highest index at the left,
 * so every loop converts between column and index. The button changes nothing here and only passes
 * its click on as a signal.
 */
#include "window/flags_panel.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "window/application.h"
#include "window/theme.h"

namespace zarvik {

namespace {

QLabel* Heading(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  QFont font = label->font();
  font.setBold(true);
  label->setFont(font);
  return label;
}

QLabel* Caption(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setAlignment(Qt::AlignCenter);
  label->setFont(MonospaceFont());
  label->setForegroundRole(QPalette::PlaceholderText);
  return label;
}

// Makes a centred monospace field wide enough for `digits` zeros plus 8 pixels: with 6 digits, the
// width of "000000" and 8. It may grow wider with its column but keeps its height. The object name
// lets the field be found with findChild.
QLineEdit* DigitField(const QString& name, const QString& text, int digits, QWidget* parent) {
  auto* edit = new QLineEdit(text, parent);
  edit->setObjectName(name);
  edit->setFont(MonospaceFont());
  edit->setAlignment(Qt::AlignCenter);
  edit->setTextMargins(0, 0, 0, 0);
  edit->setMinimumWidth(edit->fontMetrics().horizontalAdvance(QString(digits, QLatin1Char('0'))) + 8);
  edit->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  return edit;
}

// An unchanged text returns at once, so a publish restyles only the flags that flipped. This fits
// the fields as built: they start at "0" without tint or bold, which is how a cleared flag looks.
void ShowBit(QLineEdit* edit, const QString& text) {
  if (edit->text() == text) return;
  edit->setText(text);
  // A set flag is tinted so that it stands out among the zeros.
  const bool set = text == QLatin1String("1");
  if (set) {
    TintWidget(edit, {{QPalette::Base, TThemeColor::FlagSet}});
  } else {
    TintWidget(edit, {});
  }
  QFont font = edit->font();
  font.setBold(set);
  edit->setFont(font);
}

}  // namespace

TFlagsPanel::TFlagsPanel(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 6);
  layout->setSpacing(4);

  layout->addWidget(Heading(QStringLiteral("CLIP -z+z-y+y-x+x (4 times)"), this));
  auto* clipGrid = new QGridLayout;
  clipGrid->setHorizontalSpacing(3);
  clipGrid->setVerticalSpacing(1);
  static const char* const clipCaptions[4] = {"3rd prv.", "2nd prv.", "previous", "current"};
  for (int column = 0; column < 4; ++column) {
    // The oldest entry stands at the left: column 0 holds index 3 ("3rd prv.") and column 3 holds
    // index 0 ("current"). The captions are listed by column, the fields by index.
    const int index = 3 - column;
    auto* caption = Caption(QString::fromLatin1(clipCaptions[column]), this);
    // Caption() chose the monospace font to line letters up with digits; these captions are words
    // and go back to the panel's own font.
    caption->setFont(font());
    clipGrid->addWidget(caption, 0, column);
    clip_[index] = DigitField(QStringLiteral("clip%1").arg(index), QStringLiteral("000000"), 6, this);
    clipGrid->addWidget(clip_[index], 1, column);
  }
  layout->addLayout(clipGrid);
  layout->addSpacing(6);

  static const char* const legend = "DS IS  OS US SS ZS   D   I    O   U    S   Z";
  auto* statusHeading = Heading(QStringLiteral("Status Flags"), this);
  statusHeading->setToolTip(QString::fromLatin1(legend));
  layout->addWidget(statusHeading);
  // The legend's names stand above their fields: the sticky flags in the
  // first row, the flags of the last operation in the second.
  auto* statusGrid = new QGridLayout;
  statusGrid->setHorizontalSpacing(3);
  statusGrid->setVerticalSpacing(1);
  static const char* const statusNames[12] = {"fz",  "fs",  "fu",  "fo",  "fi",  "fd",
                                              "fzs", "fss", "fus", "fos", "fis", "fds"};
  static const char* const statusTitles[12] = {"Z",  "S",  "U",  "O",  "I",  "D",
                                               "ZS", "SS", "US", "OS", "IS", "DS"};
  for (int bit = 11; bit >= 0; --bit) {
    // Six bits make a row pair, captions above and fields below. Bit 11 has position 0, so caption
    // row 0, column 0 and its field in row 1; bit 5 has position 6, so caption row 2, column 0 and
    // its field in row 3.
    const int position = 11 - bit;  // left to right: DS .. ZS, D .. Z
    const int row = (position / 6) * 2;
    const int column = position % 6;
    statusGrid->addWidget(Caption(QString::fromLatin1(statusTitles[bit]), this), row, column);
    status_[bit] = DigitField(QString::fromLatin1(statusNames[bit]), QStringLiteral("0"), 2, this);
    status_[bit]->setToolTip(QString::fromLatin1(legend));
    statusGrid->addWidget(status_[bit], row + 1, column);
  }
  layout->addLayout(statusGrid);
  layout->addSpacing(6);

  layout->addWidget(Heading(QStringLiteral("MAC Flags"), this));
  auto* macGrid = new QGridLayout;
  macGrid->setHorizontalSpacing(3);
  macGrid->setVerticalSpacing(1);
  static const char* const macNames[4] = {"MZf", "MSf", "MUf", "MOf"};
  static const char* const macCaptions[4] = {"Z xyzw", "S xyzw", "U xyzw", "O xyzw"};
  for (int column = 0; column < 4; ++column) {
    // Here captions and names are both listed by index, unlike the clip captions: column 0 takes
    // index 3, so "O xyzw" stands over MOf.
    const int index = 3 - column;  // left to right: O, U, S, Z
    macGrid->addWidget(Caption(QString::fromLatin1(macCaptions[index]), this), 0, column);
    mac_[index] = DigitField(QString::fromLatin1(macNames[index]), QStringLiteral("0000"), 4, this);
    macGrid->addWidget(mac_[index], 1, column);
  }
  layout->addLayout(macGrid);
  layout->addSpacing(6);

  auto* refresh = new QPushButton(QStringLiteral("refresh"), this);
  refresh->setObjectName(QStringLiteral("ShowFlags"));
  layout->addWidget(refresh);
  layout->addStretch(1);
  connect(refresh, &QPushButton::clicked, this, [this] { emit RefreshClicked(); });
}

// The clip and MAC fields are simply overwritten, along with anything typed into them; the status
// bits go through ShowBit because their look depends on their value.
void TFlagsPanel::SetTexts(const TFlagTexts& texts) {
  for (int i = 0; i < 4; ++i) {
    clip_[i]->setText(QString::fromStdString(texts.Clip[i]));
    mac_[i]->setText(QString::fromStdString(texts.Mac[i]));
  }
  for (int bit = 0; bit < 12; ++bit) ShowBit(status_[bit], QString::fromStdString(texts.Status[bit]));
}

void TFlagsPanel::Publish() {
  // Without a new snapshot the fields keep what they show. The reset below makes a second publish
  // in a row cost nothing.
  if (!pending_) return;
  SetTexts(FlagTexts(*pending_));
  pending_.reset();
}

}  // namespace zarvik
