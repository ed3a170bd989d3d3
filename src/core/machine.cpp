/*
 * Resets the simulated state in place, field by field rather than by assigning a fresh TMachine,
 * which would also wipe what must survive.
 */
#include "core/machine.h"

#include <initializer_list>

namespace zarvik {

void ResetMachine(TMachine& machine) {
  machine.LineCount = 0;
  machine.LabelCount = 0;
  machine.CurrentLine = 0;
  machine.CycleCount = 0;
  for (uint16_t& word : machine.ClipFlags) word = 0;
  for (int8_t& byte : machine.MacFlags) byte = 0;
  machine.StatusFlags = 0;
  for (int n = 0; n < 32; ++n) machine.Regs[VFSlot(n)].SetAllLanes(0);
  // Has to follow the loop above, which has just zeroed this lane with the others of register 0.
  machine.Regs[VFSlot(0)].W = 0x3F800000u;  // 1.0
  for (int n = 0; n < 16; ++n) machine.Regs[VISlot(n)].SetVI(0);
  for (int slot : {kSlotAcc, kSlotI, kSlotQ, kSlotP}) machine.Regs[slot].SetAllLanes(0);
  for (int a = 0; a < kMemoryQuadwords; ++a) machine.DataMemory[a] = TQuadword{};
  for (int i = 0; i < kMaxLines; ++i) ClearLine(machine.Lines[i]);
  for (int i = 0; i < kMaxLabels; ++i) machine.Labels[i] = TLabel{};
}

}  // namespace zarvik
