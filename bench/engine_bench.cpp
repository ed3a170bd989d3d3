// The bare engine: StepLine in a loop on a loaded machine, no report callback.
// Each iteration runs the whole program from a pristine copy of the loaded
// machine (the copy is not timed).
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "engine/engine.h"

namespace zarvik::bench {
namespace {

void BM_EngineStepLine(benchmark::State& state) {
  const TProgram& program = kPrograms[state.range(0)];
  state.SetLabel(program.Name);
  const auto pristine = MakeLoadedMachine(program.Path);
  auto machine = std::make_unique<TMachine>();
  TEngineContext engine;
  int64_t cycles = 0;
  int64_t lines = 0;
  for (auto _ : state) {
    state.PauseTiming();
    *machine = *pristine;
    state.ResumeTiming();
    while (!AtEnd(*machine)) {
      StepLine(*machine, engine);
      ++lines;
    }
    cycles += machine->CycleCount;
    benchmark::DoNotOptimize(machine->Regs[kSlotAcc].X);
  }
  state.counters["cycles_per_second"] =
      benchmark::Counter(static_cast<double>(cycles), benchmark::Counter::kIsRate);
  state.counters["cycles"] = static_cast<double>(machine->CycleCount);
  state.counters["steps"] = static_cast<double>(lines) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_EngineStepLine)->DenseRange(0, kProgramCount - 1)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zarvik::bench
