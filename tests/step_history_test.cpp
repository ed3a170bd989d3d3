// Step back: the state before each step comes back exactly, across stalls,
// a taken branch with its delay slot, the divider and the random generator.
#include "engine/step_history.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <string>
#include <vector>

#include "debugger/session.h"
#include "engine/engine.h"
#include "test_support.h"

namespace zarvik {
namespace {

// Everything a step may change, as plain values that compare.
struct TStateImage {
  std::vector<uint64_t> Registers;  // lanes, stamps and countdown of every slot
  std::vector<uint32_t> Memory;
  std::vector<int32_t> Counters;  // every issue counter of every definition
  std::vector<int32_t> LineCycles;
  std::vector<uint32_t> Scalars;  // line, cycles, flags, random state

  explicit TStateImage(const TMachine& machine) {
    for (int slot = 0; slot < kRegisterCount; ++slot) {
      const TRegister& r = machine.Regs[slot];
      Registers.insert(Registers.end(),
                       {r.X, r.Y, r.Z, r.W, static_cast<uint64_t>(r.LastRead),
                        static_cast<uint64_t>(r.LastWrite), static_cast<uint64_t>(machine.Stall(slot))});
    }
    for (const TQuadword& q : machine.DataMemory)
      Memory.insert(Memory.end(), std::begin(q.Words), std::end(q.Words));
    for (int d = 0; d < machine.InstrDefs.Count; ++d) {
      for (int v = 0; v < kIssueCounterCount; ++v) Counters.push_back(machine.InstrDefs.IssueCounter(d, v));
    }
    for (int i = 0; i < machine.LineCount; ++i) LineCycles.push_back(machine.Lines[i].LineCycles);
    Scalars = {machine.CurrentLine,
               static_cast<uint32_t>(machine.CycleCount),
               machine.ClipFlags[0],
               machine.ClipFlags[1],
               machine.ClipFlags[2],
               machine.ClipFlags[3],
               machine.StatusFlags,
               static_cast<uint8_t>(machine.MacFlags[0]),
               static_cast<uint8_t>(machine.MacFlags[3]),
               machine.RandomState};
  }
  bool operator==(const TStateImage&) const = default;
};

// A front end with views that notes the machine at every refresh after a
// step, and whether the error box came after it.
class TViewsFrontEnd : public TFrontEnd {
 public:
  void ShowMessage(const std::string& text) override { Messages.push_back(text); }
  void ShowError(const std::string& text) override {
    Errors.push_back(text);
    ShownBeforeError = Shown != nullptr;
  }
  TChanges Follows() const override { return kStepChanges; }
  bool KeepsStepHistory() const override { return true; }
  void StateChanged(const TStateChange& change) override {
    if (change.What.Has(TChange::Stepped) && Machine != nullptr)
      Shown = std::make_unique<TStateImage>(*Machine);
  }
  std::vector<std::string> Messages, Errors;
  bool ShownBeforeError = false;
  const TMachine* Machine = nullptr;
  std::unique_ptr<TStateImage> Shown;
};

// A loop of three rounds: a divide with its wait, a dependent multiply that
// stalls, a store, a random draw, and a taken branch with a delay slot that
// itself stores and restarts the divider's issue counter.
constexpr const char* kLoopSource =
    "        ADDVw VF01, VF00, VF00w      INTADDW VI01, VI00, 3\n"
    "        NOP                          RSEED R, VF00w\n"
    "again:\n"
    "        MULV VF02, VF01, VF01        DIVQ Q, VF01x, VF00w\n"
    "        ADDV VF01, VF02, VF00        WAITQ\n"
    "        NOP                          STOREVP VF01, (VI02++)\n"
    "        NOP                          RDRAW VF03, Rx\n"
    "        NOP                          INTSUBW VI01, VI01, 1\n"
    "        NOP                          BRGTZ VI01, again\n"
    "        CLIPw VF01xyz, VF00w         STOREVP VF03, (VI02++)\n"
    "        NOP[E]                       NOP\n";

class StepBack : public ::testing::Test {
 protected:
  StepBack() {
    session.Reverse().SetRunHistory(true);
    session.Startup(test::SourcePath("data/instructions.txt"));
    session.Engine().SeedClock = [] { return 12345u; };
  }
  bool LoadSource(const std::string& text) {
    // ctest runs the tests side by side: one file per test.
    const std::string path = test::TempFolder() + "step_back_" +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".zv";
    std::ofstream(path) << text;
    return session.Load(path);
  }
  std::unique_ptr<TMachine> machine = std::make_unique<TMachine>();
  TTextPool pool;
  TLogStore log{pool};
  TViewsFrontEnd frontEnd;
  TSession session{*machine, log, frontEnd, pool};
};

TEST_F(StepBack, EveryStepOfALoopIsUndoneExactlyAndRedoneTheSame) {
  ASSERT_TRUE(LoadSource(kLoopSource));
  std::vector<TStateImage> before;
  while (machine->Lines[machine->CurrentLine].Marker != 'E') {
    before.emplace_back(*machine);
    ASSERT_EQ(session.Step(), TStepOutcome::Completed);
  }
  const TStateImage end(*machine);
  ASSERT_GT(before.size(), 15u);  // three rounds of the loop
  EXPECT_NE(machine->DataMemory[5].Words[0], 0u);

  for (std::size_t i = before.size(); i-- > 0;) {
    ASSERT_TRUE(session.Reverse().StepBack()) << "step " << i;
    ASSERT_EQ(TStateImage(*machine), before[i]) << "step " << i;
    EXPECT_EQ(log.Line(log.Count() - 1), "Stepped back to line " + std::to_string(machine->CurrentLine));
  }
  EXPECT_FALSE(session.Reverse().StepBack());
  EXPECT_FALSE(session.Reverse().CanStepBack());

  for (std::size_t i = 0; i < before.size(); ++i) {
    ASSERT_EQ(TStateImage(*machine), before[i]) << "step " << i;
    session.Step();
  }
  EXPECT_EQ(TStateImage(*machine), end);
}

// Far more steps than lie between two whole copies: most are rebuilt by
// running again from the nearest copy.
TEST_F(StepBack, ALongRunIsUndoneExactlyStepByStep) {
  std::string source = kLoopSource;
  source.replace(source.find("VI00, 3"), 7, "VI00, 40");
  source.replace(source.find("VF01, VF01 "), 10, "VF01, VF00");  // bounded values
  ASSERT_TRUE(LoadSource(source));
  std::vector<TStateImage> before;
  while (machine->Lines[machine->CurrentLine].Marker != 'E') {
    before.emplace_back(*machine);
    ASSERT_EQ(session.Step(), TStepOutcome::Completed);
  }
  ASSERT_GT(before.size(), 3 * std::size_t{TStepHistory::kCheckpointInterval});
  for (std::size_t i = before.size(); i-- > 0;) {
    ASSERT_TRUE(session.Reverse().StepBack()) << "step " << i;
    ASSERT_EQ(TStateImage(*machine), before[i]) << "step " << i;
  }
  EXPECT_FALSE(session.Reverse().CanStepBack());
}

// Edits between steps: stepping back to before the step that followed an
// edit gives the edited machine; stepping back over it gives the machine
// before the edit, memory included.
TEST_F(StepBack, EditsBetweenStepsAreKeptAndUndoneInTheirPlace) {
  ASSERT_TRUE(LoadSource(kLoopSource));
  for (int i = 0; i < 5; ++i) session.Step();
  const TStateImage beforeEdit(*machine);
  ASSERT_TRUE(session.Reverse().StepBack());
  const TStateImage beforeLastStep(*machine);
  session.Step();
  session.Reverse().NoteMemoryEdit(7);
  machine->DataMemory[7].Words[2] = 0x12345678u;
  machine->Regs[VFSlot(5)].X = 0x3F800000u;
  session.Reverse().NoteRegisterEdit();
  const TStateImage edited(*machine);
  std::vector<TStateImage> after;
  for (int i = 0; i < 10; ++i) {
    after.emplace_back(*machine);
    session.Step();
  }
  for (int i = 9; i >= 0; --i) {
    ASSERT_TRUE(session.Reverse().StepBack());
    ASSERT_EQ(TStateImage(*machine), after[static_cast<std::size_t>(i)]) << "step " << i;
  }
  EXPECT_EQ(TStateImage(*machine), edited);
  ASSERT_TRUE(session.Reverse().StepBack());
  EXPECT_EQ(TStateImage(*machine), beforeLastStep);
  EXPECT_NE(TStateImage(*machine), beforeEdit);
}

// A run refreshes its views only when they can be seen; when an error ends
// it, they show the machine as the last completed step left it, before the
// error box, while the machine keeps what the failed step did.
TEST_F(StepBack, ARunThatFailsShowsTheStateBeforeTheFailedStep) {
  ASSERT_TRUE(
      LoadSource("        NOP INTADDW VI01, VI00, 100\n"
                 "again:\n"
                 "        NOP INTSUBW VI01, VI01, 1\n"
                 "        NOP BRGTZ VI01, again\n"
                 "        NOP NOP\n"
                 "        NOP INTADDW VI02, VI00, 2000\n"
                 "        NOP STOREI VI02, (VI02)\n"
                 "        NOP[E] NOP\n"));
  frontEnd.Machine = machine.get();
  std::unique_ptr<TStateImage> beforeFailure;
  // The same steps one by one give the expected states.
  {
    auto referenceMachine = std::make_unique<TMachine>();
    TTextPool referencePool;
    TNullLog referenceLog;
    TViewsFrontEnd referenceFront;
    TSession reference(*referenceMachine, referenceLog, referenceFront, referencePool);
    reference.Startup(test::SourcePath("data/instructions.txt"));
    ASSERT_TRUE(
        reference.Load(test::TempFolder() + "step_back_ARunThatFailsShowsTheStateBeforeTheFailedStep.zv"));
    while (reference.Step() != TStepOutcome::Error)
      beforeFailure = std::make_unique<TStateImage>(*referenceMachine);
    EXPECT_EQ(session.Run(), TRunOutcome::Error);
    EXPECT_EQ(TStateImage(*machine), TStateImage(*referenceMachine));
  }
  ASSERT_NE(frontEnd.Shown, nullptr);
  EXPECT_EQ(*frontEnd.Shown, *beforeFailure);
  EXPECT_NE(TStateImage(*machine), *beforeFailure);
  EXPECT_EQ(frontEnd.Errors.size(), 1u);
  EXPECT_TRUE(frontEnd.ShownBeforeError);
  // The failed step was kept once: one step back is the state before it.
  ASSERT_TRUE(session.Reverse().StepBack());
  EXPECT_EQ(TStateImage(*machine), *beforeFailure);
}

// A single step that fails refreshes no view of the machine: they keep what
// the step before showed until the next refresh.
TEST_F(StepBack, ASingleStepThatFailsLeavesTheViewsAsTheyWere) {
  ASSERT_TRUE(LoadSource("NOP INTADDW VI02, VI00, 2000\nNOP STOREI VI02, (VI02)\nNOP[E] NOP\n"));
  frontEnd.Machine = machine.get();
  ASSERT_EQ(session.Step(), TStepOutcome::Completed);
  ASSERT_NE(frontEnd.Shown, nullptr);
  const TStateImage before = *frontEnd.Shown;
  EXPECT_EQ(session.Step(), TStepOutcome::Error);
  EXPECT_EQ(*frontEnd.Shown, before);
  EXPECT_NE(TStateImage(*machine), before);  // the failed step's cycles count
  EXPECT_EQ(frontEnd.Errors.size(), 1u);
}

TEST_F(StepBack, TheCodeViewShowsTheRestoredCyclesAndSelection) {
  ASSERT_TRUE(LoadSource("ADDVw VF01, VF00, VF00w NOP\nADDV VF02, VF01, VF01 NOP\nNOP[E] NOP\n"));
  session.Step();
  session.Step();
  EXPECT_NE(session.Code().Cell(TCodeView::kColumnCycles, 2), "0");
  ASSERT_TRUE(session.Reverse().StepBack());
  EXPECT_EQ(session.Code().Cell(TCodeView::kColumnCycles, 2), "0");
  EXPECT_EQ(session.Code().SelectedRow(), 2);
}

TEST_F(StepBack, AStepThatAnErrorEndedIsUndoneToo) {
  ASSERT_TRUE(LoadSource("NOP INTADDW VI01, VI00, 2000\nNOP STOREI VI01, (VI01)\nNOP[E] NOP\n"));
  session.Step();
  const TStateImage before(*machine);
  EXPECT_EQ(session.Step(), TStepOutcome::Error);
  ASSERT_TRUE(session.Reverse().StepBack());
  EXPECT_EQ(TStateImage(*machine), before);
}

TEST_F(StepBack, LoadResetAndRestartForgetTheSteps) {
  ASSERT_TRUE(LoadSource(kLoopSource));
  session.Step();
  EXPECT_TRUE(session.Reverse().CanStepBack());
  session.Restart();
  EXPECT_FALSE(session.Reverse().CanStepBack());
  session.Step();
  session.Reset();
  EXPECT_FALSE(session.Reverse().CanStepBack());
  EXPECT_FALSE(session.Reverse().StepBack());
}

TEST(StepHistory, KeepsTheNewestStepsUpToItsCapacity) {
  auto machine = test::MakeMachine();
  ASSERT_TRUE(test::Assemble(*machine, "NOP INTADDW VI01, VI01, 1\nNOP BRA -1\nNOP NOP\n"));
  TStepHistory history(3);
  TEngineContext engine;
  std::vector<uint16_t> values;
  for (int step = 0; step < 7; ++step) {
    values.push_back(machine->Regs[VISlot(1)].VI());
    history.Begin(*machine, engine);
    StepLine(*machine, engine);
    history.End(engine);
  }
  EXPECT_EQ(history.Size(), 3u);
  for (int back = 6; back >= 4; --back) {
    ASSERT_TRUE(history.Restore(*machine, engine));
    EXPECT_EQ(machine->Regs[VISlot(1)].VI(), values[static_cast<std::size_t>(back)]);
  }
  EXPECT_FALSE(history.Restore(*machine, engine));
}

}  // namespace
}  // namespace zarvik

namespace zarvik {
namespace {

// The loop of kLoopSource for `rounds` rounds (at most 999), with bounded
// values; line 4 stores VF01 at VI02, which counts the rounds.
std::string LoopOf(int rounds) {
  std::string source = kLoopSource;
  source.replace(source.find("VI00, 3"), 7, "VI00, " + std::to_string(rounds));
  source.replace(source.find("VF01, VF01 "), 10, "VF01, VF00");
  source.replace(source.find("VF03, (VI02++)"), 14, "VF03, 999(VI00)");
  return source;
}

// Far beyond the recent steps, every step comes back exactly, rebuilt from
// the whole run's copies; stepping forward again gives the same run.
TEST_F(StepBack, TheWholeRunComesBackBeyondTheRecentSteps) {
  ASSERT_TRUE(LoadSource(LoopOf(900)));
  std::vector<std::pair<std::size_t, TStateImage>> samples;
  std::size_t steps = 0;
  while (machine->Lines[machine->CurrentLine].Marker != 'E') {
    if (steps % 97 == 0) samples.emplace_back(steps, TStateImage(*machine));
    ASSERT_EQ(session.Step(), TStepOutcome::Completed);
    ++steps;
  }
  ASSERT_GT(steps, TStepHistory::kDefaultCapacity + 1000);
  const TStateImage end(*machine);
  for (std::size_t s = samples.size(); s-- > 0;) {
    while (steps > samples[s].first) {
      ASSERT_TRUE(session.Reverse().StepBack()) << "step " << steps;
      --steps;
    }
    ASSERT_EQ(TStateImage(*machine), samples[s].second) << "step " << steps;
  }
  EXPECT_FALSE(session.Reverse().CanStepBack());
  EXPECT_EQ(session.Run(), TRunOutcome::End);
  EXPECT_EQ(TStateImage(*machine), end);
}

TEST_F(StepBack, ReverseContinueFindsTheLatestBreakpointOrWatchpoint) {
  ASSERT_TRUE(LoadSource(LoopOf(30)));
  std::vector<TStateImage> atLine4;
  std::vector<TStateImage> afterStore9;  // after each step that changed mem[9]
  while (machine->Lines[machine->CurrentLine].Marker != 'E') {
    if (machine->CurrentLine == 4) atLine4.emplace_back(*machine);
    const TQuadword old = machine->DataMemory[9];
    session.Step();
    if (!std::equal(std::begin(old.Words), std::end(old.Words), std::begin(machine->DataMemory[9].Words))) {
      afterStore9.emplace_back(*machine);
    }
  }
  ASSERT_GT(atLine4.size(), 20u);
  ASSERT_FALSE(afterStore9.empty());

  session.SetBreakpoint(4, true);
  EXPECT_EQ(session.Reverse().ReverseContinue(), TReverseOutcome::Breakpoint);
  EXPECT_EQ(TStateImage(*machine), atLine4.back());
  EXPECT_EQ(session.Reverse().ReverseContinue(), TReverseOutcome::Breakpoint);
  EXPECT_EQ(TStateImage(*machine), atLine4[atLine4.size() - 2]);

  // A condition picks the arrival where it holds.
  std::string error;
  ASSERT_TRUE(session.StopRules().SetLineRule(4, {"VI02 == 3", "", ""}, error)) << error;
  EXPECT_EQ(session.Reverse().ReverseContinue(), TReverseOutcome::Breakpoint);
  EXPECT_EQ(TStateImage(*machine), atLine4[3]);
  session.SetBreakpoint(4, false);

  // The store is found from the end of the run again.
  EXPECT_EQ(session.Run(), TRunOutcome::End);
  ASSERT_GE(session.StopRules().AddWatch({"mem[9]", ""}, error), 0) << error;
  EXPECT_EQ(session.Reverse().ReverseContinue(), TReverseOutcome::Watchpoint);
  EXPECT_EQ(TStateImage(*machine), afterStore9.back());
  EXPECT_EQ(session.LastWatchHit(), 0);
  session.StopRules().ClearWatches();
  EXPECT_EQ(session.Reverse().ReverseContinue(), TReverseOutcome::Start);
  EXPECT_FALSE(session.Reverse().CanStepBack());
}

TEST_F(StepBack, GoingBackToTheWriterOfAValue) {
  ASSERT_TRUE(LoadSource(LoopOf(30)));
  std::unique_ptr<TStateImage> afterStore9;
  while (machine->Lines[machine->CurrentLine].Marker != 'E') {
    const TQuadword old = machine->DataMemory[9];
    session.Step();
    if (!std::equal(std::begin(old.Words), std::end(old.Words), std::begin(machine->DataMemory[9].Words))) {
      afterStore9 = std::make_unique<TStateImage>(*machine);
    }
  }
  const TStateImage end(*machine);
  TWatchTarget never;
  never.Kind = TWatchTarget::TKind::Memory;
  never.Address = 900;
  EXPECT_EQ(session.Reverse().GoBackToWriter(never), TReverseOutcome::NotFound);
  EXPECT_EQ(TStateImage(*machine), end);
  TWatchTarget stored = never;
  stored.Address = 9;
  EXPECT_EQ(session.Reverse().GoBackToWriter(stored), TReverseOutcome::Watchpoint);
  ASSERT_NE(afterStore9, nullptr);
  EXPECT_EQ(TStateImage(*machine), *afterStore9);
}

// At a watchpoint's stop the step just taken is the writer: going back to
// it stays where the run stopped, not at the write before.
TEST_F(StepBack, TheWriterOfAWatchedValueIsTheStepThatSetOffTheWatch) {
  ASSERT_TRUE(session.Load(test::SourcePath("examples/vector_loop.zv")));
  std::string error;
  ASSERT_GE(session.StopRules().AddWatch({"VI01", ""}, error), 0) << error;
  TRunControl control;
  control.LeaveBreakpoint = true;
  ASSERT_EQ(session.Run(control).Reason, TRunOutcome::Watchpoint);  // VI01 = 5, by line 0
  ASSERT_EQ(session.Run(control).Reason, TRunOutcome::Watchpoint);  // VI01 = 4, by line 3
  ASSERT_EQ(machine->Regs[VISlot(1)].VI(), 4);
  const TStateImage stop(*machine);
  session.StopRules().ClearWatches();
  TWatchTarget vi01;
  vi01.Slot = VISlot(1);
  EXPECT_EQ(session.Reverse().GoBackToWriter(vi01).Outcome, TReverseOutcome::Watchpoint);
  EXPECT_EQ(machine->CurrentLine, 4);
  EXPECT_EQ(machine->Regs[VISlot(1)].VI(), 4);
  EXPECT_EQ(TStateImage(*machine), stop);
  EXPECT_TRUE(session.Reverse().StepBack());  // the recent steps still lead here
  EXPECT_EQ(machine->CurrentLine, 3);
}

// A search back through a long run reports its progress and stops when
// asked, leaving the machine where it was; the session's own stop request
// cancels it too.
TEST_F(StepBack, ASearchBackIsPolledAndCanBeCancelled) {
  ASSERT_TRUE(LoadSource(LoopOf(900)));
  ASSERT_EQ(session.Run(), TRunOutcome::End);
  const uint64_t steps = session.StepsTaken();
  const TStateImage end(*machine);
  const uint64_t endTotal = session.CycleTotal();
  TWatchTarget never;
  never.Kind = TWatchTarget::TKind::Memory;
  never.Address = 900;

  for (const bool writer : {false, true}) {
    SCOPED_TRACE(writer ? "who wrote this" : "reverse-continue");
    std::atomic<bool> stop = false;
    std::vector<TReverseProgress> seen;
    TReverseControl control;
    control.Stop = &stop;
    control.PollSteps = 500;
    control.Poll = [&](const TReverseProgress& progress) {
      seen.push_back(progress);
      if (seen.size() == 3) stop = true;
    };
    const TReverseResult result = writer ? session.Reverse().GoBackToWriter(never, control)
                                         : session.Reverse().ReverseContinue(control);
    EXPECT_EQ(result.Outcome, TReverseOutcome::Cancelled);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].Searched, 500u);
    EXPECT_EQ(seen[2].Searched, 1500u);
    EXPECT_EQ(seen[2].Total, steps);
    EXPECT_EQ(result.StepsSearched, 1500u);
    EXPECT_EQ(TStateImage(*machine), end);
    EXPECT_EQ(result.CycleTotal, endTotal);
    EXPECT_EQ(session.CycleTotal(), endTotal);

    // The session's stop request, from a poll, cancels as the flag does.
    TReverseControl requested;
    requested.PollSteps = 100;
    requested.Poll = [&](const TReverseProgress&) { session.RequestStop(); };
    EXPECT_EQ(writer ? session.Reverse().GoBackToWriter(never, requested).Outcome
                     : session.Reverse().ReverseContinue(requested).Outcome,
              TReverseOutcome::Cancelled);
    EXPECT_EQ(TStateImage(*machine), end);
  }
  // Uncancelled, the searches give their answers and a step back still works.
  EXPECT_EQ(session.Reverse().GoBackToWriter(never).Outcome, TReverseOutcome::NotFound);
  const TReverseResult start = session.Reverse().ReverseContinue();
  EXPECT_EQ(start.Outcome, TReverseOutcome::Start);
  EXPECT_EQ(start.StepsSearched, steps);
  EXPECT_EQ(session.CycleTotal(), 0u);
}

TEST_F(StepBack, ARunAppliesConditionsHitCountsLogpointsAndWatchpoints) {
  ASSERT_TRUE(LoadSource(LoopOf(10)));
  std::string error;
  session.SetBreakpoint(4, true);
  ASSERT_TRUE(session.StopRules().SetLineRule(4, {"VI02 >= 2", "2", ""}, error)) << error;
  EXPECT_EQ(session.Run(), TRunOutcome::Breakpoint);
  EXPECT_EQ(machine->CurrentLine, 4);
  EXPECT_EQ(machine->Regs[VISlot(2)].VI(), 3);  // the second arrival where VI02 >= 2

  ASSERT_TRUE(session.StopRules().SetLineRule(4, {"", "", "stores at {VI02} in cycle {cycle}"}, error));
  const std::size_t before = log.Count();
  ASSERT_GE(session.StopRules().AddWatch({"VI01", "VI01 == 5"}, error), 0) << error;
  EXPECT_EQ(session.Run(), TRunOutcome::Watchpoint);
  EXPECT_EQ(machine->Regs[VISlot(1)].VI(), 5);
  EXPECT_EQ(session.LastWatchHit(), 0);
  std::vector<std::string> logged;
  for (std::size_t i = before; i < log.Count(); ++i) {
    if (log.Line(i).rfind("stores at ", 0) == 0) logged.push_back(log.Line(i));
  }
  ASSERT_EQ(logged.size(), 2u);  // arrivals with VI02 = 3 and 4
  EXPECT_EQ(logged[0].substr(0, 15), "stores at 3 in ");
  session.StopRules().ClearWatches();
  EXPECT_EQ(session.Run(), TRunOutcome::End);

  // A new load takes the breakpoints and their rules away.
  session.Restart();
  EXPECT_FALSE(session.StopRules().HasLineRule(4));

  for (const TLineRuleSpec& bad :
       {TLineRuleSpec{"VI02 >", "", ""}, TLineRuleSpec{"", "about 3", ""},
        TLineRuleSpec{"", "", "value {VF99.x}"}, TLineRuleSpec{"", "", "open {VI01"}}) {
    EXPECT_FALSE(session.StopRules().SetLineRule(4, bad, error));
    EXPECT_FALSE(error.empty());
  }
}

// A clock that moves on between reads, as the calendar does: a reseed run
// again must not read it again.
uint32_t MovingClock() {
  static uint32_t seconds = 1000;
  return seconds += 7;
}

TEST_F(StepBack, AReseedRunAgainDrawsItsFirstSeed) {
  std::string source = LoopOf(990);
  // A reseed in every round, before the draw.
  source.replace(
      source.find("NOP                          RDRAW VF03, Rx"), 43,
      "NOP                          RSEED R, VF00w\n        NOP                          RDRAW VF03, Rx");
  ASSERT_TRUE(LoadSource(source));
  session.Engine().SeedClock = &MovingClock;
  std::vector<std::pair<std::size_t, TStateImage>> samples;
  std::size_t steps = 0;
  while (machine->Lines[machine->CurrentLine].Marker != 'E') {
    if (steps % 61 == 0 || steps + 3 > TStepHistory::kDefaultCapacity)
      samples.emplace_back(steps, TStateImage(*machine));
    ASSERT_EQ(session.Step(), TStepOutcome::Completed);
    ++steps;
    if (samples.size() > 400) samples.erase(samples.begin() + 100);  // bounded, spread
  }
  ASSERT_GT(steps, TStepHistory::kDefaultCapacity + TRunHistory::kNearSpacing);
  for (std::size_t s = samples.size(); s-- > 0;) {
    while (steps > samples[s].first) {
      ASSERT_TRUE(session.Reverse().StepBack()) << "step " << steps;
      --steps;
    }
    ASSERT_EQ(TStateImage(*machine), samples[s].second) << "step " << steps;
  }
}

// The step that goes on past a logpoint's line is looked at as any other.
TEST_F(StepBack, AWatchpointFiresInTheStepOverALogpoint) {
  ASSERT_TRUE(LoadSource(LoopOf(10)));
  std::string error;
  session.SetBreakpoint(6, true);  // INTSUBW VI01
  ASSERT_TRUE(session.StopRules().SetLineRule(6, {"", "", "VI01 = {VI01}"}, error)) << error;
  ASSERT_GE(session.StopRules().AddWatch({"VI01", "VI01 == 7"}, error), 0) << error;
  EXPECT_EQ(session.Run(), TRunOutcome::Watchpoint);
  EXPECT_EQ(machine->CurrentLine, 7);
  EXPECT_EQ(machine->Regs[VISlot(1)].VI(), 7);
  EXPECT_EQ(log.Line(log.Count() - 1), "Watchpoint VI01 written");
}

// The copies stay within their budget however long the run, and every step
// of it can still be rebuilt exactly.
TEST(RunHistory, StaysWithinItsBudgetAndRebuildsAnyStep) {
  const char* source =
      "        NOP                          INTADDW VI01, VI00, 30000\n"
      "        NOP                          STOREIO VI01, 987(VI00)\n"
      "loop:\n"
      "        ADDV VF03, VF03, VF00        INTADDS VI01, VI01, -1\n"
      "        NOP                          STOREI VI01, 5(VI00)\n"
      "        NOP                          BRGTZ VI01, loop\n"
      "        NOP                          INTADD VI04, VI04, VI01\n"
      "        NOP[E]                       NOP\n";
  auto machine = test::MakeMachine();
  ASSERT_TRUE(test::Assemble(*machine, source));
  const std::size_t budget = std::size_t{400} << 10;
  TRunHistory history(budget);
  TEngineContext engine;
  constexpr uint64_t kSteps = 90000;
  for (uint64_t step = 0; step < kSteps; ++step) {
    history.BeforeStep(*machine);
    StepLine(*machine, engine);
    history.Advance(1);
    ASSERT_LE(history.MemoryBytes(), budget);
  }
  EXPECT_EQ(history.Oldest(), 0u);
  EXPECT_GE(history.CopyCount(), 4u);  // thinned, not reduced to the first copy
  for (uint64_t target : {uint64_t{77777}, uint64_t{40000}, uint64_t{12345}, uint64_t{1}, uint64_t{0}}) {
    auto reference = test::MakeMachine();
    ASSERT_TRUE(test::Assemble(*reference, source));
    test::StepLines(*reference, static_cast<int>(target));
    ASSERT_TRUE(history.Rebuild(*machine, engine, target)) << target;
    EXPECT_EQ(TStateImage(*machine), TStateImage(*reference)) << target;
    EXPECT_EQ(history.Position(), target);
  }
}

}  // namespace
}  // namespace zarvik
