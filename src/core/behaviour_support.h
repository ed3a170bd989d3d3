// Small helpers that every behaviour family uses: lane selection, lane
// operands, register stamps and countdowns.
#pragma once

#include <cstdint>

#include "core/machine.h"

namespace zarvik {

inline const TOperand& UpperOperand(const TProgramLine& line, int k) { return line.Operands[kUnitUpper][k]; }
inline const TOperand& LowerOperand(const TProgramLine& line, int k) { return line.Operands[kUnitLower][k]; }

// Bit l (0 x .. 3 w) set for every lane letter in `mask`; an empty mask
// selects `emptyDefault`.
uint32_t LaneSelectionOf(const char* mask);
inline uint32_t LaneSelection(const char* mask, uint32_t emptyDefault) {
  return mask[0] == '\0' ? emptyDefault : LaneSelectionOf(mask);
}
inline constexpr uint32_t kAllLanes = 0xF;
inline constexpr uint32_t kLaneX = 0x1;

inline uint32_t UpperLanes(const TProgramLine& line) {
  return LaneSelection(line.DestMask[kUnitUpper], kAllLanes);
}

// Lane index 0..3 named by the first letter of an operand's field letters,
// or -1 when it is not X, Y, Z or W.
int FirstFieldLane(const TOperand& operand);

// The lane an operand names for the behaviours that read one lane value: the
// first field letter, lane x when there is none.
int LaneOperandIndex(const TOperand& operand);

inline void StampRead(TMachine& machine, int slot) { machine.Regs[slot].LastRead = machine.CurrentLine; }
inline void StampWrite(TMachine& machine, int slot, int32_t countdown) {
  machine.Regs[slot].LastWrite = machine.CurrentLine;
  machine.SetStall(slot, countdown);
}

// The specialised forms keep a register slot as the byte offset of its
// register in Regs, which addresses it without scaling.
inline uint16_t SlotOffset(int slot) { return static_cast<uint16_t>(slot * sizeof(TRegister)); }
inline TRegister& RegisterAt(TMachine& machine, uint16_t offset) {
  return *reinterpret_cast<TRegister*>(reinterpret_cast<unsigned char*>(machine.Regs) + offset);
}
inline bool ReadyAt(const TMachine& machine, uint16_t offset) {
  return reinterpret_cast<const TRegister*>(reinterpret_cast<const unsigned char*>(machine.Regs) + offset)
             ->ReadyTick <= machine.RegisterTick();
}
// StampRead and StampWrite on a register itself.
inline void StampRead(const TMachine& machine, TRegister& reg) { reg.LastRead = machine.CurrentLine; }
inline void StampWrite(const TMachine& machine, TRegister& reg, int32_t countdown) {
  reg.LastWrite = machine.CurrentLine;
  reg.ReadyTick = machine.RegisterTick() + (countdown > 0 ? countdown : 0);
}

// How the specialised form of a behaviour reaches its operands: through the
// register slots, readiness checks, lanes and immediate that its decoder
// stored in the line's resolved half of `Unit`. A behaviour with a
// specialised form is one body, a template on its operand access, run with
// its family's line access (the operand records, read on every try) as the
// general form and with this access as the specialised one.
template <int Unit>
class TDecodedAccess {
 public:
  TDecodedAccess(TMachine& machine, const TProgramLine& line) : machine_(machine), half_(line.Halves[Unit]) {}

  // A decoder stores only the lines whose operands name a form.
  static constexpr bool NamesForm() { return true; }
  TRegister& Register(int role) const { return RegisterAt(machine_, half_.Slot[role]); }
  bool Ready(int check) const { return ReadyAt(machine_, half_.CheckSlot[check]); }
  // The status of a try while check `check` is not ready.
  int32_t NotReadyStatus(int check) const { return half_.CheckStatus[check]; }
  int Broadcast() const { return half_.Broadcast; }
  uint32_t Lanes() const { return half_.Lanes; }
  int32_t Immediate() const { return half_.Immediate; }

 protected:
  TMachine& machine_;
  const TResolvedHalf& half_;
};

// TDecodedAccess for a form whose checks are the registers of its roles
// FirstCheckedRole, FirstCheckedRole + 1, ...: a check reads the slot that
// the form loads anyway for its role. Its decoder stores only the lines whose
// checked slots are those of the roles.
template <int Unit, int FirstCheckedRole>
class TDecodedRoleAccess : public TDecodedAccess<Unit> {
 public:
  using TDecodedAccess<Unit>::TDecodedAccess;
  bool Ready(int check) const {
    return this->Register(FirstCheckedRole + check).ReadyTick <= this->machine_.RegisterTick();
  }
};

// The target of a conditional branch that its specialised form decoded: a
// label's line (Lanes 1) or an offset from the branch line in Immediate.
inline uint16_t DecodedBranchTarget(const TResolvedHalf& half, uint16_t branchLine) {
  const auto target = static_cast<uint16_t>(half.Immediate);
  return half.Lanes != 0 ? target : static_cast<uint16_t>(branchLine + target);
}

// Register numbers clamped into their file, so a malformed operand can never
// address outside the register table.
inline int VFOf(const TOperand& operand) { return VFSlot(operand.Reg & 31); }
inline int VIOf(const TOperand& operand) { return VISlot(operand.Reg & 15); }

}  // namespace zarvik
