/*
 * Holds the name tables for operand kinds and variants, and resets operands and lines to their
 * defaults.
 */
#include "core/program_store.h"

namespace zarvik {

// Order must follow OperandKind: index 14 is "(VI)DEST".
const char* const kOperandKindNames[kOperandKindCount] = {
    "",       "VI",    "VF",   "VIDEST", "VFDEST",    "ACC",           "IMM24",    "IMM15",
    "IMM12",  "IMM11", "IMM5", "I",      "IMM11(VI)", "IMM11(VI)DEST", "(VI)DEST", "(--VI)",
    "(VI++)", "P",     "Q",    "R",      "VI01",      "FMM32",         "RDEST",
};

const char* const kVariantSuffixes[kVariantCount] = {
    "", "i", "x", "y", "z", "w", "q", "A", "Ai", "Aq", "Ax", "Ay", "Az", "Aw",
};

void ClearOperand(TOperand& operand) { operand = TOperand{}; }

void ClearLine(TProgramLine& line) {
  // Saved because the assignment below resets every field, Resolution to kLineUnresolved included.
  const char marker = line.Marker;
  line = TProgramLine{};
  line.Marker = marker;
}

}  // namespace zarvik
