#include "bench_support.h"

#include <cstdio>
#include <cstdlib>

#include "asm/assembler.h"
#include "core/defs.h"

namespace zarvik::bench {

std::string SourcePath(const std::string& relative) {
  return std::string(ZARVIK_SOURCE_DIR) + "/" + relative;
}

namespace {
uint32_t FixedSeed() { return 12345u; }

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "bench: %s\n", what.c_str());
  std::exit(1);
}

std::unique_ptr<TMachine> MakeMachine() {
  auto machine = std::make_unique<TMachine>();
  if (LoadInstrDefs(machine->InstrDefs, SourcePath("data/instructions.txt").c_str()) != 1) {
    Fail("cannot read data/instructions.txt");
  }
  ResetMachine(*machine);
  machine->SeedClock = FixedSeed;
  return machine;
}
}  // namespace

std::unique_ptr<TMachine> MakeLoadedMachine(const std::string& relativePath) {
  auto machine = MakeMachine();
  char message[kMessageSize] = {};
  if (LoadSource(*machine, SourcePath(relativePath).c_str(), message) != 1) {
    Fail(relativePath + " does not load: " + message);
  }
  return machine;
}

TSessionRig::TSessionRig(const std::string& relativePath, TLogKind kind)
    : machine_(MakeMachine()),
      store_(pool_),
      session_(*machine_,
               kind == TLogKind::Store ? static_cast<TLogSink&>(store_) : static_cast<TLogSink&>(null_),
               frontEnd_, pool_) {
  session_.Startup(SourcePath("data/instructions.txt"));
  if (!session_.Load(SourcePath(relativePath)))
    Fail(relativePath + " does not load: " + session_.LoadMessage());
}

void TSessionRig::StepToEnd(int64_t cycleLimit) {
  while (!AtEnd(*machine_) && (cycleLimit == 0 || machine_->CycleCount < cycleLimit)) {
    if (session_.Step() != TStepOutcome::Completed) Fail("step failed: " + session_.LastError());
  }
}

}  // namespace zarvik::bench
