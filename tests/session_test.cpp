/*
 * Drives a debugger session through its commands and checks what each one leaves in the log, the
 * front end, the code view and the machine. A fixture starts a session on the bundled definitions,
 * with a front end that records messages and view refreshes; most tests then write a small program
 * to a temporary file, load it and step or run it. Tests about sessions without views, or with a
 * different log, build their own machine, log and session. Line numbers come in two kinds: the
 * machine counts program lines from 0, while the code view counts rows from 1 and gives labels
 * rows of their own.
 */
#include "debugger/session.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace zarvik {
namespace {

// Turns the notices into the views' refreshes as the window does, and keeps
// them in order with the messages.
class TRecordingFrontEnd : public TFrontEnd {
 public:
  // Goes into two lists: Messages for tests that look at the texts alone, Sequence for tests that
  // check the order against the view refreshes.
  void ShowMessage(const std::string& text) override {
    Messages.push_back(text);
    Sequence.push_back("message " + text);
  }
  void ShowError(const std::string& text) override {
    Errors.push_back(text);
    Sequence.push_back("error " + text);
  }
  // Asks for the changes that a step makes, so StateChanged is told of them and the tests can
  // count the refreshes.
  TChanges Follows() const override { return kStepChanges; }
  bool KeepsStepHistory() const override { return true; }
  void StateChanged(const TStateChange& change) override {
    // Indexed by the enumerator's value, so the names must stand in the order of TViewRefresh. A
    // new or moved enumerator needs the same change here.
    static const char* const kNames[] = {"memory", "registers", "status", "flags", "fast"};
    for (const TViewRefresh view : RefreshesOf(change.What)) {
      Refreshes.push_back(kNames[static_cast<int>(view)]);
      Sequence.push_back(Refreshes.back());
    }
  }
  std::vector<std::string> Messages, Errors, Refreshes, Sequence;
};

// A program file in the test's temporary directory.
std::string WriteProgram(const std::string& name, const std::string& text) {
  // The name is appended without a separator, so the folder text has to end with one.
  const std::string path = test::TempFolder() + name;
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before a test loads it. An existing file of the same name is overwritten.
  std::ofstream(path) << text;
  return path;
}

class Session : public ::testing::Test {
 protected:
  Session() {
    // Set before Startup, so the whole test runs with it.
    session.Reverse().SetRunHistory(true);
    session.Startup(test::SourcePath("data/instructions.txt"));
  }
  // Copies the log from an index to its end. Tests note log.Count() before a command to see just
  // the lines it wrote, or pass Count() - 2 for the last two. A start beyond the end gives an
  // empty list.
  std::vector<std::string> LogLines(std::size_t from = 0) const {
    std::vector<std::string> lines;
    for (std::size_t i = from; i < log.Count(); ++i) lines.push_back(log.Line(i));
    return lines;
  }
  // Members are constructed in the order written here. The session comes last because it is built
  // from the four others, and so it is also destroyed before them.
  std::unique_ptr<TMachine> machine = std::make_unique<TMachine>();
  TTextPool pool;
  TLogStore log{pool};
  TRecordingFrontEnd frontEnd;
  TSession session{*machine, log, frontEnd, pool};
};

TEST_F(Session, StartupWritesThreeLinesAndDisablesTheProgramButtons) {
  // Startup logs the bare file name although it was given a path. LoadDefinitions, tested further
  // down, logs the path in full.
  EXPECT_EQ(LogLines(), (std::vector<std::string>{"Definitions loaded from instructions.txt",
                                                  "memory initialised", "Status=EMPTY"}));
  EXPECT_FALSE(session.ProgramButtonsEnabled());
  EXPECT_FALSE(session.ProgramLoaded());
  // With no program loaded, row 1 shows 1. After a load the column shows line numbers counted from
  // 0 instead.
  EXPECT_EQ(session.Code().Cell(TCodeView::kColumnPC, 1), "1");
  EXPECT_EQ(session.Code().Cell(TCodeView::kColumnBreakpoint, 1000), kMiddleDot);
}

TEST_F(Session, StartupWithoutDefinitionsStillLogsTheLine) {
  // A second session with its own machine and log. It shares the fixture's pool and front end, so
  // the log of the first session stays out of the check.
  auto other = std::make_unique<TMachine>();
  TLogStore otherLog{pool};
  TSession bare{*other, otherLog, frontEnd, pool};
  bare.Startup("/nonexistent/instructions.txt");
  EXPECT_EQ(otherLog.Line(0), "Definitions loaded from instructions.txt");
  // The log line is the same as after a good start, so the result code is what tells a failed read
  // from a successful one.
  EXPECT_EQ(bare.DefinitionsResult(), 0);
}

TEST_F(Session, LoadsAndStepsAStalledLineWithTheLogInOrder) {
  const std::string path = WriteProgram("stall.zv",
                                        "ADDVw VF01, VF00, VF00w NOP\n"
                                        "ADDV VF02, VF01, VF01 INTADD VI01, VI00, VI00\n"
                                        "NOP[E] NOP\n");
  ASSERT_TRUE(session.Load(path));
  EXPECT_TRUE(session.ProgramButtonsEnabled());
  // The load ends with these two lines. Counting back from the end skips what Startup wrote.
  const std::size_t start = log.Count() - 2;
  EXPECT_EQ(LogLines(start), (std::vector<std::string>{"Program loaded from " + path, "Status=READY"}));
  session.Step();
  const std::size_t second = log.Count();
  // Cleared after the first step, so the list checked below belongs to the stalled step alone.
  frontEnd.Refreshes.clear();
  session.Step();
  // One step repeats the line until both halves are done. The lower half succeeds in the first try
  // and is not tried again; the upper half stalls three times and succeeds in the fourth. The
  // tries name the line counted from 0, the completion line counts it from 1.
  EXPECT_EQ(LogLines(second),
            (std::vector<std::string>{
                "Executing instruction line 1 UPPER [ADDV VF02, VF01, VF01]", "Result: STALL on param 2!!",
                "Executing instruction line 1 LOWER [INTADD VI01, VI00, VI00]", "Result: success",
                "Executing instruction line 1 UPPER [ADDV VF02, VF01, VF01]", "Result: STALL on param 2!!",
                "Executing instruction line 1 UPPER [ADDV VF02, VF01, VF01]", "Result: STALL on param 2!!",
                "Executing instruction line 1 UPPER [ADDV VF02, VF01, VF01]", "Result: success",
                "Instruction line 2 [ADDV VF02, VF01, VF01][INTADD VI01, VI00, VI00] completed"}));
  TCodeView& code = session.Code();
  EXPECT_EQ(code.Cell(TCodeView::kColumnCycles, 2), "4");
  EXPECT_EQ(code.SelectedRow(), 3);
  EXPECT_EQ(code.Cell(TCodeView::kColumnMarker, 3), ">");
  // The step took four cycles, yet each view is refreshed once, after the step as a whole.
  EXPECT_EQ(frontEnd.Refreshes, (std::vector<std::string>{"memory", "registers", "status", "flags", "fast"}));
  // The end line: a message, nothing logged, nothing changes.
  const std::size_t beforeEnd = log.Count();
  // Stepping on the end line reports the end and changes nothing, so the log keeps its length.
  EXPECT_EQ(session.Step(), TStepOutcome::EndOfProgram);
  EXPECT_EQ(frontEnd.Messages, (std::vector<std::string>{"End of Program"}));
  EXPECT_EQ(log.Count(), beforeEnd);
}

TEST_F(Session, TakenBranchLogsTheDelaySlotAndUpdatesOnlyTheBranchCycles) {
  ASSERT_TRUE(session.Load(WriteProgram("branch.zv",
                                        "NOP BRA target\n"
                                        "NOP INTADDW VI01, VI00, 1\n"
                                        "NOP NOP\n"
                                        "target:\n"
                                        "NOP[E] NOP\n")));
  const std::size_t from = log.Count();
  // One step carries out the branch together with its delay slot. The log shows the slot's line
  // nested between the branch's entry and its exit.
  session.Step();
  EXPECT_EQ(LogLines(from),
            (std::vector<std::string>{
                "Executing instruction line 0 UPPER [NOP]", "Result: success",
                "Executing instruction line 0 LOWER [BRA TARGET]", "Result: ENTER delay slot...",
                "Executing instruction line 1 UPPER [NOP]", "Result: success",
                "Executing instruction line 1 LOWER [INTADDW VI01, VI00, 1]", "Result: success",
                "Instruction line 2 [NOP][INTADDW VI01, VI00, 1] completed",
                "Executing instruction line 0 LOWER [BRA TARGET]",
                "Result: EXIT delay slot. Instruction Finished!!"}));
  EXPECT_EQ(machine->CurrentLine, 3);
  EXPECT_EQ(session.Code().Cell(TCodeView::kColumnCycles, 1), "1");
  // The delay slot ran inside the branch's step, so its own row keeps 0 cycles while the branch's
  // row shows 1.
  EXPECT_EQ(session.Code().Cell(TCodeView::kColumnCycles, 2), "0");
  EXPECT_EQ(session.Code().SelectedRow(), 5);  // the label row 4 comes first
}

TEST_F(Session, FailedLoadKeepsButtonsAndPathAndLogsTheFailure) {
  const std::string good = WriteProgram("good.zv", "NOP NOP\n");
  ASSERT_TRUE(session.Load(good));
  const std::string bad = WriteProgram("bad.zv", "; comment\n\nNOP NOP\nBOGUS NOP\n");
  EXPECT_FALSE(session.Load(bad));
  EXPECT_EQ(frontEnd.Messages.back(), "Sintax error in line 4\n\"BOGUS NOP\"");
  EXPECT_EQ(LogLines(log.Count() - 2),
            (std::vector<std::string>{"Program load fail from " + bad, "Status=EMPTY"}));
  // The buttons and the path stay as the good load left them, although the machine is now empty.
  // Code that needs a program must ask ProgramLoaded and not go by the buttons.
  EXPECT_TRUE(session.ProgramButtonsEnabled());
  EXPECT_FALSE(session.ProgramLoaded());
  EXPECT_EQ(session.ProgramPath(), good);
  EXPECT_EQ(machine->LineCount, 0);
  session.Restart();  // not loaded: does nothing
  EXPECT_EQ(LogLines(log.Count() - 1), (std::vector<std::string>{"Status=EMPTY"}));
}

TEST_F(Session, MissingFileGivesAClearMessage) {
  EXPECT_FALSE(session.Load("/nonexistent/program.zv"));
  EXPECT_NE(frontEnd.Messages.back().find("/nonexistent/program.zv"), std::string::npos);
}

TEST_F(Session, BreakpointToggleAndRunStopInFrontOfIt) {
  ASSERT_TRUE(session.Load(WriteProgram("run.zv",
                                        "NOP INTADDW VI01, VI00, 1\n"
                                        "loop:\n"
                                        "NOP INTADDW VI01, VI01, 1\n"
                                        "NOP INTADDW VI01, VI01, 1\n"
                                        "NOP[E] NOP\n")));
  TCodeView& code = session.Code();
  code.SelectCell(TCodeView::kColumnUpper, 3);  // line 1, after the label row
  // Acts on the row of the selected cell, so SelectCell has to come first.
  session.ToggleBreakpoint();
  EXPECT_EQ(log.Line(log.Count() - 1), "Set breakpoint in line 3");
  EXPECT_EQ(code.Cell(TCodeView::kColumnBreakpoint, 3), "O");
  EXPECT_EQ(machine->Lines[1].Breakpoint, 1);
  EXPECT_EQ(session.Run(), TRunOutcome::Breakpoint);
  EXPECT_EQ(machine->CurrentLine, 1);
  EXPECT_EQ(session.Run(), TRunOutcome::Breakpoint);  // does nothing in front of it
  EXPECT_EQ(machine->CurrentLine, 1);
  // A single step is not held by the breakpoint and executes the line, after which a plain run can
  // go on.
  session.Step();
  EXPECT_EQ(session.Run(), TRunOutcome::End);
  EXPECT_EQ(machine->CurrentLine, 3);
  EXPECT_EQ(machine->Regs[VISlot(1)].VI(), 3);
  EXPECT_TRUE(frontEnd.Messages.empty());  // run stops in front of the end without a message
  code.SelectCell(TCodeView::kColumnUpper, 3);
  session.ToggleBreakpoint();
  EXPECT_EQ(log.Line(log.Count() - 1), "Unset breakpoint in line 3");
  code.SelectCell(TCodeView::kColumnUpper, 2);  // the label row has no breakpoint
  // A toggle on a label row must not even write a log line, so the count has to stay the same.
  const std::size_t count = log.Count();
  session.ToggleBreakpoint();
  EXPECT_EQ(log.Count(), count);
}

// The window's run passes the breakpoint where the last step or run stopped;
// a plain run (the runner's) still holds there, and so does a run whose line
// was not stopped at (after a load).
TEST_F(Session, ARunMayLeaveTheBreakpointWhereTheLastOneStopped) {
  const std::string path = WriteProgram("leave.zv",
                                        "NOP INTADDW VI01, VI00, 1\n"
                                        "NOP INTADDW VI01, VI01, 1\n"
                                        "NOP INTADDW VI01, VI01, 1\n"
                                        "NOP[E] NOP\n");
  ASSERT_TRUE(session.Load(path));
  // Set directly in the machine and not by a toggle, so no selection is needed and nothing is
  // logged.
  machine->Lines[0].Breakpoint = 1;
  machine->Lines[1].Breakpoint = 1;
  // The first argument limits the number of steps, and with 0 this run goes on until something
  // else stops it. The second lets the run leave a breakpoint it is already stopped at.
  EXPECT_EQ(session.Run(0, true), TRunOutcome::Breakpoint);  // not stopped here yet
  EXPECT_EQ(machine->CurrentLine, 0);
  EXPECT_EQ(session.Run(0, true), TRunOutcome::Breakpoint);
  EXPECT_EQ(machine->CurrentLine, 1);
  // Without the second argument the run holds where it is. It does not use up the right to leave,
  // since the next run with true goes on to the end.
  EXPECT_EQ(session.Run(), TRunOutcome::Breakpoint);
  EXPECT_EQ(machine->CurrentLine, 1);
  EXPECT_EQ(session.Run(0, true), TRunOutcome::End);
  EXPECT_EQ(machine->CurrentLine, 3);
  // Passing a breakpoint must not clear it, even for a moment that outlasts the run.
  EXPECT_EQ(machine->Lines[0].Breakpoint, 1);
  EXPECT_EQ(machine->Lines[1].Breakpoint, 1);

  // The same without views, log or listeners (the engine's own run).
  auto bare = std::make_unique<TMachine>();
  TTextPool barePool;
  TNullLog quiet;
  struct TQuietFrontEnd : TFrontEnd {
    void ShowMessage(const std::string&) override {}
    void ShowError(const std::string&) override {}
  } none;
  // Same program and definitions, but no log and no views. The results must agree with the session
  // above, so that both ways of running treat breakpoints alike.
  TSession headless(*bare, quiet, none, barePool);
  headless.Startup(test::SourcePath("data/instructions.txt"));
  ASSERT_TRUE(headless.Load(path));
  bare->Lines[1].Breakpoint = 1;
  EXPECT_EQ(headless.Run(), TRunOutcome::Breakpoint);
  EXPECT_EQ(headless.Run(), TRunOutcome::Breakpoint);
  EXPECT_EQ(bare->CurrentLine, 1);
  EXPECT_EQ(headless.Run(0, true), TRunOutcome::End);
  EXPECT_EQ(bare->CurrentLine, 3);
  EXPECT_EQ(bare->Regs[VISlot(1)].VI(), 3);
  EXPECT_EQ(bare->Lines[1].Breakpoint, 1);
  // A breakpoint on the end line where the run stopped: a plain run holds
  // there; one that leaves it ends there without a step, in both paths.
  bare->Lines[3].Breakpoint = 1;
  // The breakpoint is looked at before the end marker, so a plain run on the end line reports
  // Breakpoint and not End.
  EXPECT_EQ(headless.Run(), TRunOutcome::Breakpoint);
  EXPECT_EQ(headless.Run(0, true), TRunOutcome::End);
  EXPECT_EQ(bare->CurrentLine, 3);
  machine->Lines[3].Breakpoint = 1;
  // Taken before the two runs, to show that neither of them executes a step on the end line.
  const uint64_t steps = session.StepsTaken();
  EXPECT_EQ(session.Run(), TRunOutcome::Breakpoint);
  EXPECT_EQ(session.Run(0, true), TRunOutcome::End);
  EXPECT_EQ(session.StepsTaken(), steps);
  EXPECT_TRUE(frontEnd.Messages.empty());
}

// 1000 lines and 12 labels: every row exists, and the log quotes the last
// lines' texts rather than empty cells.
TEST_F(Session, EveryLineAndLabelHasARowThatTheLogQuotes) {
  std::string source;
  for (int i = 0; i < 999; ++i) {
    if (i % 83 == 0 && i / 83 < 12) source += "label" + std::to_string(i / 83) + ":\n";
    source += i == 995 ? "NOP INTADDW VI01, VI00, 1\n" : "NOP NOP\n";
  }
  source += "NOP[E] NOP\n";
  ASSERT_TRUE(session.Load(WriteProgram("thousand.zv", source)));
  ASSERT_EQ(machine->LineCount, 1000);
  TCodeView& code = session.Code();
  EXPECT_EQ(code.BodyRows(), 1012);
  EXPECT_EQ(code.Cell(TCodeView::kColumnPC, 1012), "999");
  machine->CurrentLine = 995;
  const std::size_t from = log.Count();
  session.Step();
  const std::vector<std::string> lines = LogLines(from);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "Executing instruction line 995 UPPER [NOP]");
  EXPECT_EQ(lines.back(), "Instruction line 996 [NOP][INTADDW VI01, VI00, 1] completed");
}

TEST_F(Session, RunTimeErrorEndsTheStepAndKeepsTheLine) {
  ASSERT_TRUE(session.Load(WriteProgram("overflow.zv", "MULV VF01, VF02, VF02 NOP\nNOP[E] NOP\n")));
  // The square of 3e38 is far beyond the largest float, about 3.4e38, so the multiplication
  // overflows. The value is put into the register directly.
  test::SetVF(*machine, VFSlot(2), 3e38f, 1, 1, 1);
  EXPECT_EQ(session.Run(), TRunOutcome::Error);
  EXPECT_EQ(frontEnd.Errors, (std::vector<std::string>{"Floating point overflow"}));
  // The line stays current and is not completed, but the cycle in which it failed has been
  // counted.
  EXPECT_EQ(machine->CurrentLine, 0);
  EXPECT_EQ(machine->CycleCount, 1);
}

TEST_F(Session, ResetAndRestart) {
  const std::string path = WriteProgram("restart.zv", "NOP INTADDW VI01, VI00, 4\nNOP[E] NOP\n");
  ASSERT_TRUE(session.Load(path));
  session.Step();
  session.Restart();
  EXPECT_EQ(LogLines(log.Count() - 2),
            (std::vector<std::string>{"Program reloaded from " + path, "Status=READY"}));
  EXPECT_EQ(machine->CurrentLine, 0);
  // The step had put 4 into the register. Restart gives back the program in its first state, not
  // just the first line.
  EXPECT_EQ(machine->Regs[VISlot(1)].VI(), 0);
  EXPECT_NE(session.InstrStatus().find("Inmediatly"), std::string::npos);
  session.Reset();
  // A reset switches the buttons off, unlike a failed load, which leaves them on.
  EXPECT_FALSE(session.ProgramButtonsEnabled());
  EXPECT_EQ(log.Line(log.Count() - 1), "Status=EMPTY");
  EXPECT_EQ(session.Code().Cell(TCodeView::kColumnLower, 1), "");
  // Restart has no result to check, so an unchanged status text shows that it did nothing.
  const std::string status = session.InstrStatus();
  session.Restart();  // disabled after a reset
  EXPECT_EQ(session.InstrStatus(), status);
}

TEST_F(Session, InstructionStatusCountsTheIssueCounter) {
  ASSERT_TRUE(
      session.Load(WriteProgram("status.zv", "NOP DIVQ Q, VF00w, VF00w\nNOP DIVQ Q, VF00w, VF00w\n")));
  // Changes the counter behind the session's back, so the text has to be rebuilt by the call
  // below. With 3 set here the lower half is reported as ready after 2 cycles.
  machine->InstrDefs.SetIssueCounter(22, 0, 3);
  session.ShowInstrStatus();
  // Compared as a whole, with padding, blank lines and spelling as the session writes them. A
  // change to the wording there has to be made here as well.
  const std::string expected =
      "------------------------\n"
      "    Instrucion UPPER    \n"
      "------------------------\n"
      " [NOP] \n"
      "Can be executed...\n"
      "Inmediatly\n"
      "\n"
      "------------------------\n"
      "    Instrucion LOWER    \n"
      "------------------------\n"
      " [DIVQ Q, VF00w, VF00w] \n"
      "Can be executed...\n"
      "After 2 cycles\n"
      "\n"
      "NOTE: Information is regarding instruction throughput.\n"
      "Other issues such Register STALL may occur.\n";
  EXPECT_EQ(session.InstrStatus(), expected);
}

}  // namespace
}  // namespace zarvik

namespace zarvik {
namespace {

TEST_F(Session, ReadingAnotherDefinitionsFileResetsTheMachine) {
  ASSERT_TRUE(session.Load(WriteProgram("defs.zv", "NOP INTADDW VI01, VI00, 5\nNOP[E] NOP\n")));
  // Takes one step so that there is history to lose. The check of CanStepBack below depends on the
  // load having dropped it.
  session.Step();
  const std::string defs = test::SourcePath("data/instructions.txt");
  EXPECT_TRUE(session.LoadDefinitions(defs));
  EXPECT_EQ(LogLines(log.Count() - 2),
            (std::vector<std::string>{"Definitions loaded from " + defs, "Status=EMPTY"}));
  EXPECT_FALSE(session.ProgramLoaded());
  EXPECT_EQ(machine->LineCount, 0);
  EXPECT_FALSE(session.Reverse().CanStepBack());

  // A file that cannot be read whole changes nothing.
  const std::string bad = WriteProgram("bad_defs.txt", "1\nNOPE\n0\n9\n");
  // The successful load of definitions above emptied the machine, so a program is loaded again to
  // show that a failed one keeps it.
  ASSERT_TRUE(session.Load(WriteProgram("defs.zv", "NOP INTADDW VI01, VI00, 5\nNOP[E] NOP\n")));
  const int count = machine->InstrDefs.Count;
  for (const std::string& path : {std::string("/nonexistent/defs.txt"), bad}) {
    // Cleared in each round, so that one message per failed file can be checked.
    frontEnd.Messages.clear();
    EXPECT_FALSE(session.LoadDefinitions(path));
    ASSERT_EQ(frontEnd.Messages.size(), 1u);
    EXPECT_NE(frontEnd.Messages[0].find(path), std::string::npos);
    EXPECT_EQ(log.Line(log.Count() - 1), "Definitions load fail from " + path);
    // The file is judged before the machine is touched: the old definitions and the loaded program
    // both survive a missing file and an incomplete one.
    EXPECT_EQ(machine->InstrDefs.Count, count);
    EXPECT_TRUE(session.ProgramLoaded());
  }
}

}  // namespace
}  // namespace zarvik

namespace zarvik {
namespace {

TEST_F(Session, MemoryImagesLoadAndSaveWithTheirLogLines) {
  // Mixes the accepted forms of a word: hexadecimal, a negative integer, a fraction and a plain
  // integer. The -1 is stored as 0xFFFFFFFF and the 2.5 as the bits of a float.
  const std::string image = WriteProgram("image.mem", "3: 0x3F800000 -1 2.5 7 ; a quadword\n");
  frontEnd.Refreshes.clear();
  ASSERT_TRUE(session.LoadMemoryImage(image));
  EXPECT_EQ(log.Line(log.Count() - 1), "Memory loaded from " + image);
  EXPECT_EQ(machine->DataMemory[3].Words[1], 0xFFFFFFFFu);
  // Loading an image touches the memory view alone, so the other four are not refreshed.
  EXPECT_EQ(frontEnd.Refreshes, (std::vector<std::string>{"memory"}));

  const std::string saved = test::TempFolder() + "saved.mem";
  ASSERT_TRUE(session.SaveMemoryImage(saved));
  EXPECT_EQ(log.Line(log.Count() - 1), "Memory saved to " + saved);
  // Cleared between saving and loading, so the value found afterwards can come from nowhere but
  // the saved file.
  machine->DataMemory[3] = TQuadword{};
  ASSERT_TRUE(session.LoadMemoryImage(saved));
  EXPECT_EQ(machine->DataMemory[3].Words[2], test::Bits(2.5f));

  // A faulty image names its line and changes nothing.
  const std::string faulty = WriteProgram("faulty.mem", "1: 1 2 3 4\n2: 1 2 3\n");
  EXPECT_FALSE(session.LoadMemoryImage(faulty));
  ASSERT_EQ(frontEnd.Messages.size(), 1u);
  EXPECT_NE(frontEnd.Messages[0].find("line 2"), std::string::npos);
  EXPECT_EQ(log.Line(log.Count() - 1), "Memory load fail from " + faulty);
  EXPECT_EQ(machine->DataMemory[1].Words[0], 0u);
}

TEST_F(Session, ASourceTextLoadsAsAFileDoesAndRestartsFromItsText) {
  const std::string source = "NOP INTADDW VI01, VI00, 3\nNOP[E] NOP\n";
  // The first argument is a name for the log and not a path that could be opened. A restart
  // therefore has to work from the text kept by the session.
  ASSERT_TRUE(session.LoadText("<script>", source));
  EXPECT_EQ(LogLines(log.Count() - 2),
            (std::vector<std::string>{"Program loaded from <script>", "Status=READY"}));
  EXPECT_EQ(session.Step(), TStepOutcome::Completed);
  EXPECT_EQ(machine->Regs[VISlot(1)].VI(), 3);
  session.Restart();
  EXPECT_TRUE(session.ProgramLoaded());
  EXPECT_EQ(machine->CycleCount, 0);
  EXPECT_EQ(machine->LineCount, 2);
  EXPECT_EQ(LogLines(log.Count() - 2),
            (std::vector<std::string>{"Program reloaded from <script>", "Status=READY"}));

  // A file loaded after it is read from its path again on restart.
  const std::string path = WriteProgram("after_text.zv", "NOP NOP\nNOP NOP\nNOP[E] NOP\n");
  ASSERT_TRUE(session.Load(path));
  session.Restart();
  // Three lines are those of the file; the text loaded earlier had two. The later load has
  // replaced the kept text as the source for a restart.
  EXPECT_EQ(machine->LineCount, 3);
}

TEST_F(Session, ASyntaxErrorNamesItsLineAndAMemoryImageTextIsCheckedWhole) {
  EXPECT_FALSE(session.LoadText("<script>", "NOP NOP\n\nWHAT VF01\n"));
  EXPECT_EQ(session.LoadDetail().Line, 3);
  EXPECT_EQ(session.LoadMessage(), "Sintax error in line 3\n\"WHAT VF01\"");
  ASSERT_TRUE(session.LoadText("<script>", "NOP[E] NOP\n"));
  EXPECT_EQ(session.LoadDetail().Line, 0);

  EXPECT_FALSE(session.LoadMemoryImageText("1: 1 2 3 4\n2: 1 2\n", "<image>"));
  EXPECT_EQ(machine->DataMemory[1].Words[0], 0u);
  EXPECT_EQ(log.Line(log.Count() - 1), "Memory load fail from <image>");
  ASSERT_TRUE(session.LoadMemoryImageText("1: 1 2 3 4\n", "<image>"));
  EXPECT_EQ(machine->DataMemory[1].Words[3], 4u);
  EXPECT_EQ(log.Line(log.Count() - 1), "Memory loaded from <image>");
}

// A front end without views that keeps the step history, as a script's does.
class THistoryFrontEnd : public test::TQuietFrontEnd {
 public:
  // The one difference from the quiet front end it derives from, so the test below depends on this
  // answer and not on views.
  bool KeepsStepHistory() const override { return true; }
};

TEST(SessionWithoutViews, KeepsTheStepHistoryWhenItsFrontEndAsks) {
  auto machine = std::make_unique<TMachine>();
  ResetMachine(*machine);
  auto defs = std::make_unique<TInstrDefs>();
  ASSERT_EQ(LoadInstrDefs(*defs, test::SourcePath("data/instructions.txt").c_str()), 1);
  TTextPool pool;
  TNullLog log;
  THistoryFrontEnd frontEnd;
  TSession session(*machine, log, frontEnd, pool);
  // This form of Startup takes definitions that were already read, here by the test itself, and
  // still reports a result of 1.
  session.Startup(*defs);
  EXPECT_EQ(session.DefinitionsResult(), 1);
  ASSERT_TRUE(session.Load(test::SourcePath("examples/stall_chain.zv")));
  // Stops at the step limit in the middle of the program, which gives a known point to return to.
  EXPECT_EQ(session.Run(40), TRunOutcome::MaxSteps);
  const int32_t cycles = machine->CycleCount;
  EXPECT_EQ(session.Run(3), TRunOutcome::MaxSteps);
  // Three steps back undo the three steps of the last run, so the cycle count must be that of the
  // point after 40. Steps taken by a run are recorded one by one.
  for (int n = 0; n < 3; ++n) ASSERT_TRUE(session.Reverse().StepBack());
  EXPECT_EQ(machine->CycleCount, cycles);
}

TEST_F(Session, SavingTheProgramWritesASourceThatLoadsBack) {
  // Without a program the command fails and shows no message, which the last check of this test
  // also covers.
  EXPECT_FALSE(session.SaveProgram(test::TempFolder() + "none.zv"));  // nothing loaded
  ASSERT_TRUE(
      session.Load(WriteProgram("save.zv", "top:\nADDVw VF01, VF00, VF00w BRA top\nNOP NOP\nNOP[E] NOP\n")));
  const std::string saved = test::TempFolder() + "saved.zv";
  ASSERT_TRUE(session.SaveProgram(saved));
  EXPECT_EQ(log.Line(log.Count() - 1), "Program saved to " + saved);
  ASSERT_TRUE(session.Load(saved));
  EXPECT_EQ(machine->LineCount, 3);
  // The label has to survive the round trip with its name, since the branch in the saved source
  // refers to it.
  EXPECT_STREQ(machine->Labels[0].Name, "top");

  // A failed save is the result's to tell: the front end shows it its own way.
  const TCommandResult failed = session.SaveProgram("/nonexistent/dir/saved.zv");
  EXPECT_FALSE(failed.Ok);
  EXPECT_EQ(failed.Problem.Kind, TProblemKind::CannotOpen);
  EXPECT_EQ(failed.Problem.Text,
            "Cannot write the program source \"/nonexistent/dir/saved.zv\": No such file or directory");
  EXPECT_TRUE(frontEnd.Messages.empty());
}

}  // namespace
}  // namespace zarvik

namespace zarvik {
namespace {

// A front end without views that notes how much of the log was written when
// each message came.
class TLogCountingFrontEnd : public TFrontEnd {
 public:
  explicit TLogCountingFrontEnd(const TLogStore& log) : log_(log) {}
  // Stores the log's length along with the text. A message sent too early has a smaller number
  // than the log's final count.
  void ShowMessage(const std::string& text) override { Messages.emplace_back(text, log_.Count()); }
  void ShowError(const std::string& text) override { Messages.emplace_back(text, log_.Count()); }
  std::vector<std::pair<std::string, std::size_t>> Messages;

 private:
  // A reference, so the log must outlive this front end. The test declares the log first for that
  // reason.
  const TLogStore& log_;
};

// "End of Program" is told after the step that met the end, for every front
// end: when a delay slot runs into the end marker, after the branch's last
// log line, and after the views were told of the state the step left.
TEST_F(Session, EndOfProgramIsToldAfterTheStepThatMetIt) {
  const std::string path = WriteProgram("delay_end.zv",
                                        "NOP BRA 1\n"
                                        "NOP[E] NOP\n");
  auto bare = std::make_unique<TMachine>();
  TTextPool barePool;
  TLogStore bareLog{barePool};
  TLogCountingFrontEnd counting(bareLog);
  TSession headless(*bare, bareLog, counting, barePool);
  headless.Startup(test::SourcePath("data/instructions.txt"));
  ASSERT_TRUE(headless.Load(path));
  headless.Step();
  ASSERT_EQ(counting.Messages.size(), 1u);
  EXPECT_EQ(counting.Messages[0].first, "End of Program");
  // Equal counts mean that nothing was logged after the message; the next check shows that the
  // branch's exit line was already there.
  EXPECT_EQ(counting.Messages[0].second, bareLog.Count());
  EXPECT_EQ(bareLog.Line(bareLog.Count() - 1), "Result: EXIT delay slot. Instruction Finished!!");

  ASSERT_TRUE(session.Load(path));
  frontEnd.Sequence.clear();
  session.Step();
  // Here the same order is checked against the views: the five refreshes come first and the
  // message last.
  EXPECT_EQ(frontEnd.Sequence, (std::vector<std::string>{"memory", "registers", "status", "flags", "fast",
                                                         "message End of Program"}));
}

// The instruction-status text follows every step and run, also for a front
// end that shows no views (a script reads it).
TEST_F(Session, TheInstructionStatusFollowsEveryStepWithoutViews) {
  const std::string path = WriteProgram("status.zv",
                                        "NOP INTADDW VI01, VI00, 1\n"
                                        "ADDV VF01, VF00, VF00 NOP\n"
                                        "NOP NOP\n"
                                        "NOP[E] NOP\n");
  auto bare = std::make_unique<TMachine>();
  TTextPool barePool;
  TNullLog quiet;
  test::TQuietFrontEnd none;
  TSession headless(*bare, quiet, none, barePool);
  headless.Startup(test::SourcePath("data/instructions.txt"));
  ASSERT_TRUE(headless.Load(path));
  // The text describes the line that would run next, so it is there right after the load, before
  // the first step.
  EXPECT_NE(headless.InstrStatus().find(" [INTADDW VI01, VI00, 1] "), std::string::npos);
  headless.Step();
  EXPECT_NE(headless.InstrStatus().find(" [ADDV VF01, VF00, VF00] "), std::string::npos);
  headless.Run();
  EXPECT_EQ(bare->CurrentLine, 3);
  // After a run the text belongs to the line where it stopped, the end line, and not to one it
  // passed.
  EXPECT_NE(headless.InstrStatus().find(" [NOP[E]] "), std::string::npos) << headless.InstrStatus();
}

}  // namespace
}  // namespace zarvik

namespace zarvik {
namespace {

// A log whose writing can be switched on and off while the session lives.
class TSwitchableLog : public TLogStore {
 public:
  using TLogStore::TLogStore;
  // Overrides the store's own answer with a plain flag, so a test can change it between two
  // commands of a living session.
  bool Enabled() const override { return On; }
  bool On = false;
};

// The tries go to the log from the first command after it was switched on,
// and stop with the first command after it was switched off.
TEST(SessionLog, TheRouteFollowsTheLogSwitchedOnAndOff) {
  const std::string path = WriteProgram("switch.zv",
                                        "NOP INTADDW VI01, VI00, 1\n"
                                        "NOP INTADDW VI02, VI00, 2\n"
                                        "NOP NOP\n"
                                        "NOP[E] NOP\n");
  auto machine = std::make_unique<TMachine>();
  TTextPool pool;
  TSwitchableLog log{pool};
  test::TQuietFrontEnd none;
  TSession session(*machine, log, none, pool);
  session.Startup(test::SourcePath("data/instructions.txt"));
  ASSERT_TRUE(session.Load(path));
  // Counts the tries by their opening word. A line that does not stall gives two, one for the
  // upper half and one for the lower.
  const auto tries = [&log] {
    int count = 0;
    for (std::size_t i = 0; i < log.Count(); ++i) count += log.Line(i).starts_with("Executing") ? 1 : 0;
    return count;
  };
  // The log was off during startup, load and this step, so no try may appear in it.
  session.Step();
  EXPECT_EQ(tries(), 0);
  log.On = true;
  session.Step();
  // Just the second line's two halves. The step taken while the log was off is not written
  // afterwards.
  EXPECT_EQ(tries(), 2);
  log.On = false;
  EXPECT_EQ(session.Run(), TRunOutcome::End);
  // The run executed the remaining lines without adding tries, so switching off works as soon as
  // the next command starts.
  EXPECT_EQ(tries(), 2);
  EXPECT_EQ(machine->Regs[VISlot(2)].VI(), 2);
}

}  // namespace
}  // namespace zarvik
