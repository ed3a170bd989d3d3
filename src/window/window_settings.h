// What the window keeps between sessions (QSettings, organisation and
// application "Zarvik"): the definitions file, the default register and
// memory formats, the font size of the views, the colours (the desktop's,
// light or dark), the debug log's memory budget and the recent program files.
// The settings dialog edits them.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include "present/recent_files.h"
#include "present/value_formats.h"
#include "window/theme.h"

class QComboBox;
class QLineEdit;
class QListWidget;
class QSpinBox;

namespace zarvik {

class TDialogs;

struct TSettingsValues {
  static constexpr int kDefaultFontSize = 9;
  static constexpr int kMinFontSize = 6;
  static constexpr int kMaxFontSize = 24;

  static constexpr int kDefaultLogBudgetMiB = 256;
  static constexpr int kMinLogBudgetMiB = 16;
  static constexpr int kMaxLogBudgetMiB = 65536;

  QString DefinitionsPath;  // empty: the bundled "instructions.txt"
  TRegisterFormat RegisterFormat = kStartRegisterFormat;
  TMemoryFormat MemoryFormat = kStartMemoryFormat;
  int FontSize = kDefaultFontSize;
  TThemeChoice Theme = TThemeChoice::FollowDesktop;
  QStringList RecentFiles;  // most recent first
  // The most memory the debug log keeps; the oldest lines go beyond it.
  int LogBudgetMiB = kDefaultLogBudgetMiB;

  bool operator==(const TSettingsValues&) const = default;
};

// Reads and writes the kept values; out-of-range values read as defaults.
TSettingsValues ReadSettings();
void WriteSettings(const TSettingsValues& values);
TRecentFiles ReadRecentFiles();
void WriteRecentFiles(const TRecentFiles& recent);

// The file-dialog filters of the window.
QString DefinitionsFilter();
QString SourceFilter();
QString MemoryImageFilter();

// The settings dialog: fields for every kept value. `dialogs` answers the
// browse button.
class TSettingsDialog : public QDialog {
  Q_OBJECT

 public:
  TSettingsDialog(const TSettingsValues& values, TDialogs& dialogs, QWidget* parent = nullptr);
  TSettingsValues Values() const;

 private:
  void BrowseDefinitions();

  TDialogs& dialogs_;
  QLineEdit* definitions_ = nullptr;
  QComboBox* registerFormat_ = nullptr;
  QComboBox* memoryFormat_ = nullptr;
  QSpinBox* fontSize_ = nullptr;
  QComboBox* theme_ = nullptr;
  QSpinBox* logBudget_ = nullptr;
  QListWidget* recent_ = nullptr;
};

}  // namespace zarvik
