// The main window: the composition of the views (built in
// main_window_layout.cpp) and the handlers of the user's commands. It is the
// session's front end: it forwards the commands to the session and brings
// the views up to date through their one refresh protocol (TRefreshedView).
#pragma once

#include <QMainWindow>
#include <QRect>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/machine.h"
#include "debugger/execution_history.h"
#include "debugger/session.h"
#include "debugger/timing_recorder.h"
#include "present/debug_log.h"
#include "present/recent_files.h"
#include "present/register_edit.h"
#include "present/text_pool.h"
#include "present/value_formats.h"
#include "window/window_settings.h"

class QAction;
class QLabel;
class QLineEdit;
class QResizeEvent;
class QSplitter;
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
class TColumnFit;
class TFastGridModel;
class TFindBar;
class TRefreshedView;
class TFlagsPanel;
class TLogView;
class TMemoryModel;
class TProfilePage;
class TBottlenecksPage;
class TRegisterPanel;
class TTimelinePage;
class TTimelineView;
class TWatchPage;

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
  TWatchPage* Watch() const { return watchPage_; }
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
  // Shows the views at another font size without keeping it in the settings.
  void UseFontSize(int points) { ApplyFontSize(points); }
  // The size and splitters of a first start on a screen with room `room`.
  void FirstStartLayout(const QRect& room);

  // The status bar's texts, left to right.
  QStringList StatusTexts() const;

  // TFrontEnd: the session's notices become the views' refresh, in the
  // order of a step's refresh, and message boxes shown over current views.
  void ShowMessage(const std::string& text) override;
  void ShowError(const std::string& text) override;
  void ShowWarning(const std::string& text) override;
  TChanges Follows() const override;
  void StateChanged(const TStateChange& change) override;
  void Working() override { LetEventsThrough(); }
  bool KeepsStepHistory() const override { return true; }

  // The views' refreshes (also the views' own refresh buttons).
  void FillMemoryView();
  void RegSeLChange();
  void ShowFlags();
  void FillFastGrids();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // Layout (main_window_layout.cpp).
  void BuildActions();
  void BuildLayout();
  void BuildStatusBar();
  QWidget* BuildMemoryTab();
  QTableView* BuildFastGrid(const char* name, TFastGridModel* model, int headerWidth);
  void ApplyFontSize(int points);
  // The bottom panel tall enough for the header and four rows of a grid.
  void FitBottomPanel();
  int BottomPanelHeight() const;
  int RightPanelWidth() const;
  // The window width that shows every tab bar whole: with the right panel
  // beside the main area when that fits in `roomWidth`, else beside the grids.
  int WholeTabBarsWidth(int roomWidth) const;
  // Where the right panel goes: beside the main area while both tab bars
  // are whole side by side in `rowWidth`, else beside the fast grids.
  bool RightPanelFitsBesideMain(int rowWidth) const;
  void PutRightPanel(bool besideMain);
  // The splitters of a first start for a window of `size`, at the font in use.
  void PlacePanels(const QSize& size);
  // After a resize or a restore: the panels moved only as far as every tab
  // bar needs to stay whole.
  void KeepTabBarsWhole();
  QRect AvailableRoom() const;
  void RestoreLayout();
  void SaveLayout() const;

  void Connect(QAction* action, void (TMainWindow::*handler)());
  // Runs a handler of a window event: an error ends only the handler and is
  // shown in the error box; the views are brought up to date afterwards.
  void Guarded(const std::function<void()>& handler);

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
  void GoToAddressClick();
  void ShortcutsClick();
  void EditLineClick();
  // The breakpoint dialog, reverse-continue and "who wrote this".
  void EditBreakpointClick();
  void ReverseContinueClick();
  void WriterClick(const TWatchTarget& target);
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
  void NoteLoad(const QString& path, const TCommandResult& loaded);
  // Shows `path` in the editor; false when the user kept other unsaved
  // changes or the file cannot be read.
  bool ShowInEditor(const QString& path);
  bool SaveEditor();
  void EditorModifiedChanged(bool modified);
  // Before what would drop the editor's unsaved text: Save, Discard or
  // Cancel; false when the user cancelled (or the save failed).
  bool MayDropEditorText(const QString& action);
  // The editor's file changed on disk: asks whether to read it again.
  void CheckEditorFile();
  // A save of the window (atomic); shows and logs a failure.
  void ReportSaveProblem(const TCommandResult& saved);
  bool SaveBytes(const QString& path, const QByteArray& bytes, const QString& what);
  // A typed lane value is written before a command acts on the machine.
  void CommitPendingEdits();
  void ApplyFormats(const TSettingsValues& values);
  void KeepFormats();
  bool ApplyDefinitions(const QString& path);
  void profileExportClick();
  void StepBegun();
  void ForgetChanges();
  void MainTabChanged();
  void memorySetEditText(int column, int row, const QString& text);
  void LaneExit(int lane, const QString& text);
  TMemoryFormat MemoryFormat() const;
  // Enabled state of every command, from the program state and whether a
  // run goes on.
  void UpdateCommands();
  void UpdateStatusBar();
  // Paints what changed and handles the pending events (a run's poll).
  void LetEventsThrough();
  void NoteStepOutcome(TStepOutcome outcome);
  void NoteRunOutcome(TRunOutcome outcome);
  // An error's box and its line in the debug log.
  void ReportError(const QString& text);
  // The line and instruction of the step that the last run-time error ended.
  QString ErrorPlace() const;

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
  TFastGridModel* fastSpecialModel_ = nullptr;
  // Every view that follows the machine, refreshed one way.
  std::vector<TRefreshedView*> refreshedViews_;
  std::vector<TColumnFit*> columnFits_;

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
  QAction* editBreakpointAction_ = nullptr;
  QAction* reverseAction_ = nullptr;
  QAction* helpTopicAction_ = nullptr;
  QAction* goToAddressAction_ = nullptr;
  QAction* shortcutsAction_ = nullptr;
  QAction* findAction_ = nullptr;
  QAction* findNextAction_ = nullptr;
  QAction* findPreviousAction_ = nullptr;
  TFindBar* findBar_ = nullptr;
  QMenu* codeMenu_ = nullptr;
  QMenu* recentMenu_ = nullptr;
  TEditorPage* editorPage_ = nullptr;
  TSettingsValues settings_;
  TRecentFiles recent_;

  QTabWidget* mainTabs_ = nullptr;
  QTabWidget* rightTabs_ = nullptr;
  QTabWidget* bottomTabs_ = nullptr;
  QSplitter* horizontalSplitter_ = nullptr;
  QSplitter* verticalSplitter_ = nullptr;
  QSplitter* lowerSplitter_ = nullptr;
  TCodeTable* codeTable_ = nullptr;
  QTableView* memoryTable_ = nullptr;
  TLogView* logView_ = nullptr;
  TTimelinePage* timelinePage_ = nullptr;
  TProfilePage* profilePage_ = nullptr;
  TBottlenecksPage* bottlenecksPage_ = nullptr;
  TWatchPage* watchPage_ = nullptr;
  QRadioButton* memInt_ = nullptr;
  QRadioButton* memHex_ = nullptr;
  QRadioButton* memFloat_ = nullptr;
  TRegisterPanel* registerPanel_ = nullptr;
  TFlagsPanel* flagsPanel_ = nullptr;
  QPlainTextEdit* instrStatus_ = nullptr;
  QLineEdit* deb1_ = nullptr;

  bool pendingInstrStatus_ = false;
  int fontPoints_ = TSettingsValues::kDefaultFontSize;
  bool applyingFormats_ = false;
  bool readingMemoryImage_ = false;
  // The status bar: run state, file, line, cycles, last step, held-up share.
  enum class TRunState { Empty, Ready, Running, Stopped, Breakpoint, Ended, Error, ConditionError };
  TRunState runState_ = TRunState::Empty;
  QLabel* statusState_ = nullptr;
  QLabel* statusFile_ = nullptr;
  QLabel* statusLine_ = nullptr;
  QLabel* statusCycles_ = nullptr;
  QLabel* statusStep_ = nullptr;
  QLabel* statusHeld_ = nullptr;
  // The recorder's counts of every step since the load, which going back
  // takes nothing off: the session gives "Held up" as of the present from
  // them. Worked out again only when the profile changed.
  uint64_t heldRevision_ = ~uint64_t{0};
  TRunCounts recordedCounts_;
  TRunCounts RecordedCounts();
  bool scrollToCurrent_ = false;
  bool stepsBegun_ = false;  // a step began since the views were last shown
  int shownSelectedColumn_ = -1;
  int shownSelectedRow_ = -1;
  bool runIconShown_ = false;
  bool commandsRunning_ = false;
  bool closePending_ = false;
};

}  // namespace zarvik
