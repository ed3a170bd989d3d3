/*
 * Builds the machines and sessions that the benchmarks measure, and generates a large source for
 * load tests. A machine gets its instruction definitions and a reset before a program is assembled
 * into it; the session rig starts from the same bare machine but loads through its session. A
 * failure in setup or stepping ends the process with status 1, so callers have no error to handle.
 */
#include "bench_support.h"

#include <cstdio>
#include <cstdlib>

#include "asm/assembler.h"
#include "core/defs.h"
#include "core/engine_context.h"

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

// Members are built in declaration order, so session_ comes last and the sink, front end and pool
// it is given already exist.
TSessionRig::TSessionRig(const std::string& relativePath, TLogKind kind)
    : machine_(MakeMachine()),
      store_(pool_),
      devNull_(std::fopen("/dev/null", "w")),
      stream_(devNull_.get(), pool_),
      session_(*machine_, Sink(kind), frontEnd_, pool_) {
  if (devNull_ == nullptr) Fail("cannot open /dev/null");
  session_.Engine().SeedClock = FixedSeed;
  session_.Startup(SourcePath("data/instructions.txt"));
  if (!session_.Load(SourcePath(relativePath)))
    Fail(relativePath + " does not load: " + session_.LoadMessage());
}

TLogSink& TSessionRig::Sink(TLogKind kind) {
  switch (kind) {
    case TLogKind::Store: return store_;
    case TLogKind::Stream: return stream_;
    case TLogKind::Null: break;
  }
  return null_;
}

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
    // Labels fall at i = 0, 24, up to 936, giving L0 to L39, so a branch target taken modulo 40
    // always exists: i = 958 gives 39 + 7, which wraps to L6.
    if (i % 24 == 0) {
      source += "L" + std::to_string(label++) + ":\n";
    }
    // 7, 11 and 13 share no factor with 32, so each operand passes through all 32 numbers before
    // repeating.
    const int a = (i * 7 + 1) % 32;
    const int b = (i * 11 + 2) % 32;
    const int c = (i * 13 + 3) % 32;
    std::snprintf(upper, sizeof upper, kUpper[i % 8], a, b, c);
    if (i % 24 == 22) {
      std::snprintf(lower, sizeof lower, "BRGTZ VI%02d, L%d", a % 16, (i / 24 + 7) % 40);
    } else if (i % 24 == 23) {
      std::snprintf(lower, sizeof lower, "NOP");
    } else {
      // Adding i / 8 shifts the pairing every eight lines: upper form 0 meets lower form 0 at i =
      // 0 and form 1 at i = 8.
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

void TSessionRig::StepToEnd(int64_t cycleLimit) {
  // The limit is tested between steps against the machine's total count, so a three-cycle step
  // begun at 99 of 100 ends at 102.
  while (!AtEnd(*machine_) && (cycleLimit == 0 || machine_->CycleCount < cycleLimit)) {
    if (session_.Step() != TStepOutcome::Completed) Fail("step failed: " + session_.LastError());
  }
}

}  // namespace zarvik::bench
