#include "debugger/timing_recorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "debugger/session.h"
#include "test_support.h"

namespace zarvik {
namespace {

// A session started on the bundled definitions, with a fixed random seed.
struct TSessionOn {
  explicit TSessionOn(TLogSink& log) : session(*machine, log, frontEnd, pool) {
    session.Engine().SeedClock = [] { return 12345u; };
    session.Startup(test::SourcePath("data/instructions.txt"));
  }
  std::unique_ptr<TMachine> machine = std::make_unique<TMachine>();
  TTextPool pool;
  test::TQuietFrontEnd frontEnd;
  TSession session;
};

// The recorder reads the tries from the window's log store; the row tracker
// takes every report from the session. On every bundled example and on a
// step that an error ends, both give the same rows, profile, serials and
// cycle reached. The recorder is run twice: alone, when the session hands
// the tries only to the log, and beside a listener that takes every report.
class Recorder : public ::testing::TestWithParam<bool> {
 protected:
  static constexpr std::size_t kCapacity = 64;

  static void Load(TSession& session, const std::string& source, int index) {
    const std::string path =
        test::TempFolder() + "recorder_" + std::to_string(GetParam()) + "_" + std::to_string(index) + ".zv";
    std::ofstream(path) << source;
    ASSERT_TRUE(session.Load(path));
  }
};

TEST_P(Recorder, GivesTheRowsAndTheProfileOfTheRowTracker) {
  TTextPool storePool;
  TLogStore store(storePool);
  TSessionOn logged(store);
  TTimingRecorder recorder(store, kCapacity);
  logged.session.AddListener(&recorder);
  TExecutionTracker bystander([](TExecutionRow&) {});
  if (GetParam()) logged.session.AddListener(&bystander);

  TNullLog null;
  TSessionOn tracked(null);
  std::vector<TExecutionRow> rows;
  TProfile profile;
  uint64_t stepSerial = 0;
  TExecutionTracker tracker([&](TExecutionRow& row) {
    rows.push_back(row);
    profile.Add(row);
  });
  tracked.session.AddListener(&tracker);

  const std::vector<std::string> sources = test::TimingSources();
  for (std::size_t index = 0; index < sources.size(); ++index) {
    SCOPED_TRACE("source " + std::to_string(index));
    Load(logged.session, sources[index], static_cast<int>(index));
    Load(tracked.session, sources[index], static_cast<int>(index));
    rows.clear();
    profile.Clear();
    stepSerial = tracker.NextSerial();
    for (int step = 0; step < 3000; ++step) {
      // Lines of text between the tries.
      if (step == 10) {
        logged.session.ToggleBreakpoint();
        logged.session.ToggleBreakpoint();
      }
      // Asked for now and then, as the window asks once a frame.
      if (step % 97 == 0) recorder.CatchUp();
      stepSerial = tracker.NextSerial();
      const TStepOutcome a = logged.session.Step();
      const TStepOutcome b = tracked.session.Step();
      ASSERT_EQ(a, b);
      if (a != TStepOutcome::Completed) break;
    }
    // After the end, or the failed step once more.
    stepSerial = tracker.NextSerial();
    ASSERT_EQ(logged.session.Step(), tracked.session.Step());

    ASSERT_GE(rows.size(), 5u);
    // The tracker hands a branch's row on after its delay slot's rows; the
    // history keeps them in the order they started.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const TExecutionRow& a, const TExecutionRow& b) { return a.Serial < b.Serial; });
    const TExecutionHistory& history = recorder.History();
    ASSERT_EQ(history.Size(), std::min(rows.size(), kCapacity));
    for (std::size_t i = 0; i < history.Size(); ++i) {
      const TExecutionRow& x = history.Row(i);
      const TExecutionRow& y = rows[rows.size() - history.Size() + i];
      ASSERT_TRUE(x == y) << "row " << i << ": " << x.Serial << "/" << y.Serial << " line " << x.Line << "/"
                          << y.Line << " depth " << x.Depth << "/" << y.Depth << " first " << x.FirstCycle
                          << "/" << y.FirstCycle << " span " << x.Upper.size() << "/" << y.Upper.size();
    }
    EXPECT_EQ(recorder.StepSerial(), stepSerial);
    int64_t cycleEnd = 0;
    for (const TExecutionRow& row : rows)
      cycleEnd = std::max(cycleEnd, row.FirstCycle + std::max<int64_t>(row.CycleSpan(), 1));
    EXPECT_EQ(recorder.CycleEnd(), cycleEnd);
    EXPECT_EQ(recorder.Profile().TotalCycles(), profile.TotalCycles());
    for (int line = 0; line < kMaxLines; ++line) {
      const TLineProfile& a = recorder.Profile().Line(line);
      const TLineProfile& b = profile.Line(line);
      ASSERT_EQ(std::tie(a.Runs, a.Cycles, a.OperandStalls, a.IssueStalls, a.PWaits, a.QWaits, a.WaitCycles),
                std::tie(b.Runs, b.Cycles, b.OperandStalls, b.IssueStalls, b.PWaits, b.QWaits, b.WaitCycles))
          << "line " << line;
    }
  }
  logged.session.RemoveListener(&recorder);
  logged.session.RemoveListener(&bystander);
}

INSTANTIATE_TEST_SUITE_P(AloneOrBesideAListenerOfEveryReport, Recorder, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return std::string(param.param ? "BesideAListener" : "Alone");
                         });

}  // namespace
}  // namespace zarvik
