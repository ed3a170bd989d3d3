// The main window: tool bar, code/memory/log tabs, register/status/flags
// tabs and the fast register grids. It is the session's front end: it shows
// the session's models and forwards the user's commands to the session.
#pragma once

#include <QMainWindow>
#include <QString>
#include <array>
#include <optional>
#include <string>

#include "core/machine.h"
#include "session/debug_log.h"
#include "session/execution_history.h"
#include "session/recent_files.h"
#include "session/register_edit.h"
#include "session/session.h"
#include "session/text_pool.h"
#include "session/timing_recorder.h"
#include "session/value_formats.h"
#include "window/window_settings.h"

class QAction;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QRadioButton;
class QTabWidget;
class QTableView;

namespace zarvik {

class TDialogs;
class TEditorPage;
class TCodeModel;
class TCodeTable;
class TFastGridModel;
class TFlagsPanel;
class TLogView;
class TMemoryModel;
class TProfilePage;
class TRegisterPanel;
class TTimelinePage;
class TTimelineView;

class TMainWindow : public QMainWindow, public TFrontEnd {
  Q_OBJECT

 public:
  // Creates the window and runs the start-up: reads the definitions from
  // `defsPath` and writes the start-up log lines.
  TMainWindow(TMachine& machine, TDialogs& dialogs, const std::string& defsPath, QWidget* parent = nullptr);
  ~TMainWindow() override;

  TSession& Session() { return session_; }
  const TLogStore& LogStore() const { return log_; }
  // The recent line executions (the Timeline tab) and the per-line profile
  // (the Profile tab), cleared on load, reset and restart.
  const TExecutionHistory& History() const { return recorder_.History(); }
  const TProfile& Profile() const { return recorder_.Profile(); }
  TTimelineView* Timeline() const;
  TEditorPage* Editor() const { return editorPage_; }
  // The settings in force (the recent files included).
  TSettingsValues Settings() const;

  // The load command after the user chose `path`.
  void LoadProgram(const QString& path);
  // Brings the tab with this title to the front (any of the three areas;
  // a title's unsaved-changes mark does not count).
  bool ShowTab(const QString& title);
  bool SelectRegister(const QString& entry);
  // Brings every view up to date with its latest refresh.
  void Present();

  // TFrontEnd.
  void ShowMessage(const std::string& text) override;
  void ShowError(const std::string& text) override;
  void LetEventsThrough() override;
  bool HasViews() const override { return true; }
  void ProgramButtonsChanged(bool enabled) override;
  void FillMemoryView() override;
  void RegSeLChange() override;
  void ShowFlags() override;
  void FillFastGrids() override;
  void InstrStatusChanged() override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildActions();
  void BuildLayout();
  QWidget* BuildMemoryTab();
  QTableView* BuildFastGrid(const char* name, TFastGridModel* model, int headerWidth);
  void Connect(QAction* action, void (TMainWindow::*handler)());
  // Runs a handler of a window event: an error ends only the handler and is
  // shown in the error box; the views are brought up to date afterwards.
  template <typename THandler>
  void Guarded(THandler&& handler);

  // Handlers, named after their widgets.
  void ToolButton1Click();
  void ToolButton2Click();
  void savebtnClick();
  void resetbtnClick();
  void ClearLog();
  void restartbtnClick();
  void stepbtnClick();
  void runbtnClick();
  void saveMemoryClick();
  void stepBackClick();
  void ToolButton11Click();
  void ToolButton12Click();
  void ToolButton14Click();
  void codeMouseDown();
  void EditLineClick();
  void HelpOnTopicClick();
  void RecentFileClick(const QString& path);
  void editorSaveClick() { SaveEditor(); }
  void editorAssembleClick();

  void BuildCodeMenu();
  void ShowCodeMenu(const QPoint& globalPosition);
  // The program line and unit of the code view's selected cell; false when
  // no program line is selected.
  bool SelectedProgramLine(int& line, int& unit);
  void UpdateStepBack();
  void RebuildRecentMenu();
  void NoteLoad(const QString& path, bool loaded);
  // Shows `path` in the editor; false when the user kept other unsaved
  // changes or the file cannot be read.
  bool ShowInEditor(const QString& path);
  bool SaveEditor();
  void EditorModifiedChanged(bool modified);
  void ApplyFormats(const TSettingsValues& values);
  void ApplyFontSize(int points);
  void ApplyDefinitions(const QString& path);
  void profileExportClick();
  void StepBegun();
  void ForgetChanges();
  void MainTabChanged();
  void memorySetEditText(int column, int row, const QString& text);
  void LaneExit(int lane, const QString& text);
  TMemoryFormat MemoryFormat() const;

  TMachine& machine_;
  TDialogs& dialogs_;
  TTextPool pool_;
  TLogStore log_;
  TSession session_;
  TTimingRecorder recorder_;

  TCodeModel* codeModel_ = nullptr;
  TMemoryModel* memoryModel_ = nullptr;
  TFastGridModel* fastVIModel_ = nullptr;
  TFastGridModel* fastVFModel_ = nullptr;

  QAction* loadAction_ = nullptr;
  QAction* loadMemoryAction_ = nullptr;
  QAction* saveAction_ = nullptr;
  QAction* resetAction_ = nullptr;
  QAction* restartAction_ = nullptr;
  QAction* stepAction_ = nullptr;
  QAction* runAction_ = nullptr;
  QAction* settingsAction_ = nullptr;
  QAction* helpAction_ = nullptr;
  QAction* exitAction_ = nullptr;
  QAction* breakpointAction_ = nullptr;
  QAction* saveMemoryAction_ = nullptr;
  QAction* stepBackAction_ = nullptr;
  QAction* toogleAction_ = nullptr;
  QAction* editLineAction_ = nullptr;
  QAction* helpTopicAction_ = nullptr;
  QMenu* codeMenu_ = nullptr;
  QMenu* recentMenu_ = nullptr;
  TEditorPage* editorPage_ = nullptr;
  TSettingsValues settings_;
  TRecentFiles recent_;

  QTabWidget* mainTabs_ = nullptr;
  QTabWidget* rightTabs_ = nullptr;
  QTabWidget* bottomTabs_ = nullptr;
  TCodeTable* codeTable_ = nullptr;
  QTableView* memoryTable_ = nullptr;
  TLogView* logView_ = nullptr;
  TTimelinePage* timelinePage_ = nullptr;
  TProfilePage* profilePage_ = nullptr;
  QRadioButton* memInt_ = nullptr;
  QRadioButton* memHex_ = nullptr;
  QRadioButton* memFloat_ = nullptr;
  TRegisterPanel* registerPanel_ = nullptr;
  TFlagsPanel* flagsPanel_ = nullptr;
  QPlainTextEdit* instrStatus_ = nullptr;
  QLineEdit* deb1_ = nullptr;

  // Refreshes are taken at once and shown at the next Present, so a run
  // that refreshes after every step repaints only when events go through.
  struct TRegisterRefresh {
    TRegister Reg;
    int Slot = -1;
    int32_t Stall = 0;
    TRegisterFormat Format = TRegisterFormat::FloatingPoint;
  };
  std::optional<TRegisterRefresh> pendingRegister_;
  // The changed-value marks of the register detail, as in the memory view:
  // the lanes the last step left, and those the marked step(s) began from.
  using TLaneCopy = std::array<std::array<uint32_t, 4>, kRegisterCount>;
  void CopyLanes(TLaneCopy& copy) const;
  TLaneCopy regsBase_{};
  TLaneCopy regsBefore_{};
  bool regsStepped_ = false;
  bool regsMarking_ = false;
  std::optional<TFlagWords> pendingFlags_;
  bool pendingInstrStatus_ = false;
  int shownSelectedColumn_ = -1;
  int shownSelectedRow_ = -1;
  bool runIconShown_ = false;
  bool closePending_ = false;
};

}  // namespace zarvik
