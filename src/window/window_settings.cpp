/*
 * Carries the settings between a QSettings store, a TSettingsValues and the widgets of the
 * settings dialog. ReadSettings builds the struct and replaces numbers that are missing or out of
 * range, so its callers get values that fit the enums and the spin boxes. The dialog copies a
 * struct into its widgets once, at construction, and Values() builds a new one from them. The
 * dialog itself never writes to the store: an edit is kept only when a caller hands Values() to
 * WriteSettings.
 */
#include "window/window_settings.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QVBoxLayout>

#include "window/dialogs.h"

namespace zarvik {

namespace {

// The position of a title is the enum value it stands for, because the combo box index is cast to
// TRegisterFormat. Reorder the titles only together with the enum. One title too few still
// compiles and shows up as a blank entry.
const char* const kRegisterFormatTitles[kRegisterFormatCount] = {
    "Floating point", "Fixed point 0", "Fixed point 4", "Fixed point 12", "Fixed point 15", "Hexadecimal"};
const char* const kMemoryFormatTitles[] = {"Integer", "Hexadecimal", "Float"};
// Kept by hand beside the titles: ReadSettings checks the stored index against this count, while
// the combo box is filled from the array, so the two must change together.
constexpr int kMemoryFormatCount = 3;

// Every reader and writer opens the same store.
class TStore : public QSettings {
 public:
  // Both names are passed explicitly, so the store does not depend on the names set on
  // QCoreApplication.
  TStore() : QSettings(QStringLiteral("Zarvik"), QStringLiteral("Zarvik")) {}
};

// A missing key or text that is no number clears ok, and the answer is then 0, as it is for an
// index outside the list. With a count of 6, a stored 5 is returned, while 6 and -1 both give 0.
// This check is what makes the enum casts in ReadSettings valid.
int ReadIndex(const QSettings& store, const QString& key, int count) {
  bool ok = false;
  const int index = store.value(key).toInt(&ok);
  return ok && index >= 0 && index < count ? index : 0;
}

}  // namespace

TSettingsValues ReadSettings() {
  TStore store;
  TSettingsValues values;
  values.DefinitionsPath = store.value(QStringLiteral("definitions")).toString();
  values.RegisterFormat =
      static_cast<TRegisterFormat>(ReadIndex(store, QStringLiteral("registerFormat"), kRegisterFormatCount));
  values.MemoryFormat =
      static_cast<TMemoryFormat>(ReadIndex(store, QStringLiteral("memoryFormat"), kMemoryFormatCount));
  bool ok = false;
  const int size = store.value(QStringLiteral("fontSize")).toInt(&ok);
  // A rejected size is not clamped: a stored 30 leaves the struct's 9 in place, not the maximum of
  // 24.
  if (ok && size >= TSettingsValues::kMinFontSize && size <= TSettingsValues::kMaxFontSize) {
    values.FontSize = size;
  }
  values.Theme = static_cast<TThemeChoice>(ReadIndex(store, QStringLiteral("theme"), kThemeChoiceCount));
  // Reusing ok is fine here, since toInt sets it on every call and nothing of the font size's
  // result remains.
  const int budget = store.value(QStringLiteral("logBudgetMiB")).toInt(&ok);
  if (ok && budget >= TSettingsValues::kMinLogBudgetMiB && budget <= TSettingsValues::kMaxLogBudgetMiB) {
    values.LogBudgetMiB = budget;
  }
  const TRecentFiles recent = ReadRecentFiles();
  for (const std::string& path : recent.Entries()) values.RecentFiles << QString::fromStdString(path);
  return values;
}

void WriteSettings(const TSettingsValues& values) {
  TStore store;
  store.setValue(QStringLiteral("definitions"), values.DefinitionsPath);
  store.setValue(QStringLiteral("registerFormat"), static_cast<int>(values.RegisterFormat));
  store.setValue(QStringLiteral("memoryFormat"), static_cast<int>(values.MemoryFormat));
  store.setValue(QStringLiteral("fontSize"), values.FontSize);
  store.setValue(QStringLiteral("theme"), static_cast<int>(values.Theme));
  store.setValue(QStringLiteral("logBudgetMiB"), values.LogBudgetMiB);
  std::vector<std::string> recent;
  for (const QString& path : values.RecentFiles) recent.push_back(path.toStdString());
  // Opens a second TStore while the first is still alive. QSettings objects on the same store
  // within one process see each other's changes, so neither loses the other's keys.
  WriteRecentFiles(TRecentFiles(recent));
}

TRecentFiles ReadRecentFiles() {
  std::vector<std::string> entries;
  TStore store;
  // A key that was never written gives an empty list, and so no entries.
  for (const QString& path : store.value(QStringLiteral("recentFiles")).toStringList()) {
    entries.push_back(path.toStdString());
  }
  return TRecentFiles(entries);
}

void WriteRecentFiles(const TRecentFiles& recent) {
  QStringList entries;
  for (const std::string& path : recent.Entries()) entries << QString::fromStdString(path);
  TStore store;
  store.setValue(QStringLiteral("recentFiles"), entries);
}

QString DefinitionsFilter() { return QStringLiteral("Definitions (*.txt);;All files (*)"); }
QString SourceFilter() { return QStringLiteral("Sources (*.zv);;All files (*)"); }
QString MemoryImageFilter() { return QStringLiteral("Memory images (*.mem);;All files (*)"); }

// The dialog keeps a reference to `dialogs`, which must therefore outlive it. The widgets belong
// to the dialog through Qt's parent ownership and are not deleted by hand.
TSettingsDialog::TSettingsDialog(const TSettingsValues& values, TDialogs& dialogs, QWidget* parent)
    : QDialog(parent), dialogs_(dialogs) {
  setObjectName(QStringLiteral("SettingsDialog"));
  setWindowTitle(QStringLiteral("Settings"));
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  layout->addLayout(form);

  auto* definitionsRow = new QHBoxLayout;
  definitions_ = new QLineEdit(values.DefinitionsPath, this);
  definitions_->setObjectName(QStringLiteral("definitionsPath"));
  // Only shown while the field is empty. The text itself stays empty, which is how Values()
  // reports the bundled file.
  definitions_->setPlaceholderText(QStringLiteral("instructions.txt (bundled)"));
  definitions_->setMinimumWidth(280);
  auto* browse = new QPushButton(QStringLiteral("Browse..."), this);
  browse->setObjectName(QStringLiteral("definitionsBrowse"));
  connect(browse, &QPushButton::clicked, this, [this] { BrowseDefinitions(); });
  definitionsRow->addWidget(definitions_, 1);
  definitionsRow->addWidget(browse);
  form->addRow(QStringLiteral("Definitions file:"), definitionsRow);

  registerFormat_ = new QComboBox(this);
  registerFormat_->setObjectName(QStringLiteral("registerFormat"));
  for (const char* title : kRegisterFormatTitles) registerFormat_->addItem(QString::fromLatin1(title));
  registerFormat_->setCurrentIndex(static_cast<int>(values.RegisterFormat));
  form->addRow(QStringLiteral("Register format:"), registerFormat_);

  memoryFormat_ = new QComboBox(this);
  memoryFormat_->setObjectName(QStringLiteral("memoryFormat"));
  for (const char* title : kMemoryFormatTitles) memoryFormat_->addItem(QString::fromLatin1(title));
  memoryFormat_->setCurrentIndex(static_cast<int>(values.MemoryFormat));
  form->addRow(QStringLiteral("Memory format:"), memoryFormat_);

  fontSize_ = new QSpinBox(this);
  fontSize_->setObjectName(QStringLiteral("fontSize"));
  fontSize_->setRange(TSettingsValues::kMinFontSize, TSettingsValues::kMaxFontSize);
  fontSize_->setSuffix(QStringLiteral(" pt"));
  fontSize_->setValue(values.FontSize);
  form->addRow(QStringLiteral("Font size of the views:"), fontSize_);

  theme_ = new QComboBox(this);
  theme_->setObjectName(QStringLiteral("theme"));
  // Items are added in enum order, so the index of an item can be cast back to its TThemeChoice.
  for (int i = 0; i < kThemeChoiceCount; ++i) theme_->addItem(ThemeChoiceTitle(static_cast<TThemeChoice>(i)));
  theme_->setCurrentIndex(static_cast<int>(values.Theme));
  form->addRow(QStringLiteral("Colours:"), theme_);

  logBudget_ = new QSpinBox(this);
  logBudget_->setObjectName(QStringLiteral("logBudget"));
  // The range has to come before the value: a new QSpinBox allows 0 to 99 and clamps what it is
  // given, so a budget of 256 set first would become 99.
  logBudget_->setRange(TSettingsValues::kMinLogBudgetMiB, TSettingsValues::kMaxLogBudgetMiB);
  logBudget_->setSuffix(QStringLiteral(" MiB"));
  logBudget_->setValue(values.LogBudgetMiB);
  logBudget_->setToolTip(QStringLiteral("Beyond this the debug log drops its oldest lines"));
  form->addRow(QStringLiteral("Debug log memory:"), logBudget_);

  recent_ = new QListWidget(this);
  recent_->setObjectName(QStringLiteral("recentFiles"));
  recent_->addItems(values.RecentFiles);
  recent_->setMaximumHeight(120);
  auto* clear = new QPushButton(QStringLiteral("Clear list"), this);
  clear->setObjectName(QStringLiteral("recentClear"));
  // Empties only the list on screen. The stored list changes when the caller writes Values(), so
  // Cancel can still keep it.
  connect(clear, &QPushButton::clicked, recent_, &QListWidget::clear);
  auto* recentBox = new QVBoxLayout;
  recentBox->addWidget(recent_);
  recentBox->addWidget(clear, 0, Qt::AlignRight);
  form->addRow(QStringLiteral("Recent program files:"), recentBox);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
}

TSettingsValues TSettingsDialog::Values() const {
  TSettingsValues values;
  // A path of nothing but blanks becomes empty and so means the bundled file.
  values.DefinitionsPath = definitions_->text().trimmed();
  values.RegisterFormat = static_cast<TRegisterFormat>(registerFormat_->currentIndex());
  values.MemoryFormat = static_cast<TMemoryFormat>(memoryFormat_->currentIndex());
  values.FontSize = fontSize_->value();
  values.Theme = static_cast<TThemeChoice>(theme_->currentIndex());
  values.LogBudgetMiB = logBudget_->value();
  for (int i = 0; i < recent_->count(); ++i) values.RecentFiles << recent_->item(i)->text();
  return values;
}

void TSettingsDialog::BrowseDefinitions() {
  const QString path = dialogs_.OpenFile(DefinitionsFilter());
  // An empty answer means no file was chosen, and the path already in the field stays.
  if (!path.isEmpty()) definitions_->setText(path);
}

}  // namespace zarvik
