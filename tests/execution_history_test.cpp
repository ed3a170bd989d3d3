/*
 * Runs short programs through a real session and checks what the execution tracker makes of the
 * events it hears: a row for each executed line, with a cell for each cycle in both halves, and a
 * profile summed from those rows. The fixture's callback stores a row and adds it to the profile
 * in the same call, so the two can be checked against each other and against the machine's cycle
 * counter. One test hangs a second tracker, which keeps no rows, on the same session and expects
 * equal figures. The bounded row store is tested alone, without a session.
 */
#include "debugger/execution_history.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "debugger/session.h"
#include "test_support.h"

namespace zarvik {
namespace {

// A session recording every execution row and the profile.
class History : public ::testing::Test {
 protected:
  // The members are built before this body runs, so the session and the tracker both exist when
  // they are joined here.
  History() {
    session.Startup(test::SourcePath("data/instructions.txt"));
    session.AddListener(&tracker);
  }
  void Load(const std::string& source) {
    // One file per test: ctest runs the tests of this suite side by side.
    const std::string path =
        test::TempFolder() + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".zv";
    // The temporary stream closes at the end of this statement, so the whole text is on disk
    // before the session reads it.
    std::ofstream(path) << source;
    ASSERT_TRUE(session.Load(path));
  }
  static std::string Kinds(const std::vector<TCell>& cells) {
    std::string out;
    // The cell kind's numeric value picks the letter, so this string has to keep the order of the
    // enumeration.
    for (const TCell& cell : cells) out += "-CoiPQwBE"[static_cast<int>(cell.Kind)];
    return out;
  }

  std::unique_ptr<TMachine> machine = std::make_unique<TMachine>();
  TTextPool pool;
  TNullLog log;
  test::TQuietFrontEnd frontEnd;
  TSession session{*machine, log, frontEnd, pool};
  std::vector<TExecutionRow> rows;
  TProfile profile;
  // The callback writes to rows and profile, so both are declared above the tracker and outlive
  // it.
  TExecutionTracker tracker{[this](const TExecutionRow& row) {
    rows.push_back(row);
    profile.Add(row);
  }};
};

// The first line takes cycle 1, so the second row starts at 2. Its upper half waits three cycles
// for VF01 and completes in the fourth; the lower half is done at once and is padded to the same
// length.
TEST_F(History, OperandStallsAndCompletionsPerCycle) {
  Load(
      "ADDVw VF01, VF00, VF00w NOP\n"
      "ADDV VF02, VF01, VF01 INTADD VI01, VI00, VI00\n"
      "NOP[E] NOP\n");
  session.Step();
  session.Step();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].Line, 1);
  EXPECT_EQ(rows[1].FirstCycle, 2);
  EXPECT_EQ(Kinds(rows[1].Upper), "oooC");
  EXPECT_EQ(Kinds(rows[1].Lower), "C---");
  EXPECT_EQ(profile.Line(1).Cycles, 4u);
  EXPECT_EQ(profile.Line(1).OperandStalls, 3u);
}

TEST_F(History, DelaySlotIsNestedUnderItsBranch) {
  Load("NOP BRA 3\nNOP INTADDW VI01, VI00, 1\nNOP NOP\nNOP[E] NOP\n");
  session.Step();
  ASSERT_EQ(rows.size(), 2u);  // the delay slot closes first, then its branch
  EXPECT_EQ(rows[0].Line, 1);
  EXPECT_EQ(rows[0].Depth, 1);
  EXPECT_EQ(rows[1].Line, 0);
  EXPECT_EQ(rows[1].Depth, 0);
  EXPECT_EQ(Kinds(rows[1].Lower), "B");
  // The slot's cycles may count only once, although its row is nested in the branch's.
  EXPECT_EQ(profile.TotalCycles(), static_cast<uint64_t>(machine->CycleCount));
}

TEST_F(History, IssueCounterWaitsAndWaitBehaviours) {
  Load(
      "NOP DIVQ Q, VF00w, VF00w\n"
      "NOP DIVQ Q, VF00w, VF00w\n"
      "NOP WAITQ\n"
      "NOP[E] NOP\n");
  session.Run();
  // Run stops ahead of the [E] line, which therefore adds no row.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(Kinds(rows[1].Lower), "iiiiiiC");  // throughput 7: held six cycles
  EXPECT_EQ(profile.Line(1).IssueStalls, 6u);
  EXPECT_EQ(Kinds(rows[2].Lower), "wwwwwwC");  // WAITQ lets Q's countdown run out
  EXPECT_EQ(profile.Line(2).WaitCycles, 6u);
}

TEST_F(History, ProfileOfTheStallChainAddsUpToTheCycleCount) {
  std::ifstream file(test::SourcePath("examples/stall_chain.zv"));
  Load(std::string(std::istreambuf_iterator<char>(file), {}));
  session.Run();
  uint64_t cycles = 0, runs = 0;
  for (int line = 0; line < machine->LineCount; ++line) {
    cycles += profile.Line(line).Cycles;
    runs += profile.Line(line).Runs;
    // Own cycles leave out nested rows, so the lines can add up to the machine's counter.
    EXPECT_EQ(profile.Line(line).Cycles, [&] {
      uint64_t sum = 0;
      for (const TExecutionRow& row : rows)
        if (row.Line == line) sum += static_cast<uint64_t>(row.OwnCycles());
      return sum;
    }());
  }
  EXPECT_EQ(cycles, static_cast<uint64_t>(machine->CycleCount));
  EXPECT_EQ(runs, rows.size());
  EXPECT_GT(profile.Line(5).QWaits, 0u);  // MULVq reads Q early
  EXPECT_GT(profile.Line(4).IssueStalls, 0u);
  EXPECT_GT(profile.Line(6).WaitCycles, 0u);
  // The quote in the cell text must come out doubled inside a quoted field: x"y becomes "x""y".
  const std::string csv = profile.Csv([](int, int) { return std::string("x\"y"); });
  EXPECT_EQ(
      csv.substr(0, csv.find('\n')),
      "line,upper,lower,runs,cycles,stall_cycles,operand_stalls,issue_stalls,p_waits,q_waits,wait_cycles");
  EXPECT_NE(csv.find("\"x\"\"y\""), std::string::npos);
}

// Feeds a TProfileTracker from a session's reports.
class TProfileFeed : public TEventListener {
 public:
  explicit TProfileFeed(TProfileTracker& tracker) : tracker_(tracker) {}
  // A step's beginning goes to BeginStep and never to Take; the step is closed by OnStepEnd, which
  // is a call and not an event.
  void OnEvent(const TEvent& event) override {
    if (event.Kind == TEventKind::StepBegin) {
      tracker_.BeginStep();
    } else {
      tracker_.Take(event);
    }
  }
  void OnStepEnd() override { tracker_.EndStep(); }

 private:
  TProfileTracker& tracker_;
};

// The lean profile tracker decides as the row tracker does: on every bundled
// example (stalls of every cause, delay slots, the end of the program) and on
// a step that an error ends, the profiles, the serials and the cycle reached
// are the same.
TEST_F(History, TheProfileTrackerMatchesTheRowsOfTheTracker) {
  TProfile lean;
  TProfileTracker leanTracker(lean);
  TProfileFeed feed(leanTracker);
  session.AddListener(&feed);
  for (const std::string& source : test::TimingSources()) {
    Load(source);
    // The limit is tested before stepping, so a source that never ends gets at most 5000 steps
    // here.
    for (int step = 0; step < 5000 && session.Step() == TStepOutcome::Completed;) ++step;
    session.Step();  // the end line, or the failed step once more
  }
  // The feed is a local and the session outlives it, so it has to be taken off before the test
  // returns.
  session.RemoveListener(&feed);
  ASSERT_GT(rows.size(), 100u);
  // Serials run on from one loaded source to the next, as the collected rows do.
  EXPECT_EQ(leanTracker.NextSerial(), rows.size());
  int64_t cycleEnd = 0;
  for (const TExecutionRow& row : rows)
    cycleEnd = std::max(cycleEnd, row.FirstCycle + std::max<int64_t>(row.CycleSpan(), 1));
  EXPECT_EQ(leanTracker.CycleEnd(), cycleEnd);
  EXPECT_EQ(lean.TotalCycles(), profile.TotalCycles());
  // Going through every possible line also finds cycles that one tracker charged to a line the
  // other left at zero.
  for (int line = 0; line < kMaxLines; ++line) {
    const TLineProfile& a = lean.Line(line);
    const TLineProfile& b = profile.Line(line);
    ASSERT_EQ(std::tie(a.Runs, a.Cycles, a.OperandStalls, a.IssueStalls, a.PWaits, a.QWaits, a.WaitCycles),
              std::tie(b.Runs, b.Cycles, b.OperandStalls, b.IssueStalls, b.PWaits, b.QWaits, b.WaitCycles))
        << "line " << line;
  }
}

// With room for three, rows 0 and 1 go when 3 and 4 arrive; index 0 is then the oldest row kept.
TEST(HistoryStore, KeepsOnlyTheMostRecentRows) {
  TExecutionHistory history(3);
  for (int i = 0; i < 5; ++i) {
    TExecutionRow row;
    row.Line = i;
    history.Add(row);
  }
  ASSERT_EQ(history.Size(), 3u);
  EXPECT_EQ(history.Row(0).Line, 2);
  EXPECT_EQ(history.Row(2).Line, 4);
}

}  // namespace
}  // namespace zarvik
