// The general operand access of the lower behaviours whose operands are VI
// registers: role k is the VI register of operand k.
#pragma once

#include <cstdint>

#include "core/behaviour_support.h"
#include "core/machine.h"
#include "core/operand_check.h"
#include "core/status.h"

namespace zarvik {

// Roles are operands 0 .. Roles - 1; checks are operands FirstChecked ..
// FirstChecked + Checks - 1; the immediate, where there is one, is field
// ImmediateField of operand 2. The bodies give each check's stall status
// themselves, so no NotReadyStatus is read or decoded.
template <int Roles, int FirstChecked, int Checks, int32_t TOperand::*ImmediateField = nullptr>
class TVILineAccess {
 public:
  TVILineAccess(TMachine& machine, const TProgramLine& line) : machine_(machine), line_(line) {}

  TRegister& Register(int role) const { return machine_.Regs[VIOf(LowerOperand(line_, role))]; }
  bool Ready(int check) const {
    return CheckOperand(machine_, LowerOperand(line_, FirstChecked + check)) == kStatusCompleted;
  }
  int32_t Immediate() const {
    static_assert(ImmediateField != nullptr, "this form has no immediate");
    return LowerOperand(line_, 2).*ImmediateField;
  }

  // Stores what this access reads into `half`, for TDecodedAccess. False
  // when a checked operand names no register (it is never waited for): such
  // lines keep the general form.
  static bool Decode(const TProgramLine& line, TResolvedHalf& half) {
    int checked[Checks] = {};
    for (int k = 0; k < Checks; ++k) {
      int32_t notReady = 0;
      const TOperand& operand = LowerOperand(line, FirstChecked + k);
      if (!DecodeOperandCheck(operand, checked[k], notReady)) return false;
      // A checked operand that is also a role is checked through the role's
      // register (TDecodedRoleAccess).
      if (FirstChecked + k < Roles && checked[k] != VIOf(operand)) return false;
    }
    for (int k = 0; k < Checks; ++k) half.CheckSlot[k] = SlotOffset(checked[k]);
    for (int role = 0; role < Roles; ++role) half.Slot[role] = SlotOffset(VIOf(LowerOperand(line, role)));
    if constexpr (ImmediateField != nullptr) half.Immediate = LowerOperand(line, 2).*ImmediateField;
    half.Checks = Checks;
    return true;
  }

 private:
  TMachine& machine_;
  const TProgramLine& line_;
};

using TLowerDecodedAccess = TDecodedAccess<kUnitLower>;
// The decoded access of the forms whose checks start at role FirstCheckedRole.
template <int FirstCheckedRole>
using TLowerRoleAccess = TDecodedRoleAccess<kUnitLower, FirstCheckedRole>;

// Sets half.Run to the specialised form `Run` when TLineAccess decodes the line.
template <typename TLineAccess, TBehaviourFunction Run>
void SpecialiseWith(const TProgramLine& line, TResolvedHalf& half) {
  if (TLineAccess::Decode(line, half)) half.Run = Run;
}

}  // namespace zarvik
