// "Held up" after going back: the held cycles and all the cycles of the
// steps that led to the present, whatever way the present was reached and
// however long the run was, the same as a run straight to that step counts.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "debugger/execution_history.h"
#include "debugger/reverse_execution.h"
#include "debugger/session.h"
#include "test_support.h"

namespace zarvik {

void PrintTo(const TRunCounts& counts, std::ostream* out) {
  *out << "{held " << counts.Held << ", total " << counts.Total << "}";
}

namespace {

// A loop that never ends: a multiply that the add after it waits for, a
// divide that WAITQ waits for, a counter for conditions and a register
// written once, before the loop.
constexpr const char* kEndlessLoop =
    "        ADDVw VF01, VF00, VF00w      INTADDW VI01, VI00, 0\n"
    "        NOP                          INTADDW VI05, VI00, 7\n"
    "again:\n"
    "        MULV VF02, VF01, VF01        DIVQ Q, VF01x, VF00w\n"
    "        ADDV VF03, VF02, VF02        WAITQ\n"
    "        NOP                          INTADDW VI01, VI01, 1\n"
    "        NOP                          BRGTZ VI05, again\n"
    "        NOP                          NOP\n"
    "        NOP[E]                       NOP\n";

class TViewsFrontEnd : public TFrontEnd {
 public:
  void ShowMessage(const std::string&) override {}
  void ShowError(const std::string&) override {}
  TChanges Follows() const override { return kStepChanges; }
  bool KeepsStepHistory() const override { return true; }
};

// A session as the window has it: both histories kept, and a profile of
// every step run, which going back takes nothing off.
struct TCountedSession {
  explicit TCountedSession(const std::string& path, bool counted) {
    session.Reverse().SetRunHistory(true);
    // Small enough for the copies of a run of some 100000 steps to be
    // thinned.
    session.Reverse().SetRunHistoryBudget(std::size_t{2} << 20);
    session.AddListener(&profile);
    if (counted) session.Reverse().CountHeldUpWith([this] { return HeldUpCounts(profile.Profile()); });
    session.Startup(test::SourcePath("data/instructions.txt"));
    ok = session.Load(path).Ok;
  }
  std::unique_ptr<TMachine> machine = std::make_unique<TMachine>();
  TTextPool pool;
  TLogStore log{pool};
  TViewsFrontEnd frontEnd;
  TSession session{*machine, log, frontEnd, pool};
  TProfileListener profile;
  bool ok = false;
};

// The loop in a file of the test's own: ctest runs the tests side by side.
std::string WrittenLoop() {
  const std::string path = test::TempFolder() + "held_up_" +
                           ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".zv";
  std::ofstream(path) << kEndlessLoop;
  return path;
}

class HeldUp : public ::testing::Test {
 protected:
  HeldUp() { EXPECT_TRUE(run.ok); }
  // What a run straight from the load to step `steps` counts.
  TRunCounts Straight(uint64_t steps) const {
    TCountedSession straight(path, false);
    EXPECT_EQ(straight.session.Run(steps), TRunOutcome::MaxSteps);
    return HeldUpCounts(straight.profile.Profile());
  }
  uint64_t Position() const { return run.session.Reverse().RunHistory().Position(); }
  std::optional<TRunCounts> Counts() const { return run.session.Reverse().HeldUp(); }

  const std::string path = WrittenLoop();
  TCountedSession run{path, true};
};

// Long enough for the copies of the run to be thinned, so that far back the
// nearest copy lies many thousands of steps before the present it counts to.
TEST_F(HeldUp, IsThePresentsAfterEveryWayOfGoingBack) {
  TReverseExecution& reverse = run.session.Reverse();
  EXPECT_EQ(Counts(), TRunCounts{});
  constexpr uint64_t kSteps = 300'000;
  ASSERT_EQ(run.session.Run(kSteps), TRunOutcome::MaxSteps);
  ASSERT_LT(reverse.RunHistory().CopyCount(), kSteps / TRunHistory::kNearSpacing / 2);
  const TRunCounts atEnd = HeldUpCounts(run.profile.Profile());
  ASSERT_GT(atEnd.Held, 0u);
  EXPECT_EQ(Counts(), atEnd);

  ASSERT_TRUE(reverse.StepBack());
  EXPECT_EQ(Counts(), Straight(kSteps - 1));

  // Far back, between two thinned copies.
  std::string error;
  ASSERT_TRUE(run.session.StopRules().SetLineRule(2, {"VI01 == 30000", "", ""}, error)) << error;
  run.session.SetBreakpoint(2, true);
  ASSERT_EQ(reverse.ReverseContinue(), TReverseOutcome::Breakpoint);
  const uint64_t far = Position();
  ASSERT_LT(far, kSteps / 2);
  EXPECT_EQ(Counts(), Straight(far));

  // Forward from there, and back again from the new present.
  run.session.SetBreakpoint(2, false);
  ASSERT_EQ(run.session.Run(5000), TRunOutcome::MaxSteps);
  EXPECT_EQ(Counts(), Straight(far + 5000));
  for (int n = 0; n < 3; ++n) ASSERT_TRUE(reverse.StepBack());
  EXPECT_EQ(Counts(), Straight(far + 4997));

  TWatchTarget written;
  TExpressionError parse;
  ASSERT_TRUE(ParseWatchTarget("VI05", written, parse));
  ASSERT_EQ(reverse.GoBackToWriter(written), TReverseOutcome::Watchpoint);
  EXPECT_EQ(Position(), 2u);
  EXPECT_EQ(Counts(), Straight(2));

  ASSERT_EQ(reverse.ReverseContinue(), TReverseOutcome::Start);
  EXPECT_EQ(Counts(), TRunCounts{});
}

// A new memory image keeps the counts (the run goes on from there); a new
// load starts them again. Without the whole run, going back cannot count.
TEST_F(HeldUp, KeepsOrStartsAgainWithTheRunAndIsUnknownWithoutIt) {
  TReverseExecution& reverse = run.session.Reverse();
  ASSERT_EQ(run.session.Run(3000), TRunOutcome::MaxSteps);
  ASSERT_TRUE(run.session.LoadMemoryImageText("0: 1 2 3 4\n", "image").Ok);
  ASSERT_EQ(run.session.Run(10), TRunOutcome::MaxSteps);
  ASSERT_TRUE(reverse.StepBack());
  EXPECT_EQ(Counts(), Straight(3009));  // the loop reads no memory

  ASSERT_TRUE(run.session.Load(path).Ok);
  EXPECT_EQ(Counts(), TRunCounts{});
  ASSERT_EQ(run.session.Run(3000), TRunOutcome::MaxSteps);
  ASSERT_TRUE(reverse.StepBack());
  EXPECT_EQ(Counts(), Straight(2999));

  reverse.SetRunHistory(false);
  ASSERT_TRUE(run.session.Load(path).Ok);
  ASSERT_EQ(run.session.Run(10), TRunOutcome::MaxSteps);
  ASSERT_TRUE(reverse.StepBack());
  EXPECT_EQ(Counts(), std::nullopt);
}

}  // namespace
}  // namespace zarvik
