// The whole run's history on the long loop: a forward run of about ten
// million cycles with the history kept and without, a reverse-continue back
// across all of it, a step back with "Held up" counted again, and the
// copies' memory after runs of growing length.
#include <benchmark/benchmark.h>

#include "bench_support.h"

namespace zarvik::bench {
namespace {

constexpr const char* kLongLoop = "examples/bench_vector_loop_long.zv";
// Three steps are four cycles on the long loop: 7.5M steps are 10M cycles.
constexpr uint64_t kTenMillionCycles = 7500000;

void ForwardRun(benchmark::State& state) {
  const bool keep = state.range(0) != 0;
  const uint64_t steps = static_cast<uint64_t>(state.range(1));
  int64_t taken = 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto rig = std::make_unique<TSessionRig>(kLongLoop, TLogKind::Null);
    rig->Session().Reverse().SetRunHistory(keep);
    const uint64_t before = rig->Session().StepsTaken();
    state.ResumeTiming();
    rig->Session().Run(steps);
    state.PauseTiming();
    taken += static_cast<int64_t>(rig->Session().StepsTaken() - before);
    bytes = rig->Session().Reverse().RunHistory().MemoryBytes();
    rig.reset();
    state.ResumeTiming();
  }
  state.counters["steps_per_second"] =
      benchmark::Counter(static_cast<double>(taken), benchmark::Counter::kIsRate);
  state.counters["history_MiB"] = static_cast<double>(bytes) / (1 << 20);
}
BENCHMARK(ForwardRun)
    ->ArgNames({"history", "steps"})
    ->Args({0, kTenMillionCycles})
    ->Args({1, kTenMillionCycles})
    ->Args({1, 10 * kTenMillionCycles})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// A breakpoint on the first line, which the run never meets again: the
// search goes through every step back to the start.
void ReverseContinue(benchmark::State& state) {
  int32_t cycles = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto rig = std::make_unique<TSessionRig>(kLongLoop, TLogKind::Null);
    rig->Session().Reverse().SetRunHistory(true);
    rig->Session().Run(kTenMillionCycles);
    cycles = rig->Machine().CycleCount;
    rig->Session().SetBreakpoint(0, true);
    state.ResumeTiming();
    const TReverseOutcome outcome = rig->Session().Reverse().ReverseContinue();
    state.PauseTiming();
    if (outcome != TReverseOutcome::Breakpoint || rig->Machine().CycleCount != 0)
      state.SkipWithError("not at the start");
    rig.reset();
    state.ResumeTiming();
  }
  state.counters["cycles_searched"] = cycles;
}
BENCHMARK(ReverseContinue)->Unit(benchmark::kMillisecond)->Iterations(3);

// A step back at the end of the run with the held-up counts followed: they
// come from the nearest copy and the few steps after it, run again with the
// profile, whatever the run's length.
void StepBackCountingHeldUp(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto rig = std::make_unique<TSessionRig>(kLongLoop, TLogKind::Null);
    TReverseExecution& reverse = rig->Session().Reverse();
    reverse.SetRunHistory(true);
    reverse.CountHeldUpWith([] { return TRunCounts{}; });
    rig->Session().Run(kTenMillionCycles);
    state.ResumeTiming();
    const bool back = reverse.StepBack();
    state.PauseTiming();
    if (!back || !reverse.HeldUp() || reverse.HeldUp()->Total == 0) state.SkipWithError("not counted");
    rig.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(StepBackCountingHeldUp)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace zarvik::bench
