// Fuzz target: the source loader, line splitter and operand decoder over
// arbitrary text, with the bundled definitions. A program that loads is
// written back as source and loaded again: the two stores must be the same.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "asm/assembler.h"
#include "asm/source_writer.h"
#include "fuzz_checks.h"

namespace {

// The definitions are read before the reset and must outlast it, because later loads bring source
// text only and look their instructions up in InstrDefs. If the definitions cannot be read, the
// run aborts here.
std::unique_ptr<zarvik::TMachine> MakeMachine() {
  auto created = std::make_unique<zarvik::TMachine>();
  zarvik::fuzz::Require(zarvik::LoadInstrDefs(created->InstrDefs, ZARVIK_FUZZ_DEFS) == 1,
                        "bundled definitions read");
  zarvik::ResetMachine(*created);
  return created;
}

zarvik::TMachine& Machine() {
  static const std::unique_ptr<zarvik::TMachine> machine = MakeMachine();
  return *machine;
}

// A second machine, so that loading the saved source does not overwrite the program it is compared
// with. Both read the same definitions file, which makes their DefIndex values comparable.
zarvik::TMachine& Reloaded() {
  static const std::unique_ptr<zarvik::TMachine> machine = MakeMachine();
  return *machine;
}

// Stops at the terminator: bytes left after it in either field do not count as a difference.
bool SameText(const char* a, const char* b, std::size_t size) { return std::strncmp(a, b, size) == 0; }

// FloatImm is compared by its bytes: a NaN matches the same NaN, which == would deny, and 0.0 does
// not match -0.0.
bool SameOperand(const zarvik::TOperand& a, const zarvik::TOperand& b) {
  return a.Kind == b.Kind && a.Reg == b.Reg && SameText(a.Mask, b.Mask, sizeof a.Mask) &&
         a.BigImm == b.BigImm && a.SmallImm == b.SmallImm &&
         std::memcmp(&a.FloatImm, &b.FloatImm, sizeof a.FloatImm) == 0 &&
         SameText(a.LabelRef, b.LabelRef, sizeof a.LabelRef);
}

// LabelIndex is compared as a number, so the reload must also put the labels in the same order.
bool SameLine(const zarvik::TProgramLine& a, const zarvik::TProgramLine& b) {
  if (a.Marker != b.Marker || a.LabelIndex != b.LabelIndex) return false;
  for (int unit = 0; unit < 2; ++unit) {
    if (a.DefIndex[unit] != b.DefIndex[unit] || a.VariantCode[unit] != b.VariantCode[unit] ||
        !SameText(a.DestMask[unit], b.DestMask[unit], sizeof a.DestMask[unit])) {
      return false;
    }
    // All four slots are compared, whatever the definition's OperandCount, so unused slots must
    // come out alike too.
    for (int k = 0; k < 4; ++k) {
      if (!SameOperand(a.Operands[unit][k], b.Operands[unit][k])) return false;
    }
  }
  return true;
}

// The saved source of a loaded program loads to the same store.
void CheckRoundTrip(const zarvik::TMachine& loaded) {
  const std::string source = zarvik::ProgramSource(loaded);
  zarvik::TMachine& again = Reloaded();
  char message[zarvik::kMessageSize] = {};
  zarvik::fuzz::Require(
      zarvik::LoadSourceFromText(again, source.data(), source.size(), message, nullptr) == 1,
      "a saved program loads");
  // Checked before the loops, which index both stores by the loaded counts.
  zarvik::fuzz::Require(again.LineCount == loaded.LineCount && again.LabelCount == loaded.LabelCount,
                        "a saved program has the same lines and labels");
  for (int i = 0; i < loaded.LineCount; ++i) {
    zarvik::fuzz::Require(SameLine(loaded.Lines[i], again.Lines[i]), "a saved line loads to the same fields");
  }
  for (int i = 0; i < loaded.LabelCount; ++i) {
    zarvik::fuzz::Require(
        loaded.Labels[i].Line == again.Labels[i].Line &&
            SameText(loaded.Labels[i].Name, again.Labels[i].Name, sizeof loaded.Labels[i].Name),
        "a saved label loads the same");
  }
}

}  // namespace

// The machine is kept between inputs, so each load also has to replace whatever program the
// previous input left. Only an accepted program goes on to the round trip.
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
  // The 21 characters are the whole prefix with its last space; what follows is not checked.
  if (detail.Failure == zarvik::TLoadFailure::SyntaxError) {
    zarvik::fuzz::Require(std::strncmp(message, "Sintax error in line ", 21) == 0, "syntax error message");
  }
  if (result == 1) CheckRoundTrip(machine);
  return 0;
}
