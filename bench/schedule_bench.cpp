// The scheduler on a 1000-line straight-line program: the probe of every
// line's effects, the list schedule of one block of 999 lines and the runs
// that prove it (target: under one second).
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "bench_support.h"
#include "tuning/scheduler.h"

namespace zarvik::bench {
namespace {

// 999 lines of vector arithmetic, integer adds, divides and memory words
// over a few registers, then the end marker: one block.
std::string StraightLineSource() {
  std::mt19937 random(1000);
  auto pick = [&random](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  auto vf = [&] { return "VF0" + std::to_string(pick(1, 8)); };
  std::string text;
  for (int r = 1; r <= 8; ++r) text += "  ADDVw VF0" + std::to_string(r) + ", VF00, VF00w  NOP\n";
  for (int line = 8; line < 999; ++line) {
    std::string upper;
    switch (pick(0, 3)) {
      case 0: upper = "ADDV " + vf() + ", " + vf() + ", " + vf(); break;
      case 1: upper = "MINV " + vf() + ", " + vf() + ", " + vf(); break;
      case 2: upper = "MAXV " + vf() + ", " + vf() + ", " + vf(); break;
      default: upper = "NOP"; break;
    }
    std::string lower;
    switch (pick(0, 4)) {
      case 0: lower = "INTADDW VI0" + std::to_string(pick(1, 5)) + ", VI00, 3"; break;
      case 1: lower = "DIVQ Q, " + vf() + "x, VF00w"; break;
      case 2: lower = "STOREVO " + vf() + ", " + std::to_string(pick(0, 9)) + "(VI00)"; break;
      case 3: lower = "LOADVO " + vf() + ", " + std::to_string(pick(0, 9)) + "(VI00)"; break;
      default: lower = "NOP"; break;
    }
    text += "  " + upper + "  " + lower + "\n";
  }
  text += "  NOP[E]  NOP\n";
  return text;
}

void BM_ScheduleThousandLines(benchmark::State& state) {
  const std::unique_ptr<TMachine> machine = MakeLoadedMachine("examples/vector_loop.zv");
  const std::string source = StraightLineSource();
  TScheduleResult result;
  for (auto _ : state) {
    result = ScheduleSource(source, machine->InstrDefs);
    benchmark::DoNotOptimize(result);
  }
  if (!result.Problem.empty()) state.SkipWithError(result.Problem.c_str());
  state.counters["cycles_before"] = static_cast<double>(result.CyclesBefore);
  state.counters["cycles_after"] = static_cast<double>(result.CyclesAfter);
  state.counters["lines_moved"] = static_cast<double>(result.Moved.size());
}
BENCHMARK(BM_ScheduleThousandLines)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zarvik::bench
