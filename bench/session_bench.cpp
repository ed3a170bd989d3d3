// The session's step command as the runner drives it (a front end without
// views), once with a log that drops every line and once with the window's
// log store; and the window's run without painting. Each iteration builds,
// starts and loads a fresh session (not timed) and steps or runs the program
// to its end.
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "debugger/timing_recorder.h"

namespace zarvik::bench {
namespace {

void SessionStep(benchmark::State& state, TLogKind kind) {
  const TProgram& program = kPrograms[state.range(0)];
  state.SetLabel(program.Name);
  int64_t cycles = 0;
  int64_t steps = 0;
  int64_t logLines = 0;
  int32_t programCycles = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto rig = std::make_unique<TSessionRig>(program.Path, kind);
    const uint64_t stepsBefore = rig->Session().StepsTaken();
    const std::size_t linesBefore = rig->Store().Count();
    state.ResumeTiming();
    rig->StepToEnd();
    state.PauseTiming();
    programCycles = rig->Machine().CycleCount;
    cycles += programCycles;
    steps += static_cast<int64_t>(rig->Session().StepsTaken() - stepsBefore);
    logLines += static_cast<int64_t>(rig->Store().Count() - linesBefore);
    rig.reset();
    state.ResumeTiming();
  }
  state.counters["cycles_per_second"] =
      benchmark::Counter(static_cast<double>(cycles), benchmark::Counter::kIsRate);
  state.counters["cycles"] = programCycles;
  state.counters["steps"] = static_cast<double>(steps) / static_cast<double>(state.iterations());
  if (kind == TLogKind::Store) {
    state.counters["log_lines_per_cycle"] = static_cast<double>(logLines) / static_cast<double>(cycles);
  }
}

void BM_SessionStepNullLog(benchmark::State& state) { SessionStep(state, TLogKind::Null); }
void BM_SessionStepLogStore(benchmark::State& state) { SessionStep(state, TLogKind::Store); }

BENCHMARK(BM_SessionStepNullLog)->DenseRange(0, kProgramCount - 1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SessionStepLogStore)->DenseRange(0, kProgramCount - 1)->Unit(benchmark::kMicrosecond);

// A front end that has views but paints nothing: the session keeps the step
// history and marks the views stale, as for the window.
class TUnpaintedViews : public TSilentFrontEnd {
 public:
  TChanges Follows() const override { return kStepChanges; }
  bool KeepsStepHistory() const override { return true; }
};

// What the window's run does for a step apart from painting: the log store
// with the tries' timing, the step history and the timeline's recorder with
// its profile, worked off as at a frame at the end.
void BM_SessionStepWindowWork(benchmark::State& state) {
  const TProgram& program = kPrograms[state.range(0)];
  state.SetLabel(program.Name);
  int64_t cycles = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto machine = MakeLoadedMachine(program.Path);
    TTextPool pool;
    TLogStore log(pool);
    TUnpaintedViews views;
    TSession session(*machine, log, views, pool);
    session.Reverse().SetRunHistory(true);
    TTimingRecorder recorder(log);
    session.AddListener(&recorder);
    session.Startup(SourcePath("data/instructions.txt"));
    if (!session.Load(SourcePath(program.Path))) state.SkipWithError("the program does not load");
    state.ResumeTiming();
    session.Run();
    recorder.CatchUp();
    state.PauseTiming();
    cycles += machine->CycleCount;
    session.RemoveListener(&recorder);
    state.ResumeTiming();
  }
  state.counters["cycles_per_second"] =
      benchmark::Counter(static_cast<double>(cycles), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SessionStepWindowWork)->DenseRange(0, kProgramCount - 1)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zarvik::bench
