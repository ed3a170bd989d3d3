// Operand readiness: whether the register an operand names may be read now.
#pragma once

#include <cstdint>

#include "core/machine.h"
#include "core/status.h"

namespace zarvik {

namespace detail {
// For each operand kind: the first slot of its register file, the mask of
// the register number within it, and whether it names a register at all.
struct TOperandFile {
  int8_t Base;
  int8_t Mask;
  bool Register;
};
inline constexpr TOperandFile kOperandFiles[kOperandKindCount] = {
    {0, 0, false},         // none
    {kSlotVI0, 15, true},  // VI
    {kSlotVF0, 31, true},  // VF
    {kSlotVI0, 15, true},  // VIDEST
    {kSlotVF0, 31, true},  // VFDEST
    {kSlotAcc, 0, true},   // ACC
    {0, 0, false},         // IMM24
    {0, 0, false},         // IMM15
    {0, 0, false},         // IMM12
    {0, 0, false},         // IMM11
    {0, 0, false},         // IMM5
    {kSlotI, 0, true},     // I
    {kSlotVI0, 15, true},  // IMM11(VI)
    {kSlotVI0, 15, true},  // IMM11(VI)DEST
    {kSlotVI0, 15, true},  // (VI)DEST
    {kSlotVI0, 15, true},  // (--VI)
    {kSlotVI0, 15, true},  // (VI++)
    {kSlotP, 0, true},     // P
    {kSlotQ, 0, true},     // Q
    {kSlotR, 0, true},     // R
    {kSlotVI0, 15, true},  // VI01
    {0, 0, false},         // FMM32
    {kSlotR, 0, true},     // RDEST
};
}  // namespace detail

// The register slot an operand's check consults, or -1 for the immediates.
inline int OperandSlot(const TOperand& operand) {
  if (operand.Kind < 0 || operand.Kind >= kOperandKindCount) return -1;
  const detail::TOperandFile& file = detail::kOperandFiles[operand.Kind];
  if (!file.Register) return -1;
  return file.Base + (operand.Reg & file.Mask);
}

// 0 when the operand may be read now; otherwise 1, or 4 for P and 5 for Q.
inline int32_t CheckOperand(const TMachine& machine, const TOperand& operand) {
  const int slot = OperandSlot(operand);
  if (slot < 0 || machine.Ready(slot)) return kStatusCompleted;
  if (operand.Kind == kKindP) return kStatusWaitP;
  if (operand.Kind == kKindQ) return kStatusWaitQ;
  return kStatusStallParam1;
}

// CheckOperand decoded once, for the specialised forms: the slot it
// consults and what it returns while that slot is not ready. False for an
// operand that names no register (CheckOperand always gives 0 then).
inline bool DecodeOperandCheck(const TOperand& operand, int& slot, int32_t& notReady) {
  const int decoded = OperandSlot(operand);
  if (decoded < 0) return false;
  slot = decoded;
  notReady = operand.Kind == kKindP   ? kStatusWaitP
             : operand.Kind == kKindQ ? kStatusWaitQ
                                      : kStatusStallParam1;
  return true;
}

}  // namespace zarvik
