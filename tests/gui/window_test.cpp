// The window driven as a user drives it: tool-bar actions, clicks and keys
// on the views, with every message box and file dialog answered by a script.
#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QtTest>
#include <bit>
#include <cfloat>
#include <functional>
#include <set>
#include <stdexcept>

#include "core/machine.h"
#include "gui_support.h"
#include "window/application.h"
#include "window/dialogs.h"
#include "window/log_view.h"
#include "window/main_window.h"

namespace zarvik {
namespace {

// Straight-line program: a VF result that the next line waits for.
const char* const kStallProgram =
    "ADDV VF01, VF02, VF03  INTADD VI01, VI02, VI03\n"
    "ADDV VF04, VF01, VF03  NOP\n"
    "NOP[E] NOP\n";

const char* const kLabelProgram =
    "NOP NOP\n"
    "loop:\n"
    "NOP INTADD VI01, VI01, VI02\n"
    "NOP NOP\n"
    "NOP NOP\n"
    "NOP NOP\n"
    "NOP[E] NOP\n";

// Never ends by itself.
const char* const kEndlessProgram =
    "loop:\n"
    "NOP BRA loop\n"
    "NOP NOP\n"
    "NOP[E] NOP\n";

// Registers and data memory hold raw 32-bit words, so a float must go in as its bit pattern and
// not as a converted number: Bits(1.0f) is 0x3F800000, which is 1065353216.
uint32_t Bits(float value) { return std::bit_cast<uint32_t>(value); }

}  // namespace

// Drives the window through its actions, clicks and keys, then compares what the views show with
// what the machine, session and log hold. Qt Test runs init and cleanup around every test slot.
// The helpers stay out of the slots section, since Qt Test would take a private void slot without
// arguments for a test.
class TWindowTest : public QObject, protected TWindowFixture {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void startupShowsTheEmptyStateAndLayout();
  void loadSucceedsThenFailsKeepingButtonsAndPath();
  void cancelledDialogsChangeNothing();
  void stepWritesCyclesMovesTheMarkerAndRefreshes();
  void selectionOnlyInTheInstructionColumns();
  void rightButtonTogglesTheSelectedRowsBreakpoint();
  void runStopsInFrontOfABreakpointAndTheEnd();
  void runButtonStopsARunningRunAndCommandsWaitMeanwhile();
  void closingDuringARunStopsItFirst();
  void logViewFollowsTheEndAndCopiesLines();
  void runtimeErrorEndsOnlyTheStep();
  void editedCodeCellIsQuotedByTheLog();
  void registerDetailFormatsAndVIRules();
  void registerLaneEditsOnLeaving();
  void memoryFormatsAndEditsAtEveryKey();
  void flagsShowDigits();
  void resetAndRestart();
  void failedRestartReturnsToEmpty();
  void helpExitAndTheDialogsThatWriteNothing();
  void errorsInHandlersAreShownAndTheWindowGoesOn();
  void keyboardShortcuts();

 private:
  QLineEdit* Field(const char* name) const;
  static void Leave(QLineEdit* field);
  bool ProgramButtonsEnabled() const;
};

void TWindowTest::init() { SetUp(); }

void TWindowTest::cleanup() { TearDown(); }

// Finds the line edit by its object name. The callers use the result without a check, so the name
// must be one that the window has given to a QLineEdit.
QLineEdit* TWindowTest::Field(const char* name) const {
  return window_->findChild<QLineEdit*>(QString::fromLatin1(name));
}

// The field loses the focus to another control.
void TWindowTest::Leave(QLineEdit* field) {
  // The event goes straight to the field and is handled before Leave returns, so the test needs no
  // active window. The reason is a tab, because a QLineEdit does not take a popup's hold on the
  // focus as the end of editing.
  QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
  QCoreApplication::sendEvent(field, &out);
}

// The save action speaks for the whole group. Another action that disagrees gives a warning in the
// test output but does not change the result, so watch for that warning when a test on these
// buttons behaves oddly.
bool TWindowTest::ProgramButtonsEnabled() const {
  const bool save = Action("savebtn")->isEnabled();
  for (const char* name : {"resetbtn", "restartbtn", "stepbtn", "runbtn"}) {
    if (Action(name)->isEnabled() != save) qWarning("program buttons disagree at %s", name);
  }
  return save;
}

void TWindowTest::startupShowsTheEmptyStateAndLayout() {
  // The whole log is compared, in order. A line added to or moved within the start-up output has
  // to be changed here too, and in the log view test, which expects three lines at the start.
  QCOMPARE(Log(),
           QStringList({"Definitions loaded from instructions.txt", "memory initialised", "Status=EMPTY"}));
  QCOMPARE(window_->windowTitle(), QStringLiteral("Zarvik 0.1"));
  // A first start takes most of the screen, and no more.
  const QRect room = window_->screen()->availableGeometry();
  // On a screen 1920 wide, 960 to 1920 passes; on one 800 wide, just 800 does. The height gets 40
  // pixels of slack on a small screen: with 600 available, 560 to 600 passes.
  QVERIFY(window_->width() >= std::min(room.width(), 960) && window_->width() <= room.width());
  QVERIFY(window_->height() >= std::min(room.height() - 40, 640) && window_->height() <= room.height());

  // The state column is that of an empty session: what needs a program is disabled, while loading,
  // settings, help and exit can be used from the start.
  const struct {
    const char* Name;
    const char* Hint;
    bool Enabled;
  } tools[] = {{"ToolButton1", "Load Code File", true},
               {"ToolButton2", "Load Memory File", true},
               {"savebtn", "Save code", false},
               {"resetbtn", "Reset", false},
               {"restartbtn", "Restart", false},
               {"stepbtn", "1 Step", false},
               {"runbtn", "Run", false},
               {"ToolButton11", "Settings", true},
               {"ToolButton12", "Help", true},
               {"ToolButton14", "Exit", true}};
  for (const auto& tool : tools) {
    QAction* action = Action(tool.Name);
    QVERIFY2(action != nullptr, tool.Name);
    // The hint, and the key of the command after it.
    const QString key = action->shortcut().toString(QKeySequence::NativeText);
    // The expected text is built from the action's own shortcut, so a changed key does not break
    // the test. With F10 as the key, "1 Step" becomes "1 Step (F10)"; without one the hint stands
    // alone.
    QCOMPARE(action->toolTip(),
             QString::fromLatin1(tool.Hint) + (key.isEmpty() ? QString() : " (" + key + ")"));
    QCOMPARE(action->isEnabled(), tool.Enabled);
    // The button on the tool bar is looked up apart from the action of the same name, to prove
    // that it is visible and follows the action's enabled state.
    auto* button = window_->findChild<QToolButton*>(QString::fromLatin1(tool.Name));
    QVERIFY2(button != nullptr && button->isVisible(), tool.Name);
    QCOMPARE(button->isEnabled(), tool.Enabled);
  }

  // Tabs in front: "Code", "Reg Detail", "Fast VF".
  QStringList fronts;
  // The order of findChildren follows the widget tree and not the layout on screen, so the titles
  // are sorted before the comparison.
  for (QTabWidget* tabs : window_->findChildren<QTabWidget*>()) fronts << tabs->tabText(tabs->currentIndex());
  fronts.sort();
  QCOMPARE(fronts, QStringList({"Code", "Fast VF", "Reg Detail"}));

  QTableView* code = Table("code");
  const QStringList headers = {"P", "B", "PC", "T", "UPPER", "LOWER"};
  for (int c = 0; c < 6; ++c) QCOMPARE(code->model()->headerData(c, Qt::Horizontal).toString(), headers[c]);
  // The table has its 1000 rows before any program is there, and they are numbered from 1. After a
  // load the same column holds machine lines, which start at 0.
  QCOMPARE(code->model()->rowCount(), 1000);
  // CodeCell and MemoryCell take the column first and count rows from 1, unlike the model's own
  // index(), which takes the row first and counts from 0. The middle dot 0xB7 marks a row without
  // a breakpoint.
  QCOMPARE(CodeCell(1, 1), QString(QChar(0xB7)));
  QCOMPARE(CodeCell(2, 1), QStringLiteral("1"));
  QCOMPARE(CodeCell(2, 1000), QStringLiteral("1000"));
  QCOMPARE(CodeCell(0, 1), QString());

  QCOMPARE(Table("memory")->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Address"));
  // The address is the row less one, so row 1000 shows 999.
  QCOMPARE(MemoryCell(0, 1), QStringLiteral("0"));
  QCOMPARE(MemoryCell(0, 1000), QStringLiteral("999"));
  QCOMPARE(MemoryCell(4, 1), QStringLiteral("0"));
  QCOMPARE(MemoryCell(1, 1000), QStringLiteral("0"));

  QCOMPARE(Field("clip0")->text(), QStringLiteral("000000"));
  QCOMPARE(Field("fds")->text(), QStringLiteral("0"));
  QCOMPARE(Field("MZf")->text(), QStringLiteral("0000"));
  QCOMPARE(Field("rx")->text(), QString());
  QCOMPARE(window_->findChild<QComboBox*>("RegSeL")->currentIndex(), -1);
  QCOMPARE(window_->findChild<QComboBox*>("RegSeL")->count(), 53);
  QVERIFY(window_->findChild<QRadioButton*>("vflp")->isChecked());
  QVERIFY(window_->findChild<QRadioButton*>("MemInt")->isChecked());
  QTableView* fastVF = Table("FastVF");
  // The lanes are the rows of this grid and the registers its columns. Its first column is VF01,
  // so register n sits in column n - 1.
  QCOMPARE(fastVF->model()->headerData(3, Qt::Vertical).toString(), QStringLiteral("W"));
  QCOMPARE(fastVF->model()->headerData(0, Qt::Horizontal).toString(), QString());  // until the first refresh
  QCOMPARE(window_->findChild<QPlainTextEdit*>("InstrStatus")->toPlainText(), QString());
}

void TWindowTest::loadSucceedsThenFailsKeepingButtonsAndPath() {
  const QString good = Write("good.zv", kLabelProgram);
  Load(good);
  // LastLog(1) is the line before the last one, and LastLog() the last. A load writes its outcome
  // first and the status after it.
  QCOMPARE(LastLog(1), QStringLiteral("Program loaded from ") + good);
  QCOMPARE(LastLog(), QStringLiteral("Status=READY"));
  QVERIFY(ProgramButtonsEnabled());
  QCOMPARE(window_->findChild<QLineEdit*>("deb1")->text(), good);
  QVERIFY(dialogs_->Messages.isEmpty());
  // Label rows: row 2 holds the label and no line number.
  QCOMPARE(CodeCell(2, 1), QStringLiteral("0"));
  QCOMPARE(CodeCell(4, 2), QStringLiteral("loop:"));
  QCOMPARE(CodeCell(2, 2), QString());
  QCOMPARE(CodeCell(2, 3), QStringLiteral("1"));
  QCOMPARE(CodeCell(5, 3), QStringLiteral("INTADD VI01, VI01, VI02"));
  QCOMPARE(CodeCell(3, 3), QStringLiteral("0"));
  // Row 8 is the first after the program's seven rows. Its number from the empty state has to be
  // gone.
  QCOMPARE(CodeCell(2, 8), QString());
  QVERIFY(window_->findChild<QPlainTextEdit*>("InstrStatus")->toPlainText().contains("Instrucion UPPER"));

  const QString bad = Write("bad.zv", "NOP NOP\nFROB VF01  NOP\n");
  Load(bad);
  QCOMPARE(dialogs_->Messages.size(), 1);
  QVERIFY2(dialogs_->Messages[0].startsWith("Sintax error in line 2\n\""), qPrintable(dialogs_->Messages[0]));
  QCOMPARE(LastLog(1), QStringLiteral("Program load fail from ") + bad);
  QCOMPARE(LastLog(), QStringLiteral("Status=EMPTY"));
  QVERIFY(ProgramButtonsEnabled());  // left as they were
  // A failed load leaves two states side by side: the session has no program, yet the buttons, the
  // path and the rows are still those of the last good load. A failed restart differs, as it
  // disables the buttons.
  QVERIFY(!window_->Session().ProgramLoaded());
  QCOMPARE(QString::fromStdString(window_->Session().ProgramPath()), good);
  QCOMPARE(CodeCell(4, 2), QStringLiteral("loop:"));  // the old rows stay

  // A file that cannot be opened still answers with a box.
  Load(dir_->filePath("missing.zv"));
  QCOMPARE(dialogs_->Messages.size(), 2);
  QVERIFY(!dialogs_->Messages[1].isEmpty());
  QCOMPARE(LastLog(), QStringLiteral("Status=EMPTY"));
}

// With no answer in the queue the file dialog counts as cancelled. The log's length is compared
// because even one line would show that the command had gone on.
void TWindowTest::cancelledDialogsChangeNothing() {
  const int lines = Log().size();
  Action("ToolButton1")->trigger();  // no answer: cancelled
  QCOMPARE(Log().size(), lines);
  QVERIFY(!ProgramButtonsEnabled());
}

void TWindowTest::stepWritesCyclesMovesTheMarkerAndRefreshes() {
  Load(Write("stall.zv", kStallProgram));
  window_->SelectRegister("VF01");
  // Set after the load, since a load resets the machine. VF03 is still zero, so the first line
  // gives VF01 an X of 1.5 + 0 = 1.5, the value expected in the detail and in the grid.
  machine_->Regs[VFSlot(2)].X = Bits(1.5f);
  Action("stepbtn")->trigger();
  QCOMPARE(CodeCell(3, 1), QStringLiteral("1"));
  QCOMPARE(CodeCell(0, 2), QStringLiteral(">"));
  // The step also moves the current cell to the next instruction's UPPER column. Model index (1,
  // 4) is the cell that CodeCell calls (4, 2).
  QCOMPARE(Table("code")->currentIndex(), Table("code")->model()->index(1, 4));
  QCOMPARE(Field("rx")->text(), QStringLiteral("1.5"));
  QCOMPARE(Field("rstall")->text(), QStringLiteral("4"));
  QCOMPARE(Field("rlastw")->text(), QStringLiteral("0"));
  QCOMPARE(Table("FastVF")->model()->index(0, 0).data().toString(), QStringLiteral("1.500000"));
  QCOMPARE(Table("FastVF")->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("VF01"));
  QCOMPARE(Table("FastVI")->model()->headerData(14, Qt::Horizontal).toString(), QStringLiteral("VI15"));

  Action("stepbtn")->trigger();
  // The second line reads VF01, which the first has just written. It waits three cycles and then
  // runs in one, so the cell shows 3 + 1 = 4, and the log must hold three stall lines.
  QCOMPARE(CodeCell(3, 2), QStringLiteral("4"));
  QCOMPARE(CodeCell(0, 2), QString());
  QCOMPARE(CodeCell(0, 3), QStringLiteral(">"));
  const QStringList log = Log();
  // The log counts in two ways: "Executing instruction line" starts at 0, while "Instruction line
  // ... completed" starts at 1. Both texts here are about the program's first line.
  QVERIFY(log.contains("Executing instruction line 0 UPPER [ADDV VF01, VF02, VF03]"));
  QVERIFY(log.contains("Instruction line 1 [ADDV VF01, VF02, VF03][INTADD VI01, VI02, VI03] completed"));
  QCOMPARE(log.count("Result: STALL on param 2!!"), 3);
  QCOMPARE(LastLog(), QStringLiteral("Instruction line 2 [ADDV VF04, VF01, VF03][NOP] completed"));
  // The status box is about the instruction that comes next, here the end marker, and not about
  // the one just completed.
  const QString status = window_->findChild<QPlainTextEdit*>("InstrStatus")->toPlainText();
  QVERIFY2(status.contains(" [NOP[E]] \nCan be executed...\nInmediatly"), qPrintable(status));

  // The end marker: a message, and again at the next step.
  Action("stepbtn")->trigger();
  QCOMPARE(dialogs_->Messages, QStringList({"End of Program"}));
  Action("stepbtn")->trigger();
  QCOMPARE(dialogs_->Messages.size(), 2);
}

void TWindowTest::selectionOnlyInTheInstructionColumns() {
  Load(Write("labels.zv", kLabelProgram));
  ClickCode(5, 3);
  QCOMPARE(CodeCell(0, 3), QStringLiteral(">"));
  // The session counts selected rows from 1, as CodeCell does, and its columns from 0.
  QCOMPARE(window_->Session().Code().SelectedRow(), 3);
  QCOMPARE(window_->Session().Code().SelectedColumn(), 5);
  // Column 2: the mark moves, the selected cell stays. The view is told of
  // the two rows whose mark changed, not of the others, which it need not
  // repaint.
  QSignalSpy told(Table("code")->model(), &QAbstractItemModel::dataChanged);
  ClickCode(2, 5);
  QCOMPARE(CodeCell(0, 5), QStringLiteral(">"));
  QCOMPARE(CodeCell(0, 3), QString());
  std::set<int> toldRows;
  // One signal may cover a range of rows, so every row from its first to its last is collected.
  // The model counts from 0, so rows 3 and 5 must come out as 2 and 4; a single signal over the
  // whole span would add 3 and fail.
  for (const QList<QVariant>& signal : told) {
    for (int row = signal[0].toModelIndex().row(); row <= signal[1].toModelIndex().row(); ++row)
      toldRows.insert(row);
  }
  QCOMPARE(toldRows, (std::set<int>{2, 4}));
  QCOMPARE(window_->Session().Code().SelectedRow(), 3);
  QCOMPARE(Table("code")->currentIndex(), Table("code")->model()->index(2, 5));
  // The keyboard goes the same way.
  QTest::keyClick(Table("code"), Qt::Key_Down);
  // The key moves from the selected cell in row 3 to row 4, and not from the mark, which was in
  // row 5.
  QCOMPARE(window_->Session().Code().SelectedRow(), 4);
  QTest::keyClick(Table("code"), Qt::Key_Left);
  QTest::keyClick(Table("code"), Qt::Key_Left);
  // The first key goes from column 5 to 4. The second would reach column 3, which cannot be
  // selected, so the selection stays at 4.
  QCOMPARE(window_->Session().Code().SelectedColumn(), 4);
  QCOMPARE(Table("code")->currentIndex().column(), 4);
}

void TWindowTest::rightButtonTogglesTheSelectedRowsBreakpoint() {
  Load(Write("labels.zv", kLabelProgram));
  ClickCode(4, 3);
  // The row under the pointer toggles; the selection stays.
  ClickCode(5, 5, Qt::RightButton);
  QCOMPARE(CodeCell(1, 5), QStringLiteral("O"));
  QCOMPARE(machine_->Lines[3].Breakpoint, 1);
  QCOMPARE(LastLog(), QStringLiteral("Set breakpoint in line 5"));
  QCOMPARE(window_->Session().Code().SelectedRow(), 3);
  ClickCode(5, 5, Qt::RightButton);
  QCOMPARE(machine_->Lines[3].Breakpoint, 0);
  ClickCode(5, 3, Qt::RightButton);
  QCOMPARE(CodeCell(1, 3), QStringLiteral("O"));
  QCOMPARE(machine_->Lines[1].Breakpoint, 1);
  QCOMPARE(LastLog(), QStringLiteral("Set breakpoint in line 3"));
  // The toggle works from the UPPER column as well as from LOWER, and a second click on the same
  // row takes the breakpoint away.
  ClickCode(4, 3, Qt::RightButton);
  QCOMPARE(CodeCell(1, 3), QString(QChar(0xB7)));
  QCOMPARE(machine_->Lines[1].Breakpoint, 0);
  QCOMPARE(LastLog(), QStringLiteral("Unset breakpoint in line 3"));

  // A label row, a row after the program, and the middle button do nothing.
  const int lines = Log().size();
  ClickCode(4, 2);
  ClickCode(4, 2, Qt::RightButton);
  ClickCode(4, 20);
  ClickCode(4, 20, Qt::RightButton);
  ClickCode(4, 4);
  ClickCode(4, 4, Qt::MiddleButton);
  // The log serves as the witness: each toggle writes a line, so an unchanged length means that
  // none of these clicks set or removed a breakpoint.
  QCOMPARE(Log().size(), lines);
  QCOMPARE(CodeCell(1, 4), QString(QChar(0xB7)));
}

void TWindowTest::runStopsInFrontOfABreakpointAndTheEnd() {
  Load(Write("labels.zv", kLabelProgram));
  ClickCode(4, 5);  // line 3
  Action("togglebreakpoint")->trigger();
  QCOMPARE(CodeCell(1, 5), QStringLiteral("O"));
  Action("runbtn")->trigger();
  QCOMPARE(machine_->CurrentLine, uint16_t{3});
  QCOMPARE(CodeCell(0, 5), QStringLiteral(">"));
  QCOMPARE(CodeCell(3, 4), QStringLiteral("1"));
  // Run on the breakpoint line where the run stopped runs on from it, to the
  // end marker, without a message.
  Action("runbtn")->trigger();
  QCOMPARE(machine_->CurrentLine, uint16_t{5});
  QVERIFY(dialogs_->Messages.isEmpty());
  QVERIFY(!window_->Session().Running());
}

void TWindowTest::runButtonStopsARunningRunAndCommandsWaitMeanwhile() {
  Load(Write("endless.zv", kEndlessProgram));
  bool sawRun = false;
  // Starts at 1, so the test also fails if the timer's function never runs and nothing is
  // measured.
  std::size_t appended = 1;
  // The program never ends, so the trigger below returns only once something stops the run. The
  // run lets events through, and that is how this timer gets its turn in the middle of it.
  QTimer::singleShot(80, window_.get(), [&] {
    sawRun = window_->Session().Running();
    // Commands that would pull the machine away from the run are refused;
    // the load command does not even ask for a file.
    const std::size_t before = window_->LogStore().Count();
    const uint64_t steps = window_->Session().StepsTaken();
    // This answer is there to be left alone. If the load command asked for a file it would take
    // the answer from the queue, and the check after the run would find it missing.
    dialogs_->OpenAnswers << QStringLiteral("unused.zv");
    for (const char* name : {"stepbtn", "resetbtn", "restartbtn", "ToolButton1"}) Action(name)->trigger();
    appended = window_->LogStore().Count() - before;
    QCOMPARE(window_->Session().StepsTaken(), steps);
    // Breakpoints may be set while it runs.
    ClickCode(5, 3);
    Action("togglebreakpoint")->trigger();
    Action("runbtn")->trigger();  // stops the run after its step
  });
  Action("runbtn")->trigger();
  QVERIFY(sawRun);
  QCOMPARE(appended, std::size_t{0});
  QCOMPARE(dialogs_->OpenAnswers, QStringList({"unused.zv"}));
  QVERIFY(!window_->Session().Running());
  QVERIFY(!window_->Session().Busy());
  // The refused load and reset have left the program as it was: three instruction lines, with the
  // label not counted.
  QCOMPARE(machine_->LineCount, 3);
  QVERIFY(Log().contains("Set breakpoint in line 3"));
  QVERIFY(window_->Session().ProgramLoaded());
}

void TWindowTest::closingDuringARunStopsItFirst() {
  Load(Write("endless.zv", kEndlessProgram));
  // The close request arrives while the run is still on the call stack, started by the trigger
  // below. The session must be stopped by the time that call returns.
  QTimer::singleShot(60, window_.get(), [&] { window_->close(); });
  Action("runbtn")->trigger();
  QVERIFY(!window_->Session().Running());
  // The window may go only after the run has unwound and further events have been handled, so the
  // check is repeated for a while instead of being made once.
  QTRY_VERIFY(!window_->isVisible());
}

void TWindowTest::logViewFollowsTheEndAndCopiesLines() {
  window_->ShowTab("debug");
  auto* view = window_->findChild<TLogView*>("debugm");
  QVERIFY(view != nullptr);
  QCOMPARE(view->LineCount(), std::size_t{3});
  Load(Write("labels.zv", kLabelProgram));
  Action("runbtn")->trigger();
  QCOMPARE(view->LineCount(), window_->LogStore().Count());
  QVERIFY(view->ShowsLastLine());
  // Proves that the log is longer than the view. Without that, showing the last line would say
  // nothing about following the end.
  QVERIFY(view->FirstVisibleLine() > 0);

  // Scrolled away from the end, it stays where the user put it.
  view->verticalScrollBar()->setValue(0);
  Action("restartbtn")->trigger();
  QCOMPARE(view->FirstVisibleLine(), std::size_t{0});
  QCOMPARE(view->LineCount(), window_->LogStore().Count());

  view->Select(1, 0);
  view->CopySelection();
  QCOMPARE(QGuiApplication::clipboard()->text(),
           QStringLiteral("Definitions loaded from instructions.txt\nmemory initialised\n"));
  QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 2));
  QTest::keyClick(view, Qt::Key_Down, Qt::ShiftModifier);
  QCOMPARE(view->SelectedText(),
           QStringLiteral("Definitions loaded from instructions.txt\nmemory initialised\n"));
}

void TWindowTest::runtimeErrorEndsOnlyTheStep() {
  Load(Write("overflow.zv",
             "ADDV VF02, VF01, VF01  NOP\n"
             "NOP NOP\n"
             "NOP[E] NOP\n"));
  // FLT_MAX added to itself does not fit a float, so the first line must fail.
  machine_->Regs[VFSlot(1)].X = Bits(FLT_MAX);
  Action("runbtn")->trigger();
  // The specified text, then the line and instruction of the failed step.
  QCOMPARE(dialogs_->Errors, QStringList({"Floating point overflow\nIn line 0: ADDV VF02, VF01, VF01  NOP"}));
  QCOMPARE(LastLog(),
           QStringLiteral("Error: Floating point overflow - In line 0: ADDV VF02, VF01, VF01  NOP"));
  QCOMPARE(machine_->CurrentLine, uint16_t{0});
  QCOMPARE(CodeCell(0, 2), QString());  // the step's selection and refreshes were not done
  // The window goes on: with a sound value the line steps.
  machine_->Regs[VFSlot(1)].X = Bits(1.0f);
  Action("stepbtn")->trigger();
  QCOMPARE(machine_->CurrentLine, uint16_t{1});
  QCOMPARE(dialogs_->Errors.size(), 1);
}

void TWindowTest::editedCodeCellIsQuotedByTheLog() {
  Load(Write("stall.zv", kStallProgram));
  QTableView* code = Table("code");
  QVERIFY(!(code->model()->flags(code->model()->index(0, 3)) & Qt::ItemIsEditable));
  QVERIFY(code->model()->setData(code->model()->index(0, 5), QStringLiteral("MY NOTE")));
  Action("stepbtn")->trigger();
  // The log takes the instruction's text from the view's cell, while the machine goes on executing
  // the program it was given at the load.
  QVERIFY(Log().contains("Executing instruction line 0 LOWER [MY NOTE]"));
  QCOMPARE(machine_->Regs[VISlot(1)].VI(), uint16_t{0});  // the program itself is unchanged
  // An emptied lower cell refuses a breakpoint.
  QVERIFY(code->model()->setData(code->model()->index(1, 5), QString()));
  ClickCode(4, 2);
  // Counted after the click, so that what is measured is the toggle alone.
  const int lines = Log().size();
  Action("togglebreakpoint")->trigger();
  QCOMPARE(Log().size(), lines);
}

void TWindowTest::registerDetailFormatsAndVIRules() {
  machine_->Regs[VFSlot(7)].X = Bits(1.0f);
  machine_->Regs[VFSlot(7)].Y = Bits(0.000001f);
  machine_->Regs[VISlot(3)].X = 0xFFFF;
  machine_->Regs[VISlot(5)].X = 5;
  window_->SelectRegister("VF07");
  QCOMPARE(Field("rx")->text(), QStringLiteral("1"));
  // The detail shows the stored float with 15 digits. The float nearest to 0.000001 is slightly
  // below it, which makes the 9.99999997475243E-7. The grid keeps to six decimals.
  QCOMPARE(Field("ry")->text(), QStringLiteral("9.99999997475243E-7"));
  QCOMPARE(Table("FastVF")->model()->index(0, 6).data().toString(), QStringLiteral("1.000000"));

  // Each row reads the same bits, 0x3F800000, in another way. As an integer they are 1065353216;
  // with four fraction bits that is divided by 16, giving 66584576. For floats the detail drops
  // the trailing zeros and the grid keeps them.
  const struct {
    const char* Option;
    const char* Detail;
    const char* Fast;
  } formats[] = {{"vfp0", "1065353216", "1065353216"},
                 {"vfp4", "66584576.000000", "66584576.000000"},
                 {"vh", "0x3F800000", "0x3F800000"},
                 {"vflp", "1", "1.000000"}};
  for (const auto& f : formats) {
    Click(f.Option);  // applies at once
    QCOMPARE(Field("rx")->text(), QString::fromLatin1(f.Detail));
    QCOMPARE(Table("FastVF")->model()->index(0, 6).data().toString(), QString::fromLatin1(f.Fast));
    // The refresh button must give the same text as the option did at once, so both ways of
    // updating are compared in every format.
    Click("Button2");
    QCOMPARE(Field("rx")->text(), QString::fromLatin1(f.Detail));
    QCOMPARE(Table("FastVF")->model()->index(0, 6).data().toString(), QString::fromLatin1(f.Fast));
  }

  window_->SelectRegister("VI03");
  // A VI register is shown as one signed 16-bit number, so 0xFFFF reads as -1, and the fields of
  // the other lanes stay empty.
  QCOMPARE(Field("rx")->text(), QStringLiteral("-1"));
  QCOMPARE(Field("ry")->text(), QString());
  Click("vh");
  Click("Button2");
  QCOMPARE(Field("rx")->text(), QStringLiteral("0xFFFF"));
  QCOMPARE(Table("FastVI")->model()->index(0, 2).data().toString(), QStringLiteral("0xFFFF"));
  QCOMPARE(Table("FastVI")->model()->index(0, 4).data().toString(), QStringLiteral("0x05"));

  // Nothing selected: Refresh empties the fields and leaves the grids.
  window_->findChild<QComboBox*>("RegSeL")->setCurrentIndex(-1);
  QCOMPARE(Field("rx")->text(), QString());
  QCOMPARE(Field("rstall")->text(), QString());
  QCOMPARE(Table("FastVI")->model()->index(0, 2).data().toString(), QStringLiteral("0xFFFF"));
}

void TWindowTest::registerLaneEditsOnLeaving() {
  window_->SelectRegister("VF05");
  machine_->SetStall(VFSlot(5), 2);
  QLineEdit* z = Field("rz");
  z->selectAll();
  QTest::keyClicks(z, "2.5");
  Leave(z);
  QCOMPARE(machine_->Regs[VFSlot(5)].Z, Bits(2.5f));
  // Typing a value is not an instruction's write: the stall count set before the edit has to
  // survive it.
  QCOMPARE(machine_->Stall(VFSlot(5)), 2);
  QCOMPARE(z->text(), QStringLiteral("2.5"));

  // Every format reads what is typed in it and the grids show it at once.
  Click("vfp0");
  z->selectAll();
  QTest::keyClicks(z, "7");
  Leave(z);
  // In this format the number is stored as it stands, so 7 becomes the word 7 and not the float
  // 7.0.
  QCOMPARE(machine_->Regs[VFSlot(5)].Z, 7u);
  window_->Present();
  QCOMPARE(Table("FastVF")->model()->index(2, 4).data().toString(), QStringLiteral("7"));
  Click("vh");
  QLineEdit* vfx = Field("rx");
  vfx->selectAll();
  QTest::keyClicks(vfx, "0x40400000");
  QTest::keyClick(vfx, Qt::Key_Return);
  // Return writes the lane just as leaving the field does. 0x40400000 is the bit pattern of 3.0.
  QCOMPARE(machine_->Regs[VFSlot(5)].X, Bits(3.0f));
  window_->Present();
  QCOMPARE(Table("FastVF")->model()->index(0, 4).data().toString(), QStringLiteral("0x40400000"));
  // Text that is no value of the format is refused with its reason, in a
  // box and in the log, and stays in its field.
  vfx->selectAll();
  QTest::keyClicks(vfx, "0x4040000G");
  Leave(vfx);
  QCOMPARE(machine_->Regs[VFSlot(5)].X, Bits(3.0f));
  QCOMPARE(dialogs_->Warnings.size(), 1);
  QVERIFY2(dialogs_->Warnings.last().startsWith(
               QStringLiteral("Not written to VF05 X: \"0x4040000G\" is no hexadecimal")),
           qPrintable(dialogs_->Warnings.last()));
  QCOMPARE(LastLog(), dialogs_->Warnings.last());
  QCOMPARE(vfx->text(), QStringLiteral("0x4040000G"));
  // Emptied here because a later check compares the whole list and expects the VI message alone.
  dialogs_->Messages.clear();
  window_->SelectRegister("ACC");
  Click("vfp12");
  QLineEdit* accw = Field("rw");
  accw->selectAll();
  QTest::keyClicks(accw, "-1.5");
  Leave(accw);
  // Twelve fraction bits scale the typed value by 4096: -1.5 * 4096 = -6144, stored as a two's
  // complement word.
  QCOMPARE(machine_->Regs[kSlotAcc].W, static_cast<uint32_t>(-6144));
  window_->Present();
  QCOMPARE(Table("FastSpecial")->model()->index(3, 0).data().toString(), QStringLiteral("-1.500000"));
  window_->SelectRegister("VF05");

  // A lane showing NAN keeps its bits when the user only passes through.
  Click("vflp");
  machine_->Regs[VFSlot(5)].W = 0x7FC00001u;
  Click("Button2");
  QCOMPARE(Field("rw")->text(), QStringLiteral("NAN"));
  Leave(Field("rw"));
  // The text "NAN" cannot carry the lowest bit of this pattern. Writing the field back on leaving
  // would therefore change the register, so text the user has not touched must not be written.
  QCOMPARE(machine_->Regs[VFSlot(5)].W, 0x7FC00001u);

  window_->SelectRegister("VI04");
  machine_->Regs[VISlot(4)].X = 0x00070000u;
  QLineEdit* x = Field("rx");
  x->selectAll();
  QTest::keyClicks(x, "-2");
  Leave(x);
  // Just the low 16 bits are replaced: -2 is 0xFFFE, and the 0x0007 in the upper half stays.
  QCOMPARE(machine_->Regs[VISlot(4)].X, 0x0007FFFEu);
  QLineEdit* y = Field("ry");
  QTest::keyClicks(y, "3");
  Leave(y);
  QCOMPARE(dialogs_->Messages, QStringList({"VI Register has only one value"}));
  QCOMPARE(y->text(), QString());
  QCOMPARE(machine_->Regs[VISlot(4)].Y, 0u);

  Click("vh");
  x->selectAll();
  QTest::keyClicks(x, "9");
  Leave(x);
  // Hexadecimal needs no 0x in front, and here too the upper half of the word is kept.
  QCOMPARE(machine_->Regs[VISlot(4)].X, 0x00070009u);

  // Nothing selected: typed text is removed, nothing is written.
  window_->findChild<QComboBox*>("RegSeL")->setCurrentIndex(-1);
  QTest::keyClicks(x, "5");
  Leave(x);
  QCOMPARE(x->text(), QString());
  QCOMPARE(dialogs_->Messages.size(), 1);
}

void TWindowTest::memoryFormatsAndEditsAtEveryKey() {
  window_->ShowTab("Memory");
  // The memory view shows the words from right to left: word n is in column 4 - n. Word 0 is in
  // column 4, and word 1 of address 2 is in column 3 of row 3.
  machine_->DataMemory[0].Words[0] = Bits(1.0f);
  machine_->DataMemory[2].Words[1] = 0xFFFFFFFFu;
  QCOMPARE(MemoryCell(4, 1), QStringLiteral("0"));  // the view shows its last refresh
  Click("Button1");
  QCOMPARE(MemoryCell(4, 1), QStringLiteral("1065353216"));
  QCOMPARE(MemoryCell(3, 3), QStringLiteral("-1"));
  Click("MemHex");  // applies at once
  QCOMPARE(MemoryCell(4, 1), QStringLiteral("0x3F800000"));
  Click("Button1");
  QCOMPARE(MemoryCell(4, 1), QStringLiteral("0x3F800000"));
  QCOMPARE(MemoryCell(3, 3), QStringLiteral("0xFFFFFFFF"));
  QCOMPARE(MemoryCell(1, 1), QStringLiteral("0x0000"));
  Click("MemFloat");
  Click("Button1");
  QCOMPARE(MemoryCell(4, 1), QStringLiteral("1.000000"));

  QTableView* memory = Table("memory");
  // The table's editor is a child of its viewport. One that has been closed can linger there until
  // it is deleted, so only a visible one counts.
  auto openEditor = [memory]() -> QLineEdit* {
    for (auto* editor : memory->viewport()->findChildren<QLineEdit*>()) {
      if (editor->isVisible()) return editor;
    }
    return nullptr;
  };
  // Types into a cell as a user does: the first key goes to the table and opens the editor, the
  // others go to the editor. If a list is given, the machine's word is noted after every key,
  // which shows when a write happens.
  auto type = [&](int column, int row, const char* text, QList<uint32_t>* seen = nullptr) {
    memory->setCurrentIndex(memory->model()->index(row - 1, column));
    QTest::keyClick(memory, text[0]);
    QLineEdit* editor = openEditor();
    QVERIFY(editor != nullptr);
    if (seen != nullptr) *seen << machine_->DataMemory[row - 1].Words[4 - column];
    for (const char* c = text + 1; *c != '\0'; ++c) {
      QTest::keyClick(editor, *c);
      if (seen != nullptr) *seen << machine_->DataMemory[row - 1].Words[4 - column];
    }
    QTest::keyClick(editor, Qt::Key_Return);  // closes the editor at the next event round
    QCoreApplication::processEvents();
    // processEvents does not delete objects that were released with deleteLater, so the closed
    // editor is removed here by hand, before the next call looks for one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  };

  Click("MemInt");
  QList<uint32_t> seen;
  type(4, 1, "12", &seen);
  // The word follows each key: "1" writes 1 and "12" writes 12, before Return is pressed.
  QCOMPARE(seen, QList<uint32_t>({1u, 12u}));
  QCOMPARE(MemoryCell(4, 1), QStringLiteral("12"));  // as typed, until the next refresh
  type(1, 1000, "-3");
  // Row 1000 is address 999 and column 1 is word 3. -3 is stored as 0xFFFFFFFD.
  QCOMPARE(machine_->DataMemory[999].Words[3], 0xFFFFFFFDu);

  Click("MemHex");
  type(2, 5, "ff");
  QCOMPARE(machine_->DataMemory[4].Words[2], 255u);
  type(2, 5, "0x10");
  QCOMPARE(machine_->DataMemory[4].Words[2], 16u);
  type(2, 5, "1G");
  // "1G" is no number, so the word ends at the 16 it held before this edit, while the cell goes on
  // showing what was typed.
  QCOMPARE(machine_->DataMemory[4].Words[2], 16u);
  QCOMPARE(MemoryCell(2, 5), QStringLiteral("1G"));

  Click("MemFloat");
  type(3, 7, "1.5");
  QCOMPARE(machine_->DataMemory[6].Words[1], Bits(1.5f));
  memory->setCurrentIndex(memory->model()->index(6, 3));
  // F2 opens the editor on the cell's present text, which is then deleted as a whole. An emptied
  // cell writes 0 at that key, before the editor closes.
  QTest::keyClick(memory, Qt::Key_F2);
  QLineEdit* editor = openEditor();
  QVERIFY(editor != nullptr);
  editor->selectAll();
  QTest::keyClick(editor, Qt::Key_Backspace);
  QCOMPARE(machine_->DataMemory[6].Words[1], 0u);
  QTest::keyClick(editor, Qt::Key_Return);

  // A load resets the machine but not the view; a step refreshes it in the
  // chosen format.
  Load(Write("stall.zv", kStallProgram));
  QCOMPARE(MemoryCell(2, 5), QStringLiteral("1G"));
  machine_->DataMemory[0].Words[0] = Bits(-2.0f);
  Click("MemHex");
  Action("stepbtn")->trigger();
  QCOMPARE(MemoryCell(4, 1), QStringLiteral("0xC0000000"));
  QCOMPARE(MemoryCell(2, 5), QStringLiteral("0x0000"));
}

void TWindowTest::flagsShowDigits() {
  // Each clip value is shown as six binary digits: 1 is 000001, 32 is 100000 and 63 is 111111.
  machine_->ClipFlags[0] = 1;
  machine_->ClipFlags[1] = 32;
  machine_->ClipFlags[3] = 63;
  machine_->StatusFlags = 48;
  Click("ShowFlags");
  QCOMPARE(Field("clip0")->text(), QStringLiteral("000001"));
  QCOMPARE(Field("clip1")->text(), QStringLiteral("100000"));
  QCOMPARE(Field("clip2")->text(), QStringLiteral("000000"));
  QCOMPARE(Field("clip3")->text(), QStringLiteral("111111"));
  // The names stand in the order of the bits, from bit 0. The value 48 is 16 + 32, so bits 4 and 5
  // are set, which are "fi" and "fd".
  const char* const status[12] = {"fz",  "fs",  "fu",  "fo",  "fi",  "fd",
                                  "fzs", "fss", "fus", "fos", "fis", "fds"};
  for (int bit = 0; bit < 12; ++bit) {
    QCOMPARE(Field(status[bit])->text(), bit == 4 || bit == 5 ? QStringLiteral("1") : QStringLiteral("0"));
  }
  for (const char* mac : {"MZf", "MSf", "MUf", "MOf"}) QCOMPARE(Field(mac)->text(), QStringLiteral("0000"));
  // The fields take typing; the next refresh writes over it.
  QTest::keyClicks(Field("fz"), "9");
  Click("ShowFlags");
  QCOMPARE(Field("fz")->text(), QStringLiteral("0"));
}

void TWindowTest::resetAndRestart() {
  const QString path = Write("labels.zv", kLabelProgram);
  Load(path);
  Action("stepbtn")->trigger();
  Action("stepbtn")->trigger();
  // Leaves something for the reset to clear: word 0 of address 1, which the memory view shows in
  // column 4 of row 2.
  machine_->DataMemory[1].Words[0] = 9;
  const QString status = window_->findChild<QPlainTextEdit*>("InstrStatus")->toPlainText();
  window_->SelectRegister("VI01");

  Action("resetbtn")->trigger();
  QCOMPARE(LastLog(), QStringLiteral("Status=EMPTY"));
  QVERIFY(!ProgramButtonsEnabled());
  // After a reset the rows are blank, without even the numbers they had at the first start. The
  // status box is the exception and keeps its last text.
  QCOMPARE(CodeCell(4, 1), QString());
  QCOMPARE(CodeCell(2, 1), QString());
  QCOMPARE(MemoryCell(4, 2), QStringLiteral("0"));
  QCOMPARE(window_->findChild<QPlainTextEdit*>("InstrStatus")->toPlainText(), status);
  QCOMPARE(machine_->CurrentLine, uint16_t{0});

  Load(path);
  Action("stepbtn")->trigger();
  // The breakpoint, the cycles and the moved marker are all set up so that the restart has to undo
  // each of them.
  ClickCode(5, 5);
  Action("togglebreakpoint")->trigger();
  Action("restartbtn")->trigger();
  QCOMPARE(LastLog(1), QStringLiteral("Program reloaded from ") + path);
  QCOMPARE(LastLog(), QStringLiteral("Status=READY"));
  QVERIFY(ProgramButtonsEnabled());
  QCOMPARE(machine_->CurrentLine, uint16_t{0});
  QCOMPARE(CodeCell(0, 1), QStringLiteral(">"));
  QCOMPARE(CodeCell(1, 5), QString(QChar(0xB7)));
  QCOMPARE(CodeCell(3, 1), QStringLiteral("0"));
  QCOMPARE(window_->Session().Code().SelectedRow(), 5);  // column 3 is refused as selection
}

void TWindowTest::failedRestartReturnsToEmpty() {
  const QString path = Write("labels.zv", kLabelProgram);
  Load(path);
  // A restart reads the program from its file again, so removing the file is enough to make it
  // fail.
  QFile::remove(path);
  Action("restartbtn")->trigger();
  QCOMPARE(dialogs_->Messages.size(), 1);
  QCOMPARE(LastLog(1), QStringLiteral("Program load fail from ") + path);
  QCOMPARE(LastLog(), QStringLiteral("Status=EMPTY"));
  QVERIFY(!ProgramButtonsEnabled());
  QVERIFY(!window_->Session().ProgramLoaded());
  // Disabled and not loaded: restart does nothing now.
  const int lines = Log().size();
  // Called on the session itself, because a disabled action ignores trigger() and the test would
  // then prove nothing about Restart().
  window_->Session().Restart();
  QCOMPARE(Log().size(), lines);
}

void TWindowTest::helpExitAndTheDialogsThatWriteNothing() {
  // Help finds the document in the working directory first.
  const QString old = QDir::currentPath();
  QVERIFY(QDir(dir_->path()).mkpath("doc"));
  Write("doc/index.htm", "<html></html>");
  QDir::setCurrent(dir_->path());
  Action("ToolButton12")->trigger();
  // The working directory belongs to the whole process, so it is put back before the first check
  // that could end the test early.
  QDir::setCurrent(old);
  QCOMPARE(dialogs_->Documents, QStringList({QDir(dir_->path()).absoluteFilePath("doc/index.htm")}));

  // The memory and code files chosen land in deb1.
  dialogs_->OpenAnswers << dir_->filePath("memory.mem");
  // No such file has been written. The test shows that the chosen path reaches the field, not that
  // anything is read.
  Action("ToolButton2")->trigger();
  QCOMPARE(window_->findChild<QLineEdit*>("deb1")->text(), dir_->filePath("memory.mem"));
  // Saving needs a loaded program, as its action is disabled without one.
  Load(Write("stall.zv", kStallProgram));
  dialogs_->SaveAnswers << dir_->filePath("saved.zv");
  Action("savebtn")->trigger();
  QCOMPARE(window_->findChild<QLineEdit*>("deb1")->text(), dir_->filePath("saved.zv"));
  const int lines = Log().size();
  Action("ToolButton11")->trigger();  // Settings, cancelled
  QCOMPARE(dialogs_->SettingsShown, 1);
  QCOMPARE(Log().size(), lines);

  dialogs_->AnswerOk = false;
  Action("ToolButton14")->trigger();
  // The question is recorded as title and text with a bar between them. It is checked before the
  // second try, which asks again.
  QCOMPARE(dialogs_->Questions, QStringList({"Exit|Are you sure?"}));
  QVERIFY(window_->isVisible());
  dialogs_->AnswerOk = true;
  Action("ToolButton14")->trigger();
  QVERIFY(!window_->isVisible());
}

void TWindowTest::errorsInHandlersAreShownAndTheWindowGoesOn() {
  // The error is thrown from inside the file dialog, in the middle of a command. It has to end in
  // an error box and not travel on into Qt's event handling.
  dialogs_->DuringOpen = [] { throw std::runtime_error("disk on fire"); };
  Action("ToolButton1")->trigger();
  QCOMPARE(dialogs_->Errors, QStringList({"disk on fire"}));
  // Taken out again, or the next open dialog would throw as well.
  dialogs_->DuringOpen = nullptr;
  Load(Write("stall.zv", kStallProgram));
  QCOMPARE(LastLog(), QStringLiteral("Status=READY"));
}

void TWindowTest::keyboardShortcuts() {
  window_->activateWindow();
  // Shortcuts reach only an active window, so on a platform that gives no activation the test is
  // skipped instead of failing.
  if (!QTest::qWaitForWindowActive(window_.get())) QSKIP("the platform does not activate windows");
  Load(Write("labels.zv", kLabelProgram));
  Table("code")->setFocus();
  QTest::keyClick(window_.get(), Qt::Key_F10);
  QCOMPARE(machine_->CurrentLine, uint16_t{1});
  QTest::keyClick(window_.get(), Qt::Key_F9);  // the selected row is line 1's
  QCOMPARE(machine_->Lines[1].Breakpoint, 1);
  QTest::keyClick(window_.get(), Qt::Key_F10);
  QTest::keyClick(window_.get(), Qt::Key_F5);
  QCOMPARE(machine_->CurrentLine, uint16_t{5});
  QTest::keyClick(window_.get(), Qt::Key_R, Qt::ControlModifier);
  QCOMPARE(machine_->CurrentLine, uint16_t{0});
  QCOMPARE(LastLog(), QStringLiteral("Status=READY"));
  dialogs_->OpenAnswers << QString();
  QTest::keyClick(window_.get(), Qt::Key_O, Qt::ControlModifier);
  // The dialog took the queued answer, which proves that the shortcut opened it.
  QVERIFY(dialogs_->OpenAnswers.isEmpty());
}

}  // namespace zarvik

// The class with Q_OBJECT lives in this source file, so its meta-object code has to come in
// through the include below. Without it the program would not link.
int main(int argc, char** argv) { return zarvik::RunWindowTests<zarvik::TWindowTest>(argc, argv); }

#include "window_test.moc"
