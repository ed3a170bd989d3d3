// The session's one run loop under its run-control record, and the results
// commands return instead of message text.
#include "debugger/run_control.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "debugger/session.h"
#include "debugger/timing_recorder.h"
#include "present/debug_log.h"
#include "test_support.h"

namespace zarvik {
namespace {

// VI01 counts up to 6 in a loop of two lines; line 0 sets it up.
constexpr const char* kLoop =
    "NOP INTADDW VI01, VI00, 0\n"
    "loop:\n"
    "NOP INTADDW VI01, VI01, 1\n"
    "NOP INTSUBW VI02, VI01, 6\n"
    "NOP BRLTZ VI02, loop\n"
    "NOP NOP\n"
    "NOP[E] NOP\n";

// A front end without views that keeps the step history: its runs take
// one step at a time, where the quiet one's go through the engine's loop.
class THistoryFrontEnd : public test::TQuietFrontEnd {
 public:
  bool KeepsStepHistory() const override { return true; }
};

struct TRunSession {
  explicit TRunSession(TFrontEnd& frontEnd) : session(*machine, log, frontEnd, pool) {
    session.Startup(test::SourcePath("data/instructions.txt"));
  }
  std::unique_ptr<TMachine> machine = std::make_unique<TMachine>();
  TTextPool pool;
  TNullLog log;
  TSession session;
};

// The two paths of the loop (the engine's own and single steps) stop for the
// same reasons after the same steps and cycles.
class RunControl : public ::testing::TestWithParam<bool> {
 protected:
  RunControl() : run(GetParam() ? static_cast<TFrontEnd&>(history) : quiet) {
    EXPECT_TRUE(run.session.LoadText("loop.zv", kLoop));
  }
  test::TQuietFrontEnd quiet;
  THistoryFrontEnd history;
  TRunSession run;
};

TEST_P(RunControl, StopsAtTheBoundTheFlagAndTheBreakpointItMayLeave) {
  TSession& session = run.session;
  TRunControl bounded;
  bounded.MaxSteps = 5;
  TRunResult result = session.Run(bounded);
  EXPECT_EQ(result.Reason, TRunOutcome::MaxSteps);
  EXPECT_EQ(result.Steps, 5u);
  EXPECT_EQ(result.CycleTotal, session.CycleTotal());
  EXPECT_EQ(result.Cycles, result.CycleTotal);

  // The poll sees every third step and raises the stop flag at the second.
  std::atomic<bool> stop = false;
  int polls = 0;
  TRunControl polled;
  polled.Stop = &stop;
  polled.PollSteps = 3;
  polled.Poll = [&] { stop = ++polls == 2; };
  result = session.Run(polled);
  EXPECT_EQ(result.Reason, TRunOutcome::Stopped);
  EXPECT_EQ(result.Steps, 6u);
  EXPECT_EQ(polls, 2);

  run.machine->Lines[4].Breakpoint = 1;
  result = session.Run(TRunControl{});
  EXPECT_EQ(result.Reason, TRunOutcome::Breakpoint);
  EXPECT_EQ(run.machine->CurrentLine, 4);
  EXPECT_EQ(session.Run(TRunControl{}).Steps, 0u);  // holds in front of it
  TRunControl leave;
  leave.LeaveBreakpoint = true;
  result = session.Run(leave);
  EXPECT_EQ(result.Reason, TRunOutcome::End);
  EXPECT_EQ(result.Steps, 1u);
  EXPECT_EQ(run.machine->Regs[VISlot(1)].VI(), 6);
  EXPECT_EQ(std::string(StopReasonName(result.Reason)), "end");
}

// A condition that cannot be evaluated stops the run as a reason of its
// own, with the condition, the place and the cause; a run from there goes on.
TEST_P(RunControl, AConditionThatCannotBeEvaluatedIsTheStopsReason) {
  TSession& session = run.session;
  struct TCase {
    const char* Breakpoint;  // condition of line 1's breakpoint, or null
    const char* Watch;       // condition of a watch on VI01, or null
    int Line;                // where the run stops
    int VI01;
    int Column;
    const char* Cause;
    TRunOutcome Next;  // of the run from there
  };
  const TCase cases[] = {
      {"cycle % 0 == 1", nullptr, 1, 0, 7, "division by zero", TRunOutcome::ConditionError},
      {"mem[VI01 - 1].x > 0", nullptr, 1, 0, 10, "memory address -1 outside 0..999", TRunOutcome::End},
      // Goes on to VI01 = 4, where the condition holds.
      {nullptr, "1 / (VI01 - 3) > 0", 2, 3, 3, "division by zero", TRunOutcome::Watchpoint},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Breakpoint != nullptr ? c.Breakpoint : c.Watch);
    ASSERT_TRUE(session.Restart());
    session.StopRules().ClearWatches();
    std::string error;
    if (c.Breakpoint != nullptr) {
      session.SetBreakpoint(1, true);
      ASSERT_TRUE(session.StopRules().SetLineRule(1, {c.Breakpoint, "", ""}, error)) << error;
    } else {
      session.SetBreakpoint(1, false);
      ASSERT_GE(session.StopRules().AddWatch({"VI01", c.Watch}, error), 0) << error;
    }
    TRunControl control;
    control.LeaveBreakpoint = true;
    const TRunResult result = session.Run(control);
    EXPECT_EQ(result.Reason, TRunOutcome::ConditionError);
    EXPECT_EQ(std::string(StopReasonName(result.Reason)), "condition-error");
    EXPECT_EQ(run.machine->CurrentLine, c.Line);
    EXPECT_EQ(run.machine->Regs[VISlot(1)].VI(), c.VI01);
    const TProblem& problem = result.Problem;
    EXPECT_EQ(problem.Kind, TProblemKind::Expression);
    EXPECT_EQ(problem.Expression, c.Breakpoint != nullptr ? c.Breakpoint : c.Watch);
    EXPECT_EQ(problem.Column, c.Column);
    EXPECT_EQ(problem.Cause, c.Cause);
    EXPECT_EQ(problem.File, "loop.zv");
    // A breakpoint's problem names its line; a watch's the line whose step
    // wrote (here line 1 both).
    EXPECT_EQ(problem.ProgramLine, 1);
    EXPECT_EQ(result.Watch, c.Breakpoint != nullptr ? -1 : 0);
    EXPECT_NE(problem.Text.find(problem.Expression), std::string::npos) << problem.Text;
    EXPECT_NE(problem.Text.find(c.Cause), std::string::npos) << problem.Text;
    EXPECT_EQ(session.ConditionProblem().Text, problem.Text);
    // A run from the place goes on.
    const TRunResult next = session.Run(control);
    EXPECT_EQ(next.Reason, c.Next);
    EXPECT_GT(next.Steps, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(BothPaths, RunControl, ::testing::Bool());

// Going back through the run's history stops at a breakpoint's line as a
// run does: the next run leaves that breakpoint.
TEST(RunControlAfterGoingBack, LeavesTheBreakpointItWasTakenBackTo) {
  test::TQuietFrontEnd quiet;
  TRunSession run(quiet);
  ASSERT_TRUE(run.session.LoadText("loop.zv", kLoop));
  TSession& session = run.session;
  session.Reverse().SetRunHistory(true);
  session.SetBreakpoint(1, true);
  session.SetBreakpoint(2, true);
  TRunControl leave;
  leave.LeaveBreakpoint = true;
  ASSERT_EQ(session.Run(leave).Reason, TRunOutcome::Breakpoint);
  ASSERT_EQ(session.Run(leave).Reason, TRunOutcome::Breakpoint);
  ASSERT_EQ(run.machine->CurrentLine, 2);
  for (const bool reverse : {true, false}) {
    if (reverse) {
      ASSERT_EQ(session.Reverse().ReverseContinue(), TReverseOutcome::Breakpoint);
    } else {
      ASSERT_TRUE(session.Reverse().StepBack());
    }
    ASSERT_EQ(run.machine->CurrentLine, 1) << reverse;
    const TRunResult result = session.Run(leave);
    EXPECT_EQ(result.Reason, TRunOutcome::Breakpoint) << reverse;
    EXPECT_EQ(result.Steps, 1u) << reverse;
    EXPECT_EQ(run.machine->CurrentLine, 2) << reverse;
  }
}

// The machine's 32-bit counter wraps; the session's total does not, and a
// step's cycles stay positive across the wrap and after going back.
TEST(CycleTotal, CountsPastTheMachinesThirtyTwoBitsAndGoesBackWithTheMachine) {
  THistoryFrontEnd history;
  TRunSession run(history);
  ASSERT_TRUE(run.session.LoadText("loop.zv", kLoop));
  run.machine->CycleCount = INT32_MAX - 1;  // the counter as a long run leaves it
  run.session.Step();
  run.session.Step();
  const uint64_t afterTwo = run.session.CycleTotal();
  ASSERT_LT(run.machine->CycleCount, 0);
  EXPECT_EQ(afterTwo, static_cast<uint64_t>(run.machine->Lines[0].LineCycles) +
                          static_cast<uint64_t>(run.machine->Lines[1].LineCycles));
  EXPECT_EQ(run.session.LastStepCycles(), static_cast<uint64_t>(run.machine->Lines[1].LineCycles));
  const TStepResult third = run.session.Step();
  EXPECT_EQ(third.CycleTotal, afterTwo + third.Cycles);
  ASSERT_TRUE(run.session.Reverse().StepBack());
  EXPECT_EQ(run.session.CycleTotal(), afterTwo);
  EXPECT_EQ(run.session.LastStepCycles(), 0u);
  run.session.Reset();
  EXPECT_EQ(run.session.CycleTotal(), 0u);
}

// A session as the window has it: views that follow every step, the step
// history and the whole run's, the log store and the timing recorder.
class TWindowLikeFrontEnd : public TFrontEnd {
 public:
  void ShowMessage(const std::string& text) override { Messages.push_back(text); }
  void ShowError(const std::string& text) override { Messages.push_back("error: " + text); }
  TChanges Follows() const override { return kStepChanges; }
  bool KeepsStepHistory() const override { return true; }
  std::vector<std::string> Messages;
};

struct TWindowLikeSession {
  TWindowLikeSession() {
    session.Reverse().SetRunHistory(true);
    session.AddListener(&recorder);
    session.Startup(test::SourcePath("data/instructions.txt"));
    session.Engine().SeedClock = [] { return 4242u; };
  }
  ~TWindowLikeSession() { session.RemoveListener(&recorder); }

  // What the views and the log show (the log's newest `logLines` lines).
  std::vector<std::string> Shown(std::size_t logLines) {
    std::vector<std::string> shown = frontEnd.Messages;
    shown.push_back(std::to_string(log.Count()));
    for (std::size_t line = log.Count() - std::min(logLines, log.Count()); line < log.Count(); ++line)
      shown.push_back(log.Line(line));
    const TCodeView& code = session.Code();
    // The programs' rows; the rest are empty.
    for (int row = 1; row <= 32; ++row) {
      for (int column = 0; column < TCodeView::kColumns; ++column) shown.push_back(code.Cell(column, row));
    }
    shown.push_back(session.InstrStatus());
    shown.push_back(
        recorder.Profile().Csv([](int line, int unit) { return std::to_string(line * 2 + unit); }));
    const TExecutionHistory& rows = recorder.History();
    for (std::size_t i = 0; i < rows.Size(); ++i) {
      const TExecutionRow& row = rows.Row(i);
      shown.push_back(std::to_string(row.Line) + "/" + std::to_string(row.Depth) + "/" +
                      std::to_string(row.FirstCycle) + "/" + std::to_string(row.CycleSpan()));
    }
    for (const uint64_t figure :
         {session.StepsTaken(), session.CycleTotal(), session.LastStepCycles(),
          static_cast<uint64_t>(session.LastErrorLine() + 1), static_cast<uint64_t>(machine->CurrentLine)}) {
      shown.push_back(std::to_string(figure));
    }
    for (int slot = 0; slot < kRegisterCount; ++slot) shown.push_back(std::to_string(machine->Regs[slot].X));
    return shown;
  }

  std::unique_ptr<TMachine> machine = std::make_unique<TMachine>();
  TTextPool pool;
  TLogStore log{pool};
  TWindowLikeFrontEnd frontEnd;
  TSession session{*machine, log, frontEnd, pool};
  TTimingRecorder recorder{log};
};

// A run goes through the engine's loop in batches while views, the step
// history and a listener follow it; what they show, at the end and after
// each step back, is what the same steps taken one by one show: the cycle
// cells of lines that are also delay slots, an end met in a delay slot, an
// error inside a delay slot.
TEST(RunInBatches, ShowsWhatTheSameStepsShowOneByOne) {
  std::vector<std::string> sources = test::TimingSources();
  // A store out of memory in the delay slot of line 2's branch.
  sources.push_back(
      "NOP INTADDW VI01, VI00, 2000\nNOP NOP\nNOP BRA 2\nNOP STOREI VI01, (VI01)\nNOP NOP\nNOP[E] NOP\n");
  for (const std::string& source : sources) {
    TWindowLikeSession stepped;
    TWindowLikeSession batched;
    ASSERT_TRUE(stepped.session.LoadText("program.zv", source));
    ASSERT_TRUE(batched.session.LoadText("program.zv", source));
    TRunOutcome reason = TRunOutcome::End;
    uint64_t steps = 0;
    for (uint16_t current = 0;
         current < stepped.machine->LineCount && stepped.machine->Lines[current].Marker != 'E';
         current = stepped.machine->CurrentLine) {
      ++steps;
      if (stepped.session.Step() == TStepOutcome::Error) {
        reason = TRunOutcome::Error;
        break;
      }
    }
    // Batches of a few steps, so that their ends fall everywhere.
    TRunControl control;
    control.PollSteps = 2;
    int polls = 0;
    control.Poll = [&polls] { ++polls; };
    const TRunResult run = batched.session.Run(control);
    EXPECT_EQ(run.Reason, reason) << source;
    EXPECT_EQ(run.Steps, steps) << source;
    EXPECT_GT(polls, 0) << source;
    ASSERT_EQ(batched.Shown(SIZE_MAX), stepped.Shown(SIZE_MAX)) << source;
    for (int back = 0; stepped.session.Reverse().CanStepBack(); ++back) {
      ASSERT_TRUE(stepped.session.Reverse().StepBack()) << source << " back " << back;
      ASSERT_TRUE(batched.session.Reverse().StepBack()) << source << " back " << back;
      ASSERT_EQ(batched.Shown(1), stepped.Shown(1)) << source << " back " << back;
    }
    EXPECT_FALSE(batched.session.Reverse().CanStepBack()) << source;
  }
}

TEST(CommandResults, CarryTheProblemAsARecordWithTheShownText) {
  test::TQuietFrontEnd quiet;
  TRunSession run(quiet);
  TSession& session = run.session;

  TCommandResult result = session.LoadText("bad.zv", "NOP NOP\n\nWHAT VF01\n");
  EXPECT_FALSE(result.Ok);
  EXPECT_EQ(result.Problem.Kind, TProblemKind::Syntax);
  EXPECT_EQ(result.Problem.File, "bad.zv");
  EXPECT_EQ(result.Problem.Line, 3);
  EXPECT_EQ(result.Problem.Cause, "unknown upper mnemonic \"WHAT\"");
  EXPECT_EQ(result.Problem.Text, "Sintax error in line 3\n\"WHAT VF01\"");

  result = session.Load(test::TempFolder() + "no-such.zv");
  EXPECT_EQ(result.Problem.Kind, TProblemKind::CannotOpen);
  EXPECT_EQ(result.Problem.Line, 0);

  ASSERT_TRUE(session.LoadText("ok.zv", "MULV VF01, VF02, VF02 NOP\nNOP[E] NOP\n"));
  result = session.LoadMemoryImageText("1: 1 2 3 4\n\n2: 1 2\n", "image.txt");
  EXPECT_EQ(result.Problem.Kind, TProblemKind::MemoryImage);
  EXPECT_EQ(result.Problem.File, "image.txt");
  EXPECT_EQ(result.Problem.Line, 3);
  EXPECT_EQ(result.Problem.Text, "Memory image line 3: " + result.Problem.Cause);

  test::SetVF(*run.machine, VFSlot(2), 3e38f, 1, 1, 1);
  const TRunResult failed = session.Run(TRunControl{});
  EXPECT_EQ(failed.Reason, TRunOutcome::Error);
  EXPECT_EQ(failed.Problem.Kind, TProblemKind::RunTime);
  EXPECT_EQ(failed.Problem.Text, "Floating point overflow");
  EXPECT_EQ(failed.Problem.ProgramLine, 0);

  // A command from the poll of a running command is refused, with a reason.
  TRunControl control;
  control.PollSteps = 1;
  TStepResult inner;
  control.Poll = [&] {
    inner = session.Step();
    session.RequestStop();
  };
  ASSERT_TRUE(session.LoadText("loop.zv", kLoop));
  EXPECT_EQ(session.Run(control).Reason, TRunOutcome::Stopped);
  EXPECT_EQ(inner.Outcome, TStepOutcome::Refused);
  EXPECT_EQ(inner.Problem.Kind, TProblemKind::Refused);
  EXPECT_TRUE(session.LoadText("again.zv", kLoop).Ok);
}

}  // namespace
}  // namespace zarvik
