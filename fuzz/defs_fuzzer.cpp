// Fuzz target: the definitions reader over arbitrary text.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/defs.h"
#include "fuzz_checks.h"

// Reads each input into one static table that is kept between inputs, so CheckDefs, which wants
// the record at Count blank, also catches a record left there by a longer earlier load.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static const auto defs = std::make_unique<zarvik::TInstrDefs>();
  zarvik::TDefsLoadResult detail;
  const int result = zarvik::LoadInstrDefsFromText(*defs, reinterpret_cast<const char*>(data), size, &detail);
  zarvik::fuzz::Require(result == detail.Result, "returned result matches the detail");
  zarvik::fuzz::Require((result == 1) == (detail.Problem == zarvik::TDefsProblem::None),
                        "result 1 exactly when there is no problem");
  zarvik::fuzz::CheckDefs(*defs);
  return 0;
}
