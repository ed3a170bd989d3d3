// Fuzz target: a whole run. The input is a definitions file and a program
// source separated by the first "\n%%\n" (without it, all of the input is the
// source and the bundled definitions are used). Both are loaded as the
// window loads them, the code view's instruction texts are built, and the
// program is stepped through the session, as the step command does, for a
// bounded time.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "asm/assembler.h"
#include "debugger/session.h"
#include "fuzz_checks.h"
#include "present/code_view.h"
#include "present/debug_log.h"
#include "present/text_pool.h"

namespace {

constexpr std::string_view kSeparator = "\n%%\n";
constexpr int kMaxSteps = 200;
constexpr int32_t kMaxCycles = 100000;
// A throughput is how many cycles a repeated instruction waits, and one step
// cannot be cut short: a definitions file with a throughput of 2^31 makes a
// single step last 2^31 cycles. That is a slow program, not a fault, so the
// run is bounded here: throughputs above this limit are lowered to it (the
// bundled file's highest is 54).
constexpr int32_t kMaxThroughput = 64;

// A front end with views that show nothing: the step then also writes the
// code view's cycle cells and the instruction status.
class TQuietFrontEnd : public zarvik::TFrontEnd {
 public:
  void ShowMessage(const std::string&) override {}
  void ShowError(const std::string&) override {}
  zarvik::TChanges Follows() const override { return zarvik::kStepChanges; }
  bool KeepsStepHistory() const override { return true; }
};

const zarvik::TInstrDefs& BundledDefs() {
  static const std::unique_ptr<zarvik::TInstrDefs> defs = [] {
    auto read = std::make_unique<zarvik::TInstrDefs>();
    zarvik::fuzz::Require(zarvik::LoadInstrDefs(*read, ZARVIK_FUZZ_DEFS) == 1, "bundled definitions read");
    return read;
  }();
  return *defs;
}

uint32_t FixedClock() { return 12345u; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static zarvik::TMachine* const machine = new zarvik::TMachine();
  // A fresh machine for every input, so that a crash reproduces from its input alone.
  machine->~TMachine();
  new (machine) zarvik::TMachine();

  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string_view source = input;
  const std::size_t separator = input.find(kSeparator);
  if (separator == std::string_view::npos) {
    machine->InstrDefs = BundledDefs();
  } else {
    const std::string_view defsText = input.substr(0, separator + 1);
    source = input.substr(separator + kSeparator.size());
    zarvik::LoadInstrDefsFromText(machine->InstrDefs, defsText.data(), defsText.size());
    zarvik::fuzz::CheckDefs(machine->InstrDefs);
  }
  for (int d = 0; d < machine->InstrDefs.Count; ++d) {
    int32_t& throughput = machine->InstrDefs.Defs[d].Throughput;
    throughput = std::min(throughput, kMaxThroughput);
  }

  char message[zarvik::kMessageSize] = {};
  // The loader resets the machine first, as the load command does.
  const int loaded = zarvik::LoadSourceFromText(*machine, source.data(), source.size(), message);
  zarvik::fuzz::CheckLoad(*machine, loaded, message);
  if (loaded != 1) return 0;

  zarvik::TTextPool pool;
  zarvik::TLogStore log(pool);
  TQuietFrontEnd frontEnd;
  zarvik::TSession session(*machine, log, frontEnd, pool);
  session.Reverse().SetRunHistory(true);
  session.Engine().SeedClock = &FixedClock;
  // The instruction texts as the code view shows them (and the log names
  // them); a full Fill would mostly blank the thousand rows again and again.
  zarvik::TCodeView& code = session.Code();
  code.ProgramChanged();
  for (int i = 0; i < machine->LineCount; ++i) {
    for (int unit = zarvik::kUnitUpper; unit <= zarvik::kUnitLower; ++unit) {
      code.SetCell(zarvik::TCodeView::kColumnUpper + unit, code.RowOfLine(*machine, i),
                   zarvik::InstructionText(*machine, i, unit));
    }
  }
  for (int step = 0; step < kMaxSteps && machine->CycleCount <= kMaxCycles; ++step) {
    const zarvik::TStepOutcome outcome = session.Step();
    zarvik::fuzz::Require(outcome != zarvik::TStepOutcome::Refused, "a step is never refused here");
    // A run-time error (floating point, memory access) is a normal end.
    if (outcome == zarvik::TStepOutcome::Error) {
      zarvik::fuzz::Require(!session.LastError().empty(), "a run-time error has its text");
      break;
    }
    if (outcome == zarvik::TStepOutcome::EndOfProgram) break;
  }
  // Format the log as a view would show it.
  std::size_t characters = 0;
  for (std::size_t i = 0; i < log.Count(); ++i) characters += log.Line(i).size();
  zarvik::fuzz::Require(log.Count() == 0 || characters > 0, "log lines have text");
  return 0;
}
