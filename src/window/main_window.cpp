#include "window/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <chrono>
#include <exception>

#include "asm/source_writer.h"
#include "core/memory_image.h"
#include "core/version.h"
#include "debugger/data_files.h"
#include "present/source_lines.h"
#include "window/application.h"
#include "window/bottlenecks_page.h"
#include "window/code_table.h"
#include "window/column_fit.h"
#include "window/dialogs.h"
#include "window/fast_grids.h"
#include "window/find_bar.h"
#include "window/flags_panel.h"
#include "window/icons.h"
#include "window/log_view.h"
#include "window/memory_table.h"
#include "window/profile_table.h"
#include "window/register_panel.h"
#include "window/save_file.h"
#include "window/source_editor.h"
#include "window/timeline_view.h"
#include "window/watch_page.h"

namespace zarvik {

namespace {

bool SamePath(const QString& a, const QString& b) {
  return !a.isEmpty() && !b.isEmpty() && QFileInfo(a).absoluteFilePath() == QFileInfo(b).absoluteFilePath();
}

// The help document's entry of a definition: its mnemonic before any ".".
QString HelpTopic(const TMachine& machine, int line, int unit) {
  const int def = machine.Lines[line].DefIndex[unit];
  if (def < 0 || def >= machine.InstrDefs.Count) return {};
  const QString mnemonic = QString::fromLatin1(machine.InstrDefs.Defs[def].Mnemonic);
  return mnemonic.left(mnemonic.indexOf(QLatin1Char('.')));
}

// Control characters of a source quoted in a message are shown as '?', as
// the memory-image messages do; the line ends of the message stay.
QString VisibleText(const std::string& text) {
  std::string shown = text;
  for (char& c : shown) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && c != '\n') || byte == 0x7F) c = '?';
  }
  return QString::fromStdString(shown);
}

// The keys of every command, for the shortcuts topic.
QString ShortcutList() {
  static const char* const kKeys[][2] = {
      {"Ctrl+O", "Load a code file"},
      {"Ctrl+R", "Restart: reload the program"},
      {"F10", "1 Step"},
      {"Shift+F10", "Step back"},
      {"F5", "Run; again while running: stop"},
      {"F9", "Toggle the breakpoint of the selected line"},
      {"Ctrl+F9", "The breakpoint's condition, hit count or log message"},
      {"Shift+F5", "Reverse continue: back to the latest breakpoint or watchpoint"},
      {"Right button", "Toggle the breakpoint of the line under the pointer"},
      {"Shift+right button", "The code view's menu for the line under the pointer"},
      {"Ctrl+E", "Edit the selected line in the Editor"},
      {"F1", "Help on the selected instruction"},
      {"Ctrl+G", "Memory: go to an address"},
      {"Ctrl+S", "Editor: save"},
      {"Ctrl+B", "Editor: assemble and load"},
      {"Enter", "Register detail: write the typed lane value"},
      {"Ctrl+C", "Debug log: copy the selected lines"},
      {"+, -, Ctrl+wheel", "Timeline: zoom in, out"},
      {"End, Home", "Timeline: the newest rows, the oldest"},
      {"Ctrl+F", "Find in the code view or the debug log"},
      {"F3, Shift+F3", "The next match, the previous"},
      {"Ctrl+F1", "This list"},
  };
  // A table: a tab does not line up columns in a proportional font.
  QString text =
      QStringLiteral("<p><b>Keyboard shortcuts</b></p><table cellspacing=\"0\" cellpadding=\"2\">");
  for (const auto& key : kKeys) {
    text +=
        QStringLiteral("<tr><td style=\"padding-right:16px\"><b>%1</b></td><td>%2</td></tr>")
            .arg(QString::fromLatin1(key[0]).toHtmlEscaped(), QString::fromLatin1(key[1]).toHtmlEscaped());
  }
  return text + QStringLiteral("</table>");
}

QString HelpDocument() {
  const QFileInfo help(QString::fromStdString(FindDataFile("doc/index.htm")));
  return help.isFile() ? help.absoluteFilePath() : QString();
}

}  // namespace

TMainWindow::TMainWindow(TMachine& machine, TDialogs& dialogs, const std::string& defsPath, QWidget* parent)
    : QMainWindow(parent),
      machine_(machine),
      dialogs_(dialogs),
      log_(pool_),
      session_(machine, log_, *this, pool_),
      recorder_(log_) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("Zarvik ") + QString::fromLatin1(kVersion));
  setWindowIcon(MakeIcon(TIconKind::App));
  setMinimumSize(560, 420);

  codeModel_ = new TCodeModel(session_, this);
  codeModel_->SetProfile(&recorder_.Profile());
  memoryModel_ = new TMemoryModel(this);
  fastVIModel_ = new TFastGridModel(TFastGridModel::TKind::VI, this);
  fastVFModel_ = new TFastGridModel(TFastGridModel::TKind::VF, this);
  fastSpecialModel_ = new TFastGridModel(TFastGridModel::TKind::Special, this);

  BuildActions();
  BuildLayout();
  BuildCodeMenu();
  BuildStatusBar();
  refreshedViews_ = {memoryModel_,      fastVIModel_,   fastVFModel_,
                     fastSpecialModel_, registerPanel_, flagsPanel_};
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    if (now != nullptr && now == editorPage_->Text()) Guarded([this] { CheckEditorFile(); });
  });

  // The kept formats and font size hold from the first fill on.
  settings_ = ReadSettings();
  recent_ = ReadRecentFiles();
  ApplyFormats(settings_);
  ApplyFontSize(settings_.FontSize);
  SetThemeChoice(settings_.Theme);
  RebuildRecentMenu();

  // The timeline's profile counts every record before the log drops it.
  log_.BeforeDrop = [this] { recorder_.CatchUp(); };
  log_.SetBudget(static_cast<std::size_t>(settings_.LogBudgetMiB) << 20);
  recorder_.StepBegun = [this] { StepBegun(); };
  recorder_.ProgramReset = [this] { ForgetChanges(); };
  session_.AddListener(&recorder_);
  session_.Reverse().CountHeldUpWith([this] { return RecordedCounts(); });
  // Step back and reverse-continue reach the whole run.
  session_.Reverse().SetRunHistory(true);
  session_.Startup(defsPath);
  // A definitions file of the user's replaces the bundled one read above;
  // while it is missing, the bundled one stays.
  if (!settings_.DefinitionsPath.isEmpty() && QFileInfo::exists(settings_.DefinitionsPath)) {
    ApplyDefinitions(settings_.DefinitionsPath);
  }
  codeTable_->ShowSelection(session_.Code().SelectedColumn(), session_.Code().SelectedRow(), false);
  shownSelectedColumn_ = session_.Code().SelectedColumn();
  shownSelectedRow_ = session_.Code().SelectedRow();
  RestoreLayout();
  UpdateCommands();
  Present();
}

TMainWindow::~TMainWindow() {
  // The views read the session's cells and log while they go away; they go
  // before the session, which as a member outlives this body.
  session_.RemoveListener(&recorder_);
  session_.Reverse().CountHeldUpWith(nullptr);
  delete takeCentralWidget();
}

TTimelineView* TMainWindow::Timeline() const { return timelinePage_->View(); }

void TMainWindow::Connect(QAction* action, void (TMainWindow::*handler)()) {
  connect(action, &QAction::triggered, this,
          [this, handler] { Guarded([this, handler] { (this->*handler)(); }); });
}

void TMainWindow::Guarded(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& error) {
    ReportError(VisibleText(error.what()));
  } catch (...) {
    ReportError(QStringLiteral("Unknown error"));
  }
  Present();
  UpdateCommands();
  if (closePending_ && !session_.Busy() && !session_.Running()) QTimer::singleShot(0, this, &QWidget::close);
}

void TMainWindow::Present() {
  recorder_.CatchUp();
  codeModel_->Sync();
  const TCodeView& code = session_.Code();
  if (code.SelectedColumn() != shownSelectedColumn_ || code.SelectedRow() != shownSelectedRow_) {
    shownSelectedColumn_ = code.SelectedColumn();
    shownSelectedRow_ = code.SelectedRow();
    codeTable_->ShowSelection(shownSelectedColumn_, shownSelectedRow_, false);
    scrollToCurrent_ = true;
  }
  logView_->Sync();
  findBar_->Refresh();
  // The timeline follows only while it shows; it catches up when shown.
  if (mainTabs_->currentWidget() == timelinePage_) timelinePage_->View()->Sync();
  // The profile table follows only while it shows; it catches up when shown.
  if (mainTabs_->currentWidget() == profilePage_) profilePage_->Publish();
  if (stepsBegun_) {
    stepsBegun_ = false;
    for (TRefreshedView* view : refreshedViews_) view->StepBegun();
  }
  for (TRefreshedView* view : refreshedViews_) view->Publish();
  watchPage_->Refresh();
  if (pendingInstrStatus_) {
    pendingInstrStatus_ = false;
    instrStatus_->setPlainText(QString::fromStdString(session_.InstrStatus()));
  }
  const bool running = session_.Running();
  if (running != runIconShown_) {
    // While a run goes on, the run button shows that it stops the run.
    runIconShown_ = running;
    runAction_->setIcon(MakeIcon(running ? TIconKind::Stop : TIconKind::Run));
  }
  if (running != commandsRunning_) UpdateCommands();
  if (scrollToCurrent_) {
    scrollToCurrent_ = false;
    // The current line; the selection where no program runs.
    const int current = codeModel_->CurrentRow();
    codeTable_->ShowRowWithContext(current > 0 ? current : session_.Code().SelectedRow(), 3);
  }
  UpdateStatusBar();
}

void TMainWindow::ShowMessage(const std::string& text) {
  if (readingMemoryImage_) {
    // A memory image that cannot be read is a problem, not news.
    Present();
    dialogs_.ShowWarning(VisibleText(text));
    return;
  }
  Present();
  dialogs_.ShowMessage(VisibleText(text));
}

void TMainWindow::ShowError(const std::string& text) {
  Present();
  QString shown = VisibleText(text);
  const QString place = ErrorPlace();
  if (!place.isEmpty()) shown += QLatin1Char('\n') + place;
  ReportError(shown);
}

// A load that failed; a syntax error's cause follows its specified text on
// a line of its own.
void TMainWindow::ShowWarning(const std::string& text) {
  Present();
  QString shown = VisibleText(text);
  const TLoadDetail& detail = session_.LoadDetail();
  // The cause, where the file has it: the box and the log line both name it.
  QString cause;
  for (const TProblem& problem : detail.Problems) {
    if (!problem.IsError() || problem.Kind != TProblemKind::Syntax) continue;
    cause = QStringLiteral("Line %1, column %2: %3")
                .arg(problem.Line)
                .arg(problem.Column)
                .arg(VisibleText(problem.Cause));
    break;
  }
  if (cause.isEmpty() && detail.Failure == TLoadFailure::SyntaxError && !detail.Cause.empty()) {
    cause = VisibleText(detail.Cause);
  }
  if (!cause.isEmpty()) shown += QLatin1Char('\n') + cause;
  const QString first = shown.section(QLatin1Char('\n'), 0, 0);
  log_.AppendLog("Error: " + (cause.isEmpty() ? first : first + QStringLiteral(" - ") + cause).toStdString());
  dialogs_.ShowWarning(shown);
}

void TMainWindow::ReportError(const QString& text) {
  QString line = text;
  line.replace(QLatin1Char('\n'), QLatin1String(" - "));
  log_.AppendLog("Error: " + line.toStdString());
  dialogs_.ShowError(text);
}

QString TMainWindow::ErrorPlace() const {
  const int line = session_.LastErrorLine();
  if (line < 0 || line >= machine_.LineCount) return {};
  const TCodeView& code = session_.Code();
  const int row = code.RowOfLine(machine_, line);
  return QStringLiteral("In line %1: %2  %3")
      .arg(line)
      .arg(QString::fromStdString(code.Cell(TCodeView::kColumnUpper, row)),
           QString::fromStdString(code.Cell(TCodeView::kColumnLower, row)));
}

void TMainWindow::LetEventsThrough() {
  Present();
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

TChanges TMainWindow::Follows() const {
  return kStepChanges | TChange::Program | TChange::Commands | TChange::Breakpoints;
}

void TMainWindow::StateChanged(const TStateChange& change) {
  for (const TViewRefresh view : RefreshesOf(change.What)) {
    switch (view) {
      case TViewRefresh::Memory: FillMemoryView(); break;
      case TViewRefresh::RegisterDetail: RegSeLChange(); break;
      case TViewRefresh::InstrStatus: pendingInstrStatus_ = true; break;
      case TViewRefresh::Flags: ShowFlags(); break;
      case TViewRefresh::FastGrids: FillFastGrids(); break;
    }
  }
  if (change.What.Has(TChange::Commands)) UpdateCommands();
}

// The program buttons follow the program state; while a run goes on only
// Run (which stops it), the breakpoints, Help and Exit act.
void TMainWindow::UpdateCommands() {
  const bool running = session_.Running();
  commandsRunning_ = running;
  const bool program = session_.ProgramButtonsEnabled();
  for (QAction* action : {saveAction_, resetAction_, restartAction_, stepAction_}) {
    action->setEnabled(program && !running);
  }
  runAction_->setEnabled(program || running);
  for (QAction* action : {loadAction_, loadMemoryAction_, saveMemoryAction_, settingsAction_}) {
    action->setEnabled(!running);
  }
  recentMenu_->setEnabled(!running);
  editorPage_->AssembleAction()->setEnabled(!running);
  UpdateStepBack();
}

// Enabled while a step is kept and nothing runs.
void TMainWindow::UpdateStepBack() {
  stepBackAction_->setEnabled(session_.Reverse().CanStepBack() && !session_.Running() && !session_.Busy());
}

QStringList TMainWindow::StatusTexts() const {
  QStringList texts;
  for (const QLabel* label :
       {statusState_, statusFile_, statusLine_, statusCycles_, statusStep_, statusHeld_})
    texts << label->text();
  return texts;
}

void TMainWindow::UpdateStatusBar() {
  static const char* const kStates[] = {"Empty",
                                        "Ready",
                                        "Running",
                                        "Stopped",
                                        "Stopped at a breakpoint",
                                        "Ended",
                                        "Error",
                                        "Stopped: a condition cannot be evaluated"};
  const TRunState state = session_.Running() ? TRunState::Running : runState_;
  statusState_->setText(QString::fromLatin1(kStates[static_cast<int>(state)]));
  // Which condition, and why: the same text as the log's line.
  statusState_->setToolTip(state == TRunState::ConditionError
                               ? QString::fromStdString(session_.ConditionProblem().Text)
                               : QStringLiteral("Run state"));
  const QString path = QString::fromStdString(session_.ProgramPath());
  statusFile_->setText(session_.ProgramLoaded() ? QFileInfo(path).fileName() : QStringLiteral("No program"));
  statusFile_->setToolTip(path);
  statusLine_->setText(QStringLiteral("Line %1").arg(machine_.CurrentLine));
  statusCycles_->setText(QStringLiteral("Cycle %1").arg(session_.CycleTotal()));
  statusStep_->setText(QStringLiteral("Last step %1").arg(session_.LastStepCycles()));
  const std::optional<TRunCounts> held = session_.Reverse().HeldUp();
  if (!held) {
    statusHeld_->setText(QStringLiteral("Held up -"));
    return;
  }
  statusHeld_->setText(
      QStringLiteral("Held up %1%")
          .arg(held->Total == 0 ? 0.0
                                : 100.0 * static_cast<double>(held->Held) / static_cast<double>(held->Total),
               0, 'f', 1));
}

TRunCounts TMainWindow::RecordedCounts() {
  const TProfile& profile = recorder_.Profile();
  if (profile.Revision() != heldRevision_) {
    heldRevision_ = profile.Revision();
    recordedCounts_ = HeldUpCounts(profile);
  }
  return recordedCounts_;
}

void TMainWindow::NoteStepOutcome(TStepOutcome outcome) {
  switch (outcome) {
    case TStepOutcome::Completed:
      runState_ =
          machine_.CurrentLine < machine_.LineCount && machine_.Lines[machine_.CurrentLine].Breakpoint != 0
              ? TRunState::Breakpoint
              : TRunState::Ready;
      break;
    case TStepOutcome::EndOfProgram: runState_ = TRunState::Ended; break;
    case TStepOutcome::Error: runState_ = TRunState::Error; break;
    case TStepOutcome::Refused: break;
  }
}

void TMainWindow::NoteRunOutcome(TRunOutcome outcome) {
  switch (outcome) {
    case TRunOutcome::End: runState_ = TRunState::Ended; break;
    case TRunOutcome::Breakpoint: runState_ = TRunState::Breakpoint; break;
    case TRunOutcome::Stopped:
    case TRunOutcome::Watchpoint:
    case TRunOutcome::MaxSteps: runState_ = TRunState::Stopped; break;
    case TRunOutcome::Error: runState_ = TRunState::Error; break;
    case TRunOutcome::ConditionError: runState_ = TRunState::ConditionError; break;
    case TRunOutcome::Refused: break;
  }
}

TMemoryFormat TMainWindow::MemoryFormat() const {
  if (memHex_->isChecked()) return TMemoryFormat::Hexadecimal;
  if (memFloat_->isChecked()) return TMemoryFormat::Float;
  return TMemoryFormat::Integer;
}

void TMainWindow::FillMemoryView() { memoryModel_->Snapshot(machine_); }

void TMainWindow::RegSeLChange() {
  registerPanel_->Snapshot(machine_);
  if (registerPanel_->SelectedSlot() >= 0) FillFastGrids();
}

void TMainWindow::FillFastGrids() {
  for (TFastGridModel* grid : {fastVIModel_, fastVFModel_, fastSpecialModel_}) grid->Snapshot(machine_);
}

void TMainWindow::ShowFlags() { flagsPanel_->Snapshot(machine_); }

void TMainWindow::LoadProgram(const QString& path) {
  if (session_.Busy() || session_.Running()) return;
  CommitPendingEdits();
  deb1_->setText(path);
  const TCommandResult loaded = session_.Load(path.toStdString());
  runState_ = loaded.Ok ? TRunState::Ready : TRunState::Empty;
  if (loaded.Ok) codeTable_->scrollToTop();
  scrollToCurrent_ = true;
  NoteLoad(path, loaded);
}

// After a load: the recent files learn of it, and the editor shows the source
// with the line of a syntax error marked.
void TMainWindow::NoteLoad(const QString& path, const TCommandResult& result) {
  const bool loaded = result.Ok;
  const QString absolute = QFileInfo(path).absoluteFilePath();
  if (loaded) {
    recent_.Add(absolute.toStdString());
  } else if (!QFileInfo::exists(path)) {
    recent_.Remove(absolute.toStdString());
    recent_.Remove(path.toStdString());
  }
  WriteRecentFiles(recent_);
  RebuildRecentMenu();

  const int errorLine = result.Problem.Kind == TProblemKind::Syntax ? result.Problem.Line : 0;
  if (!loaded && errorLine == 0) return;
  if (!ShowInEditor(path)) return;
  const TSourceLineMap lines = MapSourceLines(editorPage_->Bytes().toStdString());
  editorPage_->MarkErrorLine(loaded ? -1 : lines.TextLineOfError(errorLine));
  editorPage_->MarkProblems(session_.LoadDetail().Problems);
}

bool TMainWindow::ShowInEditor(const QString& path) {
  const bool same = SamePath(editorPage_->Path(), path);
  if (same && editorPage_->Modified()) return true;  // the user's edits stay
  if (!same && !MayDropEditorText(QStringLiteral("showing %1").arg(path))) return false;
  if (same) {
    // Unchanged on disk: the cursor and the undo history stay.
    QFile file(path);
    if (file.open(QIODevice::ReadOnly) && file.readAll() == editorPage_->Bytes()) return true;
  }
  return editorPage_->OpenFile(path, nullptr);
}

bool TMainWindow::SaveEditor() {
  QString path = editorPage_->Path();
  if (path.isEmpty()) path = dialogs_.SaveFile(SourceFilter());
  if (path.isEmpty()) return false;
  // Another program's changes are not overwritten without asking.
  if (SamePath(path, editorPage_->Path()) && editorPage_->ChangedOnDisk() &&
      !dialogs_.AskOkCancel(
          QStringLiteral("Editor"),
          QStringLiteral("\"%1\" was changed by another program. Overwrite it?").arg(path))) {
    return false;
  }
  QString error;
  if (editorPage_->SaveTo(path, &error)) return true;
  ReportError(QStringLiteral("Cannot write the source to \"%1\": %2").arg(path, error));
  return false;
}

bool TMainWindow::MayDropEditorText(const QString& action) {
  if (!editorPage_->Modified()) return true;
  const QString shown =
      editorPage_->Path().isEmpty() ? QStringLiteral("the new source") : editorPage_->Path();
  switch (dialogs_.AskSaveDiscardCancel(
      QStringLiteral("Editor"),
      QStringLiteral("The Editor has unsaved changes to %1. Save them before %2?").arg(shown, action))) {
    case TUnsavedAnswer::Save: return SaveEditor();
    case TUnsavedAnswer::Discard: return editorPage_->Revert();
    case TUnsavedAnswer::Cancel: return false;
  }
  return false;
}

void TMainWindow::CheckEditorFile() {
  if (!editorPage_->ChangedOnDisk()) return;
  const QString path = editorPage_->Path();
  const QString text =
      editorPage_->Modified()
          ? QStringLiteral("\"%1\" was changed by another program. Read it again and drop your changes?")
          : QStringLiteral("\"%1\" was changed by another program. Read it again?");
  if (dialogs_.AskOkCancel(QStringLiteral("Editor"), text.arg(path))) {
    QString error;
    if (!editorPage_->OpenFile(path, &error))
      ReportError(QStringLiteral("Cannot read \"%1\": %2").arg(path, error));
  }
}

bool TMainWindow::SaveBytes(const QString& path, const QByteArray& bytes, const QString& what) {
  QString error;
  if (SaveFileAtomically(path, bytes, error)) return true;
  ReportError(QStringLiteral("Cannot write the %1 \"%2\": %3").arg(what, path, error));
  return false;
}

void TMainWindow::CommitPendingEdits() { registerPanel_->CommitPendingEdit(); }

// Saves, loads through the load command, and on a syntax error shows the
// marked line.
void TMainWindow::editorAssembleClick() {
  if (session_.Busy() || session_.Running()) return;
  if (!SaveEditor()) return;
  LoadProgram(editorPage_->Path());
  if (editorPage_->ErrorLine() >= 0) {
    ShowTab(QStringLiteral("Editor"));
    editorPage_->GoToLine(editorPage_->ErrorLine());
  }
}

void TMainWindow::EditorModifiedChanged(bool modified) {
  const int index = mainTabs_->indexOf(editorPage_);
  mainTabs_->setTabText(index, modified ? QStringLiteral("Editor *") : QStringLiteral("Editor"));
}

void TMainWindow::RebuildRecentMenu() {
  // Later: the action being triggered may be among them.
  for (QAction* action : recentMenu_->actions()) {
    recentMenu_->removeAction(action);
    action->deleteLater();
  }
  for (const std::string& entry : recent_.Entries()) {
    const QString path = QString::fromStdString(entry);
    QAction* action = recentMenu_->addAction(QDir::toNativeSeparators(path));
    action->setToolTip(path);
    connect(action, &QAction::triggered, this,
            [this, path] { Guarded([this, path] { RecentFileClick(path); }); });
  }
  if (recent_.Entries().empty())
    recentMenu_->addAction(QStringLiteral("(no recent files)"))->setEnabled(false);
}

void TMainWindow::RecentFileClick(const QString& path) {
  if (session_.Busy() || session_.Running()) return;
  if (!MayDropEditorText(QStringLiteral("loading a program"))) return;
  LoadProgram(path);
}

TSettingsValues TMainWindow::Settings() const {
  TSettingsValues values = settings_;
  // The formats the views show.
  values.RegisterFormat = registerPanel_->Format();
  values.MemoryFormat = MemoryFormat();
  values.RecentFiles.clear();
  for (const std::string& entry : recent_.Entries()) values.RecentFiles << QString::fromStdString(entry);
  return values;
}

// A format chosen in a view is kept for the next start.
void TMainWindow::KeepFormats() {
  if (applyingFormats_) return;
  const TSettingsValues values = Settings();
  if (values.RegisterFormat == settings_.RegisterFormat && values.MemoryFormat == settings_.MemoryFormat)
    return;
  settings_.RegisterFormat = values.RegisterFormat;
  settings_.MemoryFormat = values.MemoryFormat;
  WriteSettings(Settings());
}

void TMainWindow::ApplyFormats(const TSettingsValues& values) {
  // Not kept one by one: the values are the kept ones, or about to be.
  applyingFormats_ = true;
  registerPanel_->SetFormat(values.RegisterFormat);
  switch (values.MemoryFormat) {
    case TMemoryFormat::Integer: memInt_->setChecked(true); break;
    case TMemoryFormat::Hexadecimal: memHex_->setChecked(true); break;
    case TMemoryFormat::Float: memFloat_->setChecked(true); break;
  }
  applyingFormats_ = false;
}

bool TMainWindow::ApplyDefinitions(const QString& path) {
  const std::string file = path.isEmpty() ? FindDataFile("instructions.txt") : path.toStdString();
  const bool loaded = session_.LoadDefinitions(file);
  if (loaded) runState_ = TRunState::Empty;
  editorPage_->DefinitionsChanged();
  return loaded;
}

bool TMainWindow::ShowTab(const QString& title) {
  for (QTabWidget* tabs : {mainTabs_, rightTabs_, bottomTabs_}) {
    for (int i = 0; i < tabs->count(); ++i) {
      if (tabs->tabText(i) == title || tabs->tabText(i) == title + QStringLiteral(" *")) {
        tabs->setCurrentIndex(i);
        return true;
      }
    }
  }
  return false;
}

bool TMainWindow::SelectRegister(const QString& entry) { return registerPanel_->SelectEntry(entry); }

void TMainWindow::ToolButton1Click() {
  // A load under a running step or run would pull the program away from it.
  if (session_.Busy() || session_.Running()) return;
  if (!MayDropEditorText(QStringLiteral("loading a program"))) return;
  const QString path = dialogs_.OpenFile(SourceFilter());
  if (path.isEmpty()) return;
  LoadProgram(path);
}

void TMainWindow::ToolButton2Click() {
  if (session_.Busy() || session_.Running()) return;
  const QString path = dialogs_.OpenFile(MemoryImageFilter());
  if (path.isEmpty()) return;
  CommitPendingEdits();
  deb1_->setText(path);
  readingMemoryImage_ = true;
  const bool loaded = session_.LoadMemoryImage(path.toStdString());
  readingMemoryImage_ = false;
  // The tuning runs start from the memory as the image left it.
  if (loaded) bottlenecksPage_->SetMemoryImage(QFileInfo(path).fileName(), FormatMemoryImage(machine_));
}

void TMainWindow::saveMemoryClick() {
  if (session_.Busy() || session_.Running()) return;
  const QString path = dialogs_.SaveFile(MemoryImageFilter());
  if (path.isEmpty()) return;
  CommitPendingEdits();
  deb1_->setText(path);
  ReportSaveProblem(session_.SaveMemoryImage(path.toStdString()));
}

void TMainWindow::savebtnClick() {
  if (session_.Busy() || session_.Running() || !session_.ProgramLoaded()) return;
  const QString path = dialogs_.SaveFile(SourceFilter());
  if (path.isEmpty()) return;
  deb1_->setText(path);
  ReportSaveProblem(session_.SaveProgram(path.toStdString()));
}

// The session saves (and logs the save); a failure is shown as every error is.
void TMainWindow::ReportSaveProblem(const TCommandResult& saved) {
  if (!saved.Ok) ReportError(VisibleText(saved.Problem.Text));
}

void TMainWindow::stepBackClick() {
  if (session_.Busy() || session_.Running()) return;
  CommitPendingEdits();
  // What the undone step changed is no change any more.
  if (!session_.Reverse().StepBack()) return;
  ForgetChanges();
}

// OK changes only what the user changed in the dialog.
void TMainWindow::ToolButton11Click() {
  if (session_.Busy() || session_.Running()) return;
  CommitPendingEdits();
  const TSettingsValues before = Settings();
  TSettingsValues values = before;
  if (!dialogs_.EditSettings(values)) return;
  if (values.RecentFiles != before.RecentFiles) {
    std::vector<std::string> recent;
    for (const QString& path : values.RecentFiles) recent.push_back(path.toStdString());
    recent_ = TRecentFiles(recent);
    WriteRecentFiles(recent_);
    RebuildRecentMenu();
  }
  if (values.RegisterFormat != before.RegisterFormat) registerPanel_->SetFormat(values.RegisterFormat);
  if (values.MemoryFormat != before.MemoryFormat) {
    TSettingsValues formats = values;
    formats.RegisterFormat = registerPanel_->Format();
    ApplyFormats(formats);
  }
  if (values.FontSize != before.FontSize) ApplyFontSize(values.FontSize);
  if (values.Theme != before.Theme) SetThemeChoice(values.Theme);
  if (values.LogBudgetMiB != before.LogBudgetMiB)
    log_.SetBudget(static_cast<std::size_t>(values.LogBudgetMiB) << 20);
  // A definitions file that cannot be read is not kept.
  if (values.DefinitionsPath != before.DefinitionsPath && !ApplyDefinitions(values.DefinitionsPath)) {
    values.DefinitionsPath = before.DefinitionsPath;
  }
  settings_ = values;
  WriteSettings(values);
}

void TMainWindow::resetbtnClick() {
  if (session_.Busy() || session_.Running()) return;
  CommitPendingEdits();
  session_.Reset();
  runState_ = TRunState::Empty;
}

// Every line goes, and the log's memory to the system; the profile keeps its
// totals, the timeline what the log still holds (nothing).
void TMainWindow::ClearLog() {
  // Also between the steps of a run.
  if (session_.Busy()) return;
  log_.Clear();
  recorder_.LogCleared();
}

void TMainWindow::restartbtnClick() {
  const bool reloads = session_.ProgramLoaded() && !session_.Busy() && !session_.Running();
  if (!reloads) return;
  // The reload reads the file: unsaved changes to it in the Editor would
  // not be in it.
  if (SamePath(editorPage_->Path(), QString::fromStdString(session_.ProgramPath())) &&
      !MayDropEditorText(QStringLiteral("restarting"))) {
    return;
  }
  CommitPendingEdits();
  const TCommandResult reloaded = session_.Restart();
  runState_ = session_.ProgramLoaded() ? TRunState::Ready : TRunState::Empty;
  scrollToCurrent_ = true;
  // The editor marks a syntax error of the reloaded file as a load does.
  NoteLoad(QString::fromStdString(session_.ProgramPath()), reloaded);
}

void TMainWindow::stepbtnClick() {
  if (session_.Busy() || session_.Running()) return;
  CommitPendingEdits();
  NoteStepOutcome(session_.Step());
}

void TMainWindow::runbtnClick() {
  if (session_.Running()) {
    session_.Run();  // asks the running run to stop after its step
    return;
  }
  if (session_.Busy()) return;
  CommitPendingEdits();
  Present();  // shows the stop face of the run button before the run starts
  stepBackAction_->setEnabled(false);
  runAction_->setIcon(MakeIcon(TIconKind::Stop));
  runIconShown_ = true;
  // A run from the breakpoint where the last step or run stopped runs on;
  // the window repaints and takes clicks about every 30 ms of it.
  TRunControl control;
  control.LeaveBreakpoint = true;
  control.PollInterval = std::chrono::milliseconds(30);
  control.Poll = [this] { LetEventsThrough(); };
  NoteRunOutcome(session_.Run(control));
}

void TMainWindow::ToolButton12Click() {
  // A missing document is not reported.
  const QString help = HelpDocument();
  if (!help.isEmpty()) dialogs_.OpenDocument(help);
}

void TMainWindow::ToolButton14Click() {
  if (dialogs_.AskOkCancel(QStringLiteral("Exit"), QStringLiteral("Are you sure?"))) close();
}

void TMainWindow::codeMouseDown() { session_.ToggleBreakpoint(); }

void TMainWindow::GoToAddressClick() {
  int address = std::max(0, memoryTable_->currentIndex().row());
  if (!dialogs_.AskNumber(QStringLiteral("Go to address"),
                          QStringLiteral("Quadword address (0 to %1):").arg(kMemoryQuadwords - 1), 0,
                          kMemoryQuadwords - 1, address)) {
    return;
  }
  ShowTab(QStringLiteral("Memory"));
  const QModelIndex cell = memoryModel_->index(address, std::max(1, memoryTable_->currentIndex().column()));
  memoryTable_->setCurrentIndex(cell);
  memoryTable_->scrollTo(cell, QAbstractItemView::PositionAtCenter);
  memoryTable_->setFocus();
}

void TMainWindow::ShortcutsClick() { dialogs_.ShowMessage(ShortcutList()); }

bool TMainWindow::SelectedProgramLine(int& line, int& unit) {
  if (!session_.ProgramLoaded()) return false;
  const TCodeView& code = session_.Code();
  line = code.LineOfRow(machine_, code.SelectedRow());
  unit = code.SelectedColumn() == TCodeView::kColumnLower ? 1 : 0;
  return line >= 0 && line < machine_.LineCount;
}

void TMainWindow::ShowCodeMenu(const QPoint& globalPosition) {
  const TCodeView& code = session_.Code();
  int line = 0;
  int unit = 0;
  const bool onLine = SelectedProgramLine(line, unit);
  const QString topic = onLine ? HelpTopic(machine_, line, unit) : QString();
  toogleAction_->setEnabled(!code.Cell(TCodeView::kColumnLower, code.SelectedRow()).empty());
  editLineAction_->setEnabled(onLine);
  if (onLine && machine_.Lines[line].Breakpoint != 0) {
    codeMenu_->addAction(editBreakpointAction_);
  } else {
    codeMenu_->removeAction(editBreakpointAction_);
  }
  helpTopicAction_->setText(topic.isEmpty() ? QStringLiteral("Help on topic ...")
                                            : QStringLiteral("Help on topic ... (%1)").arg(topic));
  codeMenu_->popup(globalPosition);
}

// A condition, hit count or log message for the selected line's breakpoint;
// confirming sets the breakpoint.
void TMainWindow::EditBreakpointClick() {
  int line = 0;
  int unit = 0;
  if (session_.Busy() || session_.Running() || !SelectedProgramLine(line, unit)) return;
  TLineRuleSpec spec = session_.StopRules().LineRuleSpec(line);
  TStopRules check;
  const TRuleCheck valid = [&check, line](const TLineRuleSpec& candidate, QString& error) {
    std::string problem;
    if (check.SetLineRule(line, candidate, problem)) return true;
    error = QString::fromStdString(problem);
    return false;
  };
  if (!dialogs_.EditBreakpoint(line, spec, valid)) return;
  std::string problem;
  if (!session_.StopRules().SetLineRule(line, spec, problem)) return;
  if (machine_.Lines[line].Breakpoint == 0) session_.SetBreakpoint(line, true);
  log_.AppendLog("Breakpoint rule in line " + std::to_string(line));
  // The mark shows the rule's kind.
  codeTable_->viewport()->update();
}

void TMainWindow::ReverseContinueClick() {
  if (session_.Busy() || session_.Running()) return;
  const TReverseOutcome outcome = session_.Reverse().ReverseContinue();
  if (outcome == TReverseOutcome::Refused) return;
  ForgetChanges();
}

void TMainWindow::WriterClick(const TWatchTarget& target) {
  if (session_.Busy() || session_.Running()) return;
  if (session_.Reverse().GoBackToWriter(target) == TReverseOutcome::Watchpoint) {
    ForgetChanges();
    log_.AppendLog("Written here: " + target.Text());
  } else {
    dialogs_.ShowMessage(
        QStringLiteral("No earlier step wrote %1").arg(QString::fromStdString(target.Text())));
  }
}

// Opens the editor at the source line of the selected program line.
void TMainWindow::EditLineClick() {
  int line = 0;
  int unit = 0;
  if (!SelectedProgramLine(line, unit)) return;
  if (!ShowInEditor(QString::fromStdString(session_.ProgramPath()))) return;
  const TSourceLineMap lines = MapSourceLines(editorPage_->Bytes().toStdString());
  ShowTab(QStringLiteral("Editor"));
  editorPage_->GoToLine(std::max(0, lines.TextLineOfProgram(line)));
}

// The help document at the entry of the selected instruction.
void TMainWindow::HelpOnTopicClick() {
  const QString help = HelpDocument();
  if (help.isEmpty()) return;
  int line = 0;
  int unit = 0;
  const QString topic = SelectedProgramLine(line, unit) ? HelpTopic(machine_, line, unit) : QString();
  dialogs_.OpenDocument(topic.isEmpty() ? help : help + QLatin1Char('#') + topic);
}

void TMainWindow::profileExportClick() {
  const QString path = dialogs_.SaveFile(QStringLiteral("Comma-separated values (*.csv);;All files (*)"));
  if (path.isEmpty()) return;
  const std::string csv = recorder_.Profile().Csv([this](int line, int unit) {
    TCodeView& code = session_.Code();
    return code.Cell(TCodeView::kColumnUpper + unit, code.RowOfLine(machine_, line));
  });
  SaveBytes(path, QByteArray::fromStdString(csv), QStringLiteral("profile"));
}

// A step begins: what it changes is marked when its refreshes are shown.
// Only a flag here, so that a run pays nothing per step for the marks; the
// views learn of it when they are shown.
void TMainWindow::StepBegun() { stepsBegun_ = true; }

// A load, reset or restart: nothing a step did is marked any more.
void TMainWindow::ForgetChanges() {
  stepsBegun_ = false;
  for (TRefreshedView* view : refreshedViews_) view->ClearMarks(machine_);
}

void TMainWindow::MainTabChanged() {
  if (mainTabs_->currentWidget() == profilePage_) profilePage_->Publish();
  if (mainTabs_->currentWidget() == timelinePage_) timelinePage_->View()->Sync();
}

void TMainWindow::memorySetEditText(int column, int row, const QString& text) {
  if (column < 1 || column > 4 || row < 1 || row > kMemoryQuadwords) return;
  const int word = TMemoryModel::WordOfColumn(column);
  const uint32_t value = ReadMemoryWord(text.toStdString(), MemoryFormat());
  session_.Reverse().NoteMemoryEdit(row - 1);
  machine_.DataMemory[row - 1].Words[word] = value;
  memoryModel_->NoteWritten(row - 1, word, value);
}

void TMainWindow::LaneExit(int lane, const QString& text) {
  const int slot = registerPanel_->SelectedSlot();
  std::string reason;
  const TLaneEdit outcome =
      ApplyLaneEdit(machine_, slot, lane, text.toStdString(), registerPanel_->Format(), &reason);
  if (outcome == TLaneEdit::Written && slot >= 0) {
    session_.Reverse().NoteRegisterEdit();
    // An edit is no change of a step; the grids show it at once.
    registerPanel_->NoteWritten(machine_, slot);
    for (TFastGridModel* grid : {fastVIModel_, fastVFModel_, fastSpecialModel_}) {
      grid->NoteWritten(machine_, slot);
      grid->Snapshot(machine_);
    }
  }
  switch (outcome) {
    case TLaneEdit::Written:
    case TLaneEdit::NotWritten: registerPanel_->MarkLaneUnchanged(lane); break;
    case TLaneEdit::Refused:
      dialogs_.ShowMessage(QString::fromLatin1(kVIOneValueText));
      registerPanel_->ClearLane(lane);
      break;
    case TLaneEdit::ClearField: registerPanel_->ClearLane(lane); break;
    case TLaneEdit::Invalid: {
      // The typed text stays in its field for the user to mend.
      const QString shown = QStringLiteral("Not written to %1 %2: %3")
                                .arg(registerPanel_->SelectedEntry())
                                .arg(QLatin1Char("XYZW"[lane]))
                                .arg(QString::fromStdString(reason));
      log_.AppendLog(shown.toStdString());
      dialogs_.ShowWarning(shown);
      registerPanel_->KeepTypedLane(lane);
      break;
    }
  }
}

void TMainWindow::closeEvent(QCloseEvent* event) {
  if (session_.Running() || session_.Busy()) {
    // The run ends after its current step; the window closes then.
    session_.RequestStop();
    closePending_ = true;
    event->ignore();
    return;
  }
  closePending_ = false;
  if (!MayDropEditorText(QStringLiteral("closing"))) {
    event->ignore();
    return;
  }
  SaveLayout();
  event->accept();
}

}  // namespace zarvik
