// The report stream: the route the session chooses, the causes the engine
// names, and the consumers that read the same events and agree.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "debugger/execution_history.h"
#include "debugger/session.h"
#include "debugger/timing_recorder.h"
#include "debugger/trace_writer.h"
#include "test_support.h"

namespace zarvik {
namespace {

class TEventLog : public TEventListener {
 public:
  void OnEvent(const TEvent& event) override { Events.push_back(event); }
  void OnProgramReset() override { ++Resets; }
  std::vector<TEvent> Events;
  int Resets = 0;
};

// A store whose writing can be switched on and off while the session lives.
class TSwitchableStore : public TLogStore {
 public:
  using TLogStore::TLogStore;
  bool Enabled() const override { return On; }
  bool On = false;
};

// A listener that reads the log's store and hears only steps and ends.
class TStepsOnly : public TEventLog {
 public:
  bool TakesTries() const override { return false; }
};

// The route is chosen again as listeners come and go and as the log is
// switched on and off (seen at the next command); the log alone is called
// by the engine itself.
TEST(ReportRoute, FollowsTheListenersAndTheLog) {
  auto machine = std::make_unique<TMachine>();
  TTextPool pool;
  TSwitchableStore log{pool};
  test::TQuietFrontEnd frontEnd;
  TSession session(*machine, log, frontEnd, pool);
  session.Startup(test::SourcePath("data/instructions.txt"));
  ASSERT_TRUE(session.Load(test::SourcePath("examples/vector_loop.zv")));
  TStepsOnly steps;
  TEventLog every;
  const auto route = [&session] {
    session.Step();
    return session.Route();
  };
  EXPECT_EQ(route(), TReportRoute::None);
  log.On = true;
  EXPECT_EQ(route(), TReportRoute::Direct);
  session.AddListener(&steps);
  EXPECT_EQ(session.Route(), TReportRoute::Everyone);
  session.Step();
  EXPECT_EQ(steps.Events.size(), 1u);  // told of the step's beginning only
  session.RemoveListener(&steps);
  EXPECT_EQ(session.Route(), TReportRoute::Direct);
  log.On = false;
  EXPECT_EQ(route(), TReportRoute::None);
  // A listener that offers no function of its own is called through the
  // session, alone or not.
  session.AddListener(&every);
  EXPECT_EQ(session.Route(), TReportRoute::Everyone);
  log.On = true;
  EXPECT_EQ(route(), TReportRoute::Everyone);
  session.RemoveListener(&every);
  log.On = false;
  session.AddListener(&steps);
  EXPECT_EQ(route(), TReportRoute::Everyone);  // it still hears the steps
  session.RemoveListener(&steps);
}

class EventStream : public ::testing::Test {
 protected:
  EventStream() {
    session.Engine().SeedClock = [] { return 12345u; };
    session.Startup(test::SourcePath("data/instructions.txt"));
    session.AddListener(&events);
  }
  std::string Write(const std::string& source) {
    // One file per test: ctest runs the tests of this suite side by side.
    const std::string path =
        ::testing::TempDir() + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".zv";
    std::ofstream(path) << source;
    return path;
  }
  // "cause@cycle" of the tries of one half of `line`, in order.
  std::string Causes(int line, int unit) const {
    std::string out;
    for (const TEvent& e : events.Events) {
      if (e.Kind != TEventKind::Try || e.Line != line || e.Unit != unit) continue;
      if (!out.empty()) out += ' ';
      out += CauseName(e.Cause);
      out += '@';
      out += std::to_string(e.Cycle);
    }
    return out;
  }

  std::unique_ptr<TMachine> machine = std::make_unique<TMachine>();
  TTextPool pool;
  TNullLog log;
  test::TQuietFrontEnd frontEnd;
  TSession session{*machine, log, frontEnd, pool};
  TEventLog events;
};

// The engine tells an issue-gate hold from an operand stall, and the cycles
// a wait lets pass are events of their own.
TEST_F(EventStream, TheEngineNamesEachCause) {
  ASSERT_TRUE(
      session.Load(Write("NOP DIVQ Q, VF00w, VF00w\n"
                         "NOP DIVQ Q, VF00w, VF00w\n"
                         "NOP WAITQ\n"
                         "ADDVw VF01, VF00, VF00w NOP\n"
                         "ADDV VF02, VF01, VF01 NOP\n"
                         "NOP[E] NOP\n")));
  session.Run();
  session.Step();  // the end line
  EXPECT_EQ(Causes(0, kReportLower), "ready@1");
  EXPECT_EQ(Causes(1, kReportLower),
            "issue counter@2 issue counter@3 issue counter@4 issue counter@5 issue counter@6 "
            "issue counter@7 ready@8");
  EXPECT_EQ(Causes(2, kReportLower), "wait@9 wait@10 wait@11 wait@12 wait@13 wait@14 ready@15");
  EXPECT_EQ(Causes(4, kReportUpper), "operand 2@17 operand 2@18 operand 2@19 ready@20");
  const TEvent& end = events.Events.back();
  EXPECT_EQ(end.Kind, TEventKind::EndOfProgram);
  EXPECT_EQ(end.Line, 5);
  int steps = 0, completions = 0;
  for (const TEvent& e : events.Events) {
    steps += e.Kind == TEventKind::StepBegin;
    completions += e.Kind == TEventKind::Completion;
  }
  EXPECT_EQ(steps, 6);  // five lines and the end
  EXPECT_EQ(completions, 5);
}

TEST_F(EventStream, DelaySlotsAreEventsOfTheirOwn) {
  ASSERT_TRUE(session.Load(Write("NOP BRA 3\nNOP INTADDW VI01, VI00, 1\nNOP NOP\nNOP[E] NOP\n")));
  session.Step();
  std::vector<TEventKind> kinds;
  for (const TEvent& e : events.Events) kinds.push_back(e.Kind);
  using K = TEventKind;
  EXPECT_EQ(kinds, (std::vector<K>{K::StepBegin, K::Try, K::DelaySlotEntry, K::Try, K::Try, K::Completion,
                                   K::DelaySlotExit}));
  EXPECT_EQ(EventJson(events.Events[2]),
            "{\"cycle\":1,\"line\":0,\"unit\":\"lower\",\"kind\":\"delay slot entry\"}");
}

// A reload that fails leaves no program: every listener hears of it.
TEST_F(EventStream, ARestartThatFailsTellsTheListeners) {
  const std::string path = Write("NOP NOP\nNOP[E] NOP\n");
  ASSERT_TRUE(session.Load(path));
  const int resets = events.Resets;
  std::ofstream(path) << "NOT AN INSTRUCTION\n";
  session.Restart();
  EXPECT_FALSE(session.ProgramLoaded());
  EXPECT_EQ(events.Resets, resets + 1);
}

test::TShellResult RunCli(const std::string& arguments) {
  return test::RunShell(std::string(ZARVIK_CLI) + " " + arguments + " </dev/null");
}

// The runner's --profile and the window's Profile tab (the timing recorder
// reading the log store) give the same table for the same run.
TEST(ProfileAgreement, TheRunnersProfileIsTheProfileTabs) {
  const std::vector<std::string> sources = test::TimingSources();
  for (std::size_t index = 0; index < sources.size(); ++index) {
    SCOPED_TRACE("source " + std::to_string(index));
    const std::string path = ::testing::TempDir() + "profile_agreement_" + std::to_string(index) + ".zv";
    std::ofstream(path) << sources[index];

    auto machine = std::make_unique<TMachine>();
    TTextPool pool;
    TLogStore store(pool);
    test::TQuietFrontEnd frontEnd;
    TSession session(*machine, store, frontEnd, pool);
    session.Startup(test::SourcePath("data/instructions.txt"));
    TTimingRecorder recorder(store);
    session.AddListener(&recorder);
    ASSERT_TRUE(session.Load(path));
    session.Run(1000000);
    const std::string tab = recorder.Profile().Csv([&session](int line, int unit) {
      TCodeView& code = session.Code();
      return code.Cell(TCodeView::kColumnUpper + unit, code.RowOfLine(session.Machine(), line));
    });

    const test::TShellResult runner = RunCli("run --profile - " + path);
    ASSERT_TRUE(runner.Status == 0 || runner.Status == 3);  // one source ends in an error
    EXPECT_EQ(runner.Out, tab);
  }
}

// The whole-story trace of a run sums to its profile: the cycles each line's
// waits let pass, its runs and the cycles the end was met in.
TEST(EventTrace, SumsToTheProfile) {
  const std::string path = test::SourcePath("examples/stall_chain.zv");
  const std::string trace = ::testing::TempDir() + "event_trace.jsonl";
  const test::TShellResult runner = RunCli("run --profile - --trace " + trace + " " + path);
  ASSERT_EQ(runner.Status, 0);
  std::map<int, uint64_t> waits, holds, completions;
  std::ifstream lines(trace);
  uint64_t count = 0;
  for (std::string text; std::getline(lines, text); ++count) {
    const auto event = nlohmann::json::parse(text);
    const std::string kind = event["kind"];
    if (kind == "completion") ++completions[event["line"].get<int>() - 1];
    if (kind != "try") continue;
    if (event["cause"] == "wait") ++waits[event["line"]];
    if (event["cause"] == "issue counter") {
      EXPECT_EQ(event["status"], 1);
      ++holds[event["line"]];
    }
  }
  ASSERT_GT(count, 0u);
  std::istringstream csv(runner.Out);
  std::string row;
  std::getline(csv, row);  // the header
  uint64_t waitTotal = 0;
  for (; std::getline(csv, row);) {
    // line,"upper","lower",runs,cycles,stall_cycles,operand,issue,p,q,wait
    std::vector<std::string> fields;
    std::string field;
    bool quoted = false;
    for (char c : row) {
      if (c == '"') quoted = !quoted;
      if (c == ',' && !quoted) {
        fields.push_back(field);
        field.clear();
      } else {
        field += c;
      }
    }
    fields.push_back(field);
    ASSERT_EQ(fields.size(), 11u) << row;
    const int line = std::stoi(fields[0]);
    EXPECT_EQ(std::stoull(fields[10]), waits[line]) << row;
    EXPECT_EQ(std::stoull(fields[7]), holds[line]) << row;
    waitTotal += waits[line];
  }
  EXPECT_EQ(waitTotal, 500u);
}

// The log store within its budget: the oldest block goes, the first line
// says how many lines went, and a release keeps only the lines of text.
TEST(LogStoreBudget, DropsTheOldestLinesAndReleasesTheTries) {
  TTextPool pool;
  TLogStore log(pool);
  log.SetBudget(0);  // the least: two blocks
  ASSERT_EQ(log.Budget(), TLogStore::kMinimumBudget);
  const uint32_t text = pool.Intern("NOP");
  log.AppendLog("first");
  constexpr std::size_t kTries = 2 * TLogStore::kBlockRecords;  // two blocks of tries and one more
  for (std::size_t i = 0; i < kTries; ++i) log.AppendTry(static_cast<int32_t>(i % 7), 0, text, 0);
  // The first block: "first" and the tries after it, two lines each.
  constexpr std::size_t kDropped = 1 + 2 * (TLogStore::kBlockRecords - 1);
  EXPECT_EQ(log.DroppedLines(), kDropped);
  EXPECT_EQ(log.Count(), 1 + 2 * kTries + 1 - kDropped);
  EXPECT_EQ(log.Line(0), std::to_string(kDropped) + " earlier lines were dropped");
  // The held lines go on in pairs; a try is held whole, so they begin with
  // its "Executing" line.
  EXPECT_EQ(log.Line(2), log.Line(4));
  EXPECT_EQ(log.Line(log.Count() - 1), "Result: success");
  EXPECT_LE(log.MemoryBytes(), TLogStore::kMinimumBudget + 4096);

  log.AppendLog("second");
  log.ReleaseEarlierRun();
  log.AppendLog("third");
  // "first" was in the dropped block; the tries are released.
  EXPECT_EQ(log.Count(), 3u);
  EXPECT_EQ(log.Line(1), "second");
  EXPECT_EQ(log.Line(2), "third");
  EXPECT_LT(log.MemoryBytes(), TLogStore::kBlockBytes + 4096);
  EXPECT_EQ(log.Begin(), log.End() - 1);

  // The kept lines are older than any held record: the next drop takes them.
  const uint64_t dropped = log.DroppedLines();
  for (std::size_t i = 0; i < kTries; ++i) log.AppendTry(1, 0, text, 0);
  EXPECT_GT(log.DroppedLines(), dropped + 2);  // "second", "third" and the oldest tries
  EXPECT_EQ(log.Count(), 1 + 2 * static_cast<std::size_t>(log.End() - log.Begin()));
  EXPECT_EQ(log.Line(0), std::to_string(log.DroppedLines()) + " earlier lines were dropped");
  EXPECT_NE(log.Line(2).find("success"), std::string::npos);

  log.Clear();
  EXPECT_EQ(log.Count(), 0u);
  EXPECT_EQ(log.DroppedLines(), 0u);
}

// The Profile tab's figures stay exact however much of the log its budget
// drops: the recorder, listening after the log, reads every record before
// it goes.
TEST(LogStoreBudget, TheProfileCountsWhatTheLogDrops) {
  const std::string path = test::SourcePath("examples/bench_vector_loop_long.zv");
  auto machine = std::make_unique<TMachine>();
  TTextPool pool;
  TLogStore store(pool);
  store.SetBudget(0);
  test::TQuietFrontEnd frontEnd;
  TSession session(*machine, store, frontEnd, pool);
  session.Startup(test::SourcePath("data/instructions.txt"));
  TTimingRecorder recorder(store);
  session.AddListener(&recorder);
  ASSERT_TRUE(session.Load(path));

  auto other = std::make_unique<TMachine>();
  TTextPool otherPool;
  TNullLog null;
  TSession counted(*other, null, frontEnd, otherPool);
  counted.Startup(test::SourcePath("data/instructions.txt"));
  TProfileListener profile;
  counted.AddListener(&profile);
  ASSERT_TRUE(counted.Load(path));

  session.Run(200000);
  counted.Run(200000);
  ASSERT_GT(store.DroppedLines(), 2 * TLogStore::kBlockRecords);
  const auto text = [](int, int) { return std::string(); };
  EXPECT_EQ(recorder.Profile().Csv(text), profile.Profile().Csv(text));
  EXPECT_GT(recorder.Profile().TotalCycles(), 0u);
}

}  // namespace
}  // namespace zarvik
