// A session's run command on the long vector loop for STEPS steps, for
// callgrind: scripts/bench.sh counts the host instructions of two run
// lengths and divides their difference by the difference of the cycles, so
// that start-up and load cancel. MODE is what the session keeps:
//   quiet    a session without views and no log, as the runner has
//   history  the same with the whole run's history (the adapter's)
//   store    the window's log store (TLogStore)
// Prints "cycles N".
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench_support.h"

int main(int argc, char** argv) {
  using namespace zarvik::bench;
  if (argc != 3) {
    std::fprintf(stderr, "usage: zarvik_run_cost quiet|history|store STEPS\n");
    return 2;
  }
  const bool store = std::strcmp(argv[1], "store") == 0;
  const bool history = std::strcmp(argv[1], "history") == 0;
  if (!store && !history && std::strcmp(argv[1], "quiet") != 0) {
    std::fprintf(stderr, "unknown mode %s\n", argv[1]);
    return 2;
  }
  const uint64_t steps = std::strtoull(argv[2], nullptr, 10);
  TSessionRig rig("examples/bench_vector_loop_long.zv", store ? TLogKind::Store : TLogKind::Null);
  rig.Session().Reverse().SetRunHistory(history);
  rig.Session().Run(steps);
  std::printf("cycles %d\n", rig.Machine().CycleCount);
  return 0;
}
