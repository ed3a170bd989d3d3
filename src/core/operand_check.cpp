/*
 * Finds the register slot an operand reads and turns its Stall count into a status, CheckOperand
 * taking the slot from OperandSlot.
 */
#include "core/operand_check.h"

#include "core/status.h"

namespace zarvik {

int OperandSlot(const TOperand& operand) {
  switch (operand.Kind) {
    case kKindVI:
    case kKindVIDest:
    case kKindImm11VI:
    case kKindImm11VIDest:
    case kKindVIDestIndirect:
    case kKindVIPreDecrement:
    case kKindVIPostIncrement:
    case kKindVI01:
      // A number outside the file gives -1: VI 15 has a slot, VI 16 has none.
      return (operand.Reg >= 0 && operand.Reg < 16) ? VISlot(operand.Reg) : -1;
    case kKindVF:
    case kKindVFDest:
      return (operand.Reg >= 0 && operand.Reg < 32) ? VFSlot(operand.Reg) : -1;
    case kKindAcc: return kSlotAcc;
    case kKindI: return kSlotI;
    case kKindR:
    case kKindRDest: return kSlotR;
    case kKindP: return kSlotP;
    case kKindQ: return kSlotQ;
    default: return -1;
  }
}

int32_t CheckOperand(const TMachine& machine, const TOperand& operand) {
  const int slot = OperandSlot(operand);
  // The sign test must come first, since -1 may not index Regs; such operands count as ready.
  if (slot < 0 || machine.Regs[slot].Stall == 0) return 0;
  if (operand.Kind == kKindP) return kStatusWaitP;
  if (operand.Kind == kKindQ) return kStatusWaitQ;
  return kStatusStallParam1;
}

}  // namespace zarvik
