// Fuzz target: the memory-image reader over arbitrary text. An accepted image
// is written into a machine, saved and read again: the saved image must read
// back to the same quadwords.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/memory_image.h"
#include "fuzz_checks.h"

// Parses the text, writes the entries into a machine kept between inputs, formats that machine's
// memory and parses the result. The second parse is compared with the machine's memory, not with
// the first entries, so quadwords the input left at zero are checked too.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static const std::unique_ptr<zarvik::TMachine> machine = std::make_unique<zarvik::TMachine>();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<zarvik::TMemoryImageEntry> entries;
  std::string error;
  if (!zarvik::ParseMemoryImage(text, entries, error)) {
    zarvik::fuzz::Require(entries.empty(), "a refused image gives no entries");
    zarvik::fuzz::Require(error.rfind("Memory image line ", 0) == 0, "the error names its line");
    return 0;
  }
  // The machine still holds the last accepted image. Once it is cleared, the outcome depends on
  // this input alone and a crash reproduces from it.
  for (zarvik::TQuadword& quadword : machine->DataMemory) quadword = zarvik::TQuadword{};
  for (const zarvik::TMemoryImageEntry& entry : entries) {
    zarvik::fuzz::Require(entry.Address >= 0 && entry.Address < zarvik::kMemoryQuadwords, "address in range");
    machine->DataMemory[entry.Address] = entry.Value;
  }
  std::vector<zarvik::TMemoryImageEntry> again;
  zarvik::fuzz::Require(zarvik::ParseMemoryImage(zarvik::FormatMemoryImage(*machine), again, error),
                        "a saved image reads back");
  zarvik::fuzz::Require(again.size() == static_cast<std::size_t>(zarvik::kMemoryQuadwords),
                        "all quadwords saved");
  for (const zarvik::TMemoryImageEntry& entry : again) {
    const zarvik::TQuadword& held = machine->DataMemory[entry.Address];
    for (int lane = 0; lane < 4; ++lane) {
      // The words are compared as integers, so a NaN pattern equals itself and 0.0 differs from
      // -0.0.
      zarvik::fuzz::Require(entry.Value.Words[lane] == held.Words[lane], "saved words read back bit for bit");
    }
  }
  return 0;
}
