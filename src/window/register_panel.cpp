/*
 * Shows the four lanes and the timing of one chosen register, and hands edited lane texts out
 * through LaneLeft. Snapshot copies the chosen register and the lanes of all registers; Publish
 * later makes the texts and marks the lanes a step changed, comparing with copies kept from
 * earlier steps. The panel writes nothing to the machine; the receiver of LaneLeft can answer
 * through NoteWritten, MarkLaneUnchanged, ClearLane or KeepTypedLane. The modified flag of each
 * line edit decides whether its text is still to be handed on.
 */
#include "window/register_panel.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>
#include <array>

#include "window/application.h"
#include "window/font_scale.h"
#include "window/highlights.h"
#include "window/theme.h"

namespace zarvik {

namespace {

QLabel* Caption(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  SetFontOffset(label, -0.5);
  label->setForegroundRole(QPalette::PlaceholderText);
  return label;
}

QLineEdit* Field(const char* name, bool readOnly, QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QString::fromLatin1(name));
  edit->setFont(MonospaceFont());
  edit->setReadOnly(readOnly);
  if (readOnly) {
    // Tab passes over these fields, but a click still lets their text be selected and copied.
    edit->setFocusPolicy(Qt::ClickFocus);
    TintWidget(edit, {{QPalette::Base, TThemeColor::ReadOnlyBase}});
  }
  return edit;
}

}  // namespace

TRegisterPanel::TRegisterPanel(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 6);
  layout->setSpacing(5);

  selector_ = new QComboBox(this);
  selector_->setObjectName(QStringLiteral("RegSeL"));
  selector_->setFont(MonospaceFont());
  // Entry i lands at index i; SelectedSlot depends on this when it turns the index into a slot.
  for (int i = 0; i < kRegisterEntryCount; ++i) selector_->addItem(QString::fromLatin1(RegisterEntryName(i)));
  selector_->setMaxVisibleItems(20);
  // The style's own pop-up would show every entry at once.
  selector_->setStyleSheet(QStringLiteral("QComboBox { combobox-popup: 0; }"));
  selector_->setPlaceholderText(QStringLiteral("Register Selector"));
  selector_->setToolTip(QStringLiteral("Register Selector"));
  // Adding the first entry to an empty box selects it, so the choice is taken back to let the
  // placeholder show. SelectionChanged is not connected yet and stays silent.
  selector_->setCurrentIndex(-1);
  layout->addWidget(selector_);

  auto* lanesGrid = new QGridLayout;
  lanesGrid->setHorizontalSpacing(6);
  lanesGrid->setVerticalSpacing(4);
  static const char* const laneNames[4] = {"rx", "ry", "rz", "rw"};
  static const char* const laneTitles[4] = {"X", "Y", "Z", "W"};
  for (int lane = 0; lane < 4; ++lane) {
    auto* title = new QLabel(QString::fromLatin1(laneTitles[lane]), this);
    title->setFont(MonospaceFont());
    lanesGrid->addWidget(title, lane, 0);
    lanes_[lane] = Field(laneNames[lane], false, this);
    lanes_[lane]->installEventFilter(this);
    // Enter hands the text on as leaving the field does.
    connect(lanes_[lane], &QLineEdit::returnPressed, this, [this, lane] {
      // The modified flag remains set after the signal. Until SetFields, ClearLane or
      // MarkLaneUnchanged resets it, leaving the field sends the text again.
      if (lanes_[lane]->isModified()) emit LaneLeft(lane, lanes_[lane]->text());
    });
    lanesGrid->addWidget(lanes_[lane], lane, 1);
  }
  layout->addLayout(lanesGrid);

  auto* timing = new QGridLayout;
  timing->setHorizontalSpacing(6);
  timing->setVerticalSpacing(1);
  stall_ = Field("rstall", true, this);
  lastRead_ = Field("rlastr", true, this);
  lastWrite_ = Field("rlastw", true, this);
  timing->addWidget(Caption(QStringLiteral("Stall"), this), 0, 0);
  timing->addWidget(Caption(QStringLiteral("Last Read"), this), 0, 1);
  timing->addWidget(Caption(QStringLiteral("Last Write"), this), 0, 2);
  timing->addWidget(stall_, 1, 0);
  timing->addWidget(lastRead_, 1, 1);
  timing->addWidget(lastWrite_, 1, 2);
  layout->addLayout(timing);

  auto* group = new QGroupBox(QStringLiteral("View Reg as "), this);
  SetFontOffset(group, -0.5);
  auto* groupGrid = new QGridLayout(group);
  groupGrid->setContentsMargins(4, 2, 4, 2);
  groupGrid->setHorizontalSpacing(4);
  groupGrid->setVerticalSpacing(2);
  static const char* const formatNames[kRegisterFormatCount] = {"vflp",  "vfp0",  "vfp4",
                                                                "vfp12", "vfp15", "vh"};
  static const char* const formatTitles[kRegisterFormatCount] = {
      "Floating point", "Fixed point 0", "FixedPoint 4", "Fixed Point 12", "Fixed Point 15", "Hexadecimal"};
  auto* buttons = new QButtonGroup(this);
  for (int i = 0; i < kRegisterFormatCount; ++i) {
    formats_[i] = new QRadioButton(QString::fromLatin1(formatTitles[i]), group);
    formats_[i]->setObjectName(QString::fromLatin1(formatNames[i]));
    SetFontOffset(formats_[i], -0.5);
    // The id is the format's number, cast back to TRegisterFormat when toggled, so both arrays
    // above must follow that enum's order.
    buttons->addButton(formats_[i], i);
    groupGrid->addWidget(formats_[i], i % 3, i / 3);
  }
  formats_[0]->setChecked(true);
  // The chosen format is kept as it changes: every step's refresh asks for it.
  connect(buttons, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
    // A switch toggles two buttons, the old one off and the new one on; only the second carries
    // the new format.
    if (!checked) return;
    format_ = static_cast<TRegisterFormat>(id);
    // The shown register takes the new format at once.
    if (shown_.Slot >= 0) pending_ = true;
    emit FormatChanged();
  });
  layout->addWidget(group);

  refresh_ = new QPushButton(QStringLiteral("Refresh"), this);
  refresh_->setObjectName(QStringLiteral("Button2"));
  layout->addWidget(refresh_);
  layout->addStretch(1);

  connect(selector_, &QComboBox::currentIndexChanged, this, [this] { emit SelectionChanged(); });
  connect(refresh_, &QPushButton::clicked, this, [this] { emit RefreshClicked(); });
}

int TRegisterPanel::SelectedSlot() const {
  // The list holds the fixed entries only, so the index names the entry: the
  // slot of each entry is worked out once.
  static const std::array<int, kRegisterEntryCount> kSlots = [] {
    std::array<int, kRegisterEntryCount> table{};
    for (int i = 0; i < kRegisterEntryCount; ++i)
      table[static_cast<std::size_t>(i)] = RegisterSlotOfEntry(RegisterEntryName(i));
    return table;
  }();
  const int index = selector_->currentIndex();
  return index >= 0 && index < kRegisterEntryCount ? kSlots[static_cast<std::size_t>(index)] : -1;
}

TRegisterFormat TRegisterPanel::Format() const { return format_; }

void TRegisterPanel::SetFormat(TRegisterFormat format) {
  const int index = static_cast<int>(format);
  // The toggle handler stores the format and emits FormatChanged. A button that is already checked
  // does not toggle, so asking for the current format does nothing.
  if (index >= 0 && index < kRegisterFormatCount) formats_[index]->setChecked(true);
}

// Text typed but not yet handed on is overwritten here; CommitPendingEdit sends it out if called
// first. The modified flag is reset even where the text is equal, since a lane retyped to the same
// value still has it set.
void TRegisterPanel::SetFields(const TRegisterFields& fields) {
  for (int lane = 0; lane < 4; ++lane) {
    const QString text = QString::fromStdString(fields.Lanes[lane]);
    if (lanes_[lane]->text() != text) lanes_[lane]->setText(text);
    lanes_[lane]->setModified(false);
    lanes_[lane]->setCursorPosition(0);
  }
  stall_->setText(QString::fromStdString(fields.Stall));
  lastRead_->setText(QString::fromStdString(fields.LastRead));
  lastWrite_->setText(QString::fromStdString(fields.LastWrite));
}

void TRegisterPanel::MarkChangedLanes(const std::array<bool, 4>& changed) {
  for (int lane = 0; lane < 4; ++lane) {
    if (marked_[lane] == changed[static_cast<std::size_t>(lane)]) continue;
    marked_[lane] = changed[static_cast<std::size_t>(lane)];
    QLineEdit* edit = lanes_[lane];
    QFont font = edit->font();
    font.setBold(marked_[lane]);
    edit->setFont(font);
    if (marked_[lane]) {
      TintWidget(edit, {{QPalette::Base, TThemeColor::ChangedBackground},
                        {QPalette::Text, TThemeColor::ChangedText}});
    } else {
      TintWidget(edit, {});
    }
    edit->setProperty("changed", marked_[lane]);
  }
}

void TRegisterPanel::CopyLanes(TLaneCopy& copy, const TMachine& machine) {
  for (int slot = 0; slot < kRegisterCount; ++slot) {
    // Publish looks lanes up by the number it gives Reg.Lane, so the order X, Y, Z, W has to match
    // that numbering.
    const TRegister& reg = machine.Regs[slot];
    copy[static_cast<std::size_t>(slot)] = {reg.X, reg.Y, reg.Z, reg.W};
  }
}

void TRegisterPanel::Snapshot(const TMachine& machine) {
  // The values of this moment; their texts are made when they are shown.
  shown_.Slot = SelectedSlot();
  if (shown_.Slot >= 0) {
    shown_.Reg = machine.Regs[shown_.Slot];
    shown_.Stall = machine.Stall(shown_.Slot);
  }
  // All registers are copied, not just the shown one, so that a register chosen after the step can
  // be marked too.
  CopyLanes(now_, machine);
  pending_ = true;
}

void TRegisterPanel::Publish() {
  if (!pending_) return;
  pending_ = false;
  SetFields(RegisterFields(shown_.Reg, shown_.Slot, shown_.Stall, format_));
  // before_ has to take the old base_ first. A lane going from 1 to 2 gives before_ 1 and base_ 2,
  // hence a mark; if the next step leaves it at 2, before_ becomes 2 and the mark goes. Two steps
  // without a Publish between them count as one.
  if (stepped_) {
    // The first refresh shown after a step: its lanes are what it left.
    before_ = base_;
    base_ = now_;
    marking_ = true;
    stepped_ = false;
  }
  std::array<bool, 4> changed{};
  if (marking_ && shown_.Slot >= 0) {
    const auto& was = before_[static_cast<std::size_t>(shown_.Slot)];
    // The 16 slots from kSlotVI0 are compared in lane 0 and in its low 16 bits only: 0x00010005
    // against 0x00000005 is no change. Their other lanes stay unmarked.
    const bool vi = shown_.Slot >= kSlotVI0 && shown_.Slot < kSlotVI0 + 16;
    for (int lane = 0; lane < (vi ? 1 : 4); ++lane) {
      const uint32_t now = shown_.Reg.Lane(lane);
      const uint32_t then = was[static_cast<std::size_t>(lane)];
      changed[static_cast<std::size_t>(lane)] = vi ? (now & 0xFFFFu) != (then & 0xFFFFu) : now != then;
    }
  }
  MarkChangedLanes(changed);
}

void TRegisterPanel::ClearMarks(const TMachine& machine) {
  CopyLanes(base_, machine);
  // before_ is left alone: it is not read while marking_ is off, and Publish refills it before
  // turning that on. The marks shown go at once, without waiting for a Publish.
  marking_ = false;
  stepped_ = false;
  MarkChangedLanes({});
}

void TRegisterPanel::NoteWritten(const TMachine& machine, int slot) {
  if (slot < 0 || slot >= kRegisterCount) return;
  const TRegister& reg = machine.Regs[slot];
  const auto at = static_cast<std::size_t>(slot);
  // Needs the machine to hold the new value already. All four lanes are taken, so marks on the
  // register's other lanes go too the next time Publish works them out.
  base_[at] = before_[at] = {reg.X, reg.Y, reg.Z, reg.W};
}

void TRegisterPanel::CommitPendingEdit() {
  for (int lane = 0; lane < 4; ++lane) {
    if (lanes_[lane]->isModified()) emit LaneLeft(lane, lanes_[lane]->text());
  }
}

void TRegisterPanel::ClearLane(int lane) {
  if (lane < 0 || lane > 3) return;
  QLineEdit* edit = lanes_[lane];
  edit->clear();
  // Without this the empty text could be sent on as an edit when the field is left.
  edit->setModified(false);
  // After the focus change under way has ended.
  QTimer::singleShot(0, edit, [edit] { edit->setFocus(Qt::OtherFocusReason); });
}

void TRegisterPanel::MarkLaneUnchanged(int lane) {
  if (lane >= 0 && lane <= 3) lanes_[lane]->setModified(false);
}

bool TRegisterPanel::SelectEntry(const QString& entry) {
  const int index = selector_->findText(entry);
  if (index < 0) return false;
  selector_->setCurrentIndex(index);
  return true;
}

QString TRegisterPanel::SelectedEntry() const { return selector_->currentText(); }

void TRegisterPanel::KeepTypedLane(int lane) {
  if (lane < 0 || lane > 3) return;
  QLineEdit* edit = lanes_[lane];
  // Unlike in ClearLane, the text and its modified flag stay, so a text still flagged is handed on
  // again when the field is left.
  QTimer::singleShot(0, edit, [edit] {
    edit->setFocus(Qt::OtherFocusReason);
    edit->selectAll();
  });
}

bool TRegisterPanel::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusOut) {
    const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
    // Switching to another application or opening a menu is no leaving.
    if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
      for (int lane = 0; lane < 4; ++lane) {
        // Unchanged text is not written back: a lane showing NAN or INF
        // would otherwise read as 0 when the user only passed through.
        if (watched == lanes_[lane] && lanes_[lane]->isModified()) emit LaneLeft(lane, lanes_[lane]->text());
      }
    }
  }
  // The event is not consumed: the field handles its own loss of focus after LaneLeft has been
  // emitted. That is why ClearLane and KeepTypedLane put off their setFocus with a timer.
  return QWidget::eventFilter(watched, event);
}

}  // namespace zarvik
