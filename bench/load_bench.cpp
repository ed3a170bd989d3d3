// Load time: assembling a generated 1000-line source and filling the code
// view from it, as a load in the window does (fresh text pool and view).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "asm/assembler.h"
#include "bench_support.h"
#include "ui/code_view.h"

namespace zarvik::bench {
namespace {

// 1000 source lines: 40 labels and 960 instruction lines of many forms, each
// with its own registers, the last one the end marker. They fill the code
// view's 1000 body rows.
std::string ThousandLineSource() {
  static const char* const kUpper[] = {
      "ADDV.xyz VF%02d, VF%02d, VF%02d",   "MADDVA ACC, VF%02d, VF%02d",
      "ADDVx.xyz VF%02d, VF%02d, VF%02dx", "MULVq VF%02d, VF%02d, Q",
      "SUBV.w VF%02d, VF%02d, VF%02d",     "CLIPw VF%02dxyz, VF%02dw",
      "MAXVi VF%02d, VF%02d, I",           "NOP",
  };
  static const char* const kLower[] = {
      "INTADD VI%02d, VI%02d, VI%02d", "INTADDW VI%02d, VI%02d, %d",
      "LOADVD VF%02d, (--VI%02d)",     "STOREVP VF%02d, (VI%02d++)",
      "DIVQ Q, VF%02dx, VF%02dy",      "SQRTP P, VF%02dz",
      "CLTANY VI%02d, 0x%02X",         "SETI %d.25",
  };
  std::string source;
  char upper[64];
  char lower[64];
  char line[160];
  int label = 0;
  for (int i = 0; i < 959; ++i) {
    if (i % 24 == 0) {
      source += "L" + std::to_string(label++) + ":\n";
    }
    const int a = (i * 7 + 1) % 32;
    const int b = (i * 11 + 2) % 32;
    const int c = (i * 13 + 3) % 32;
    std::snprintf(upper, sizeof upper, kUpper[i % 8], a, b, c);
    if (i % 24 == 22) {
      std::snprintf(lower, sizeof lower, "BRGTZ VI%02d, L%d", a % 16, (i / 24 + 7) % 40);
    } else if (i % 24 == 23) {
      std::snprintf(lower, sizeof lower, "NOP");
    } else {
      const int lowerForm = (i / 8 + i) % 8;
      std::snprintf(lower, sizeof lower, kLower[lowerForm], lowerForm < 2 ? a % 16 : a, b % 16,
                    lowerForm == 1 ? i : c % 16);
    }
    std::snprintf(line, sizeof line, "        %-34s %s   ; line %d\n", upper, lower, i);
    source += line;
  }
  source += "        NOP[E]                       NOP\n";
  return source;
}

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
