// Checks shared by the fuzz targets: what must hold after any input, however
// hostile. A broken rule aborts, which libFuzzer records as a crash.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "asm/assembler.h"
#include "core/machine.h"

namespace zarvik::fuzz {

[[noreturn]] inline void Fail(const char* rule) {
  std::fprintf(stderr, "fuzz check failed: %s\n", rule);
  std::abort();
}

inline void Require(bool holds, const char* rule) {
  if (!holds) Fail(rule);
}

// A text field holds its terminator inside its own bytes.
inline bool Terminated(const char* field, std::size_t size) { return strnlen(field, size) < size; }

// A record the reader has not filled: what a cleared record holds (the
// record's padding is not compared).
inline bool Blank(const TInstrDef& def) {
  static const TInstrDef cleared{};
  return def.Unit == 0 && def.VariantSet == 0 && def.OperandCount == 0 && def.Throughput == 0 &&
         def.SpareNumber == 0 && std::memcmp(def.Mnemonic, cleared.Mnemonic, sizeof def.Mnemonic) == 0 &&
         std::memcmp(def.OperandPatterns, cleared.OperandPatterns, sizeof def.OperandPatterns) == 0;
}

// The definitions reader keeps every field within its bounds and never
// writes a record at or above Count (the record at Count is where an
// incomplete definition would have gone).
inline void CheckDefs(const TInstrDefs& defs) {
  Require(defs.Count >= 0 && defs.Count <= kMaxInstrDefs, "definition count within the table");
  if (defs.Count < kMaxInstrDefs) Require(Blank(defs.Defs[defs.Count]), "record at Count untouched");
  for (int d = 0; d < defs.Count; ++d) {
    const TInstrDef& def = defs.Defs[d];
    Require(Terminated(def.Mnemonic, kMnemonicSize), "mnemonic terminated");
    Require(def.OperandCount >= 0 && def.OperandCount <= kMaxOperands, "operand count 0 to 4");
    for (const auto& pattern : def.OperandPatterns)
      Require(Terminated(pattern, kPatternSize), "pattern terminated");
    Require(def.Throughput >= 0, "throughput not negative");
  }
}

// The program store after a load: counts within the tables, every text
// field terminated, every index inside what it indexes. Entries past the
// counts are as a reset left them, apart from the one after the last: the
// loader's refused attempt may remain there.
inline void CheckStore(const TMachine& machine) {
  Require(machine.LineCount >= 0 && machine.LineCount <= kMaxLines, "line count within the store");
  Require(machine.LabelCount >= 0 && machine.LabelCount <= kMaxLabels, "label count within the table");
  const int labels = machine.LabelCount < kMaxLabels ? machine.LabelCount + 1 : kMaxLabels;
  for (int i = 0; i < labels; ++i)
    Require(Terminated(machine.Labels[i].Name, kLabelNameSize), "label name terminated");
  const int lines = machine.LineCount < kMaxLines ? machine.LineCount + 1 : kMaxLines;
  for (int i = 0; i < lines; ++i) {
    const TProgramLine& line = machine.Lines[i];
    Require(line.LabelIndex == -1 || (line.LabelIndex >= 0 && line.LabelIndex < machine.LabelCount),
            "line label index inside the label table");
    for (int unit = kUnitUpper; unit <= kUnitLower; ++unit) {
      Require(Terminated(line.DestMask[unit], kDestMaskSize), "destination mask terminated");
      if (i < machine.LineCount) {
        Require(line.DefIndex[unit] >= 0 && line.DefIndex[unit] < machine.InstrDefs.Count,
                "stored line names a definition");
        Require(line.VariantCode[unit] >= 0 && line.VariantCode[unit] < kVariantCount,
                "variant code in range");
      }
      for (const TOperand& operand : line.Operands[unit]) {
        Require(Terminated(operand.Mask, kOperandMaskSize), "operand mask terminated");
        Require(Terminated(operand.LabelRef, kLabelRefSize), "label reference terminated");
        Require(operand.Kind >= 0 && operand.Kind < kOperandKindCount, "operand kind in range");
      }
    }
  }
}

// A refused load leaves an empty store and a message that fits its buffer.
inline void CheckLoad(const TMachine& machine, int result, const char* message) {
  Require(result == 0 || result == 1, "load result 0 or 1");
  Require(Terminated(message, kMessageSize), "message terminated");
  CheckStore(machine);
  if (result == 0)
    Require(machine.LineCount == 0 && machine.LabelCount == 0, "refused load leaves no program");
}

}  // namespace zarvik::fuzz
