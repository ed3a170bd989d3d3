// Fuzz target: the source loader, line splitter and operand decoder over
// arbitrary text, with the bundled definitions.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "asm/assembler.h"
#include "fuzz_checks.h"

namespace {

zarvik::TMachine& Machine() {
  static const std::unique_ptr<zarvik::TMachine> machine = [] {
    auto created = std::make_unique<zarvik::TMachine>();
    zarvik::fuzz::Require(zarvik::LoadInstrDefs(created->InstrDefs, ZARVIK_FUZZ_DEFS) == 1,
                          "bundled definitions read");
    zarvik::ResetMachine(*created);
    return created;
  }();
  return *machine;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  zarvik::TMachine& machine = Machine();
  char message[zarvik::kMessageSize];
  std::memset(message, 'G', sizeof message);  // a guard: the loader must terminate what it writes
  message[sizeof message - 1] = '\0';
  zarvik::TLoadDetail detail;
  const int result =
      zarvik::LoadSourceFromText(machine, reinterpret_cast<const char*>(data), size, message, &detail);
  zarvik::fuzz::CheckLoad(machine, result, message);
  zarvik::fuzz::Require((result == 1) == (detail.Failure == zarvik::TLoadFailure::None),
                        "a failure is named exactly when the load fails");
  if (detail.Failure == zarvik::TLoadFailure::SyntaxError) {
    zarvik::fuzz::Require(std::strncmp(message, "Sintax error in line ", 21) == 0, "syntax error message");
  }
  return 0;
}
