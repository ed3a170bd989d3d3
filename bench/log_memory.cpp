// Memory of the window's debug log: runs a session with a TLogStore for at
// least CYCLES cycles (default one million) of the long vector loop and prints
// the log store's and the text pool's sizes as "key value" lines.
#include <cstdio>
#include <cstdlib>

#include "bench_support.h"

int main(int argc, char** argv) {
  using namespace zarvik::bench;
  const int64_t cycles = argc > 1 ? std::atoll(argv[1]) : 1000000;
  TSessionRig rig("examples/bench_vector_loop_long.zv", TLogKind::Store);
  rig.StepToEnd(cycles);
  const zarvik::TLogStore& store = rig.Store();
  const double lines = static_cast<double>(store.Count());
  std::printf("cycles %d\n", rig.Machine().CycleCount);
  std::printf("log_lines %zu\n", store.Count());
  std::printf("log_memory_bytes %zu\n", store.MemoryBytes());
  std::printf("bytes_per_line %.2f\n", static_cast<double>(store.MemoryBytes()) / lines);
  std::printf("pool_texts %zu\n", rig.Pool().Size());
  std::printf("pool_memory_bytes %zu\n", rig.Pool().MemoryBytes());
  std::printf("bytes_per_line_with_pool %.2f\n",
              static_cast<double>(store.MemoryBytes() + rig.Pool().MemoryBytes()) / lines);
  return 0;
}
