// Load time: assembling a generated 1000-line source and filling the code
// view from it, as a load in the window does (fresh text pool and view).
#include <benchmark/benchmark.h>

#include <string>

#include "asm/assembler.h"
#include "bench_support.h"
#include "present/code_view.h"

namespace zarvik::bench {
namespace {

void BM_LoadSourceAndFill(benchmark::State& state) {
  const std::string source = ThousandLineSource();
  auto machine = MakeLoadedMachine("examples/bench_vector_loop.zv");
  int64_t rows = 0;
  for (auto _ : state) {
    TTextPool pool;
    TCodeView code(pool);
    code.InitialRows();
    char message[kMessageSize] = {};
    if (LoadSourceFromText(*machine, source.data(), source.size(), message) != 1) {
      state.SkipWithError(message);
      break;
    }
    code.Fill(*machine);
    rows = code.RowOfLine(*machine, machine->LineCount - 1);
    benchmark::DoNotOptimize(code.Revision());
  }
  state.counters["lines"] = machine->LineCount;
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_LoadSourceAndFill)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zarvik::bench
