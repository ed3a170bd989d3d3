// Shared pieces of the upper-unit behaviours: operand roles by variant, the
// two-source readiness check and the lane loop.
#pragma once

#include <cstdint>

#include "core/behaviour_support.h"
#include "core/machine.h"
#include "core/operand_check.h"
#include "core/status.h"

namespace zarvik {

inline constexpr int32_t kUpperLatency = 4;

// Registers a two-source upper instruction works on.
struct TUpperRoles {
  int Dest = 0;        // slot written
  int Source = 0;      // slot of s
  int Second = 0;      // slot of the t register
  int Broadcast = -1;  // lane of t used for every lane, or -1 for lane by lane
};

// Roles of the arithmetic forms by the upper VariantCode (0..13). False for a
// code that names no form; such an instruction reads and writes nothing.
inline bool ArithmeticRoles(const TProgramLine& line, TUpperRoles& roles) {
  const int32_t variant = line.VariantCode[kUnitUpper];
  if (variant < kVariantPlain || variant >= kVariantCount) return false;
  const bool toAcc = variant >= kVariantA;
  roles.Dest = toAcc ? kSlotAcc : VFOf(UpperOperand(line, 0));
  roles.Source = VFOf(UpperOperand(line, 1));
  roles.Second = VFOf(UpperOperand(line, 2));
  roles.Broadcast = -1;
  switch (variant) {
    case kVariantI:
    case kVariantAI: roles.Second = kSlotI; break;
    case kVariantQ:
    case kVariantAQ: roles.Second = kSlotQ; break;
    case kVariantX:
    case kVariantY:
    case kVariantZ:
    case kVariantW: roles.Broadcast = variant - kVariantX; break;
    case kVariantAX:
    case kVariantAY:
    case kVariantAZ:
    case kVariantAW: roles.Broadcast = variant - kVariantAX; break;
    default: break;
  }
  return true;
}

// The four t(l) of an instruction, taken before anything is written.
struct TSecondValues {
  uint32_t Lane[4] = {};
};
inline TSecondValues ReadSecondValues(const TMachine& machine, const TUpperRoles& roles) {
  const TRegister& t = machine.Regs[roles.Second];
  TSecondValues values;
  for (int l = 0; l < 4; ++l) values.Lane[l] = t.Lane(roles.Broadcast < 0 ? l : roles.Broadcast);
  return values;
}

// The status of a two-source try whose source k (0: operand 1, 1: operand 2)
// is not ready, from what CheckOperand gave for it: 2 or 3; with `passWaits`
// a P or Q wait (4 or 5) as it is.
inline int32_t SourceNotReadyStatus(int k, int32_t notReady, bool passWaits) {
  const int32_t stall = k == 0 ? kStatusStallParam2 : kStatusStallParam3;
  return (notReady == kStatusStallParam1 || !passWaits) ? stall : notReady;
}

// Checks operands 1 and 2, both before deciding: the status of operand 1
// when it is not ready, else that of operand 2, else 0.
inline int32_t CheckTwoSources(const TMachine& machine, const TProgramLine& line, bool passWaits) {
  const int32_t first = CheckOperand(machine, UpperOperand(line, 1));
  const int32_t second = CheckOperand(machine, UpperOperand(line, 2));
  if (first != 0) return SourceNotReadyStatus(0, first, passWaits);
  if (second != 0) return SourceNotReadyStatus(1, second, passWaits);
  return kStatusCompleted;
}

// The general operand access of the two-source upper behaviours: the roles
// by variant (0 destination, 1 s, 2 t) and the readiness of operands 1 and
// 2, from the operand records. PassWaits: a source P or Q not yet fixed
// gives its wait status (4 or 5) rather than a stall. Variant codes past
// LastVariant name no form.
template <bool PassWaits, int32_t LastVariant = kVariantCount - 1>
class TTwoSourceLineAccess {
 public:
  TTwoSourceLineAccess(TMachine& machine, const TProgramLine& line)
      : machine_(machine), line_(line), namesForm_(NamesFormOf(line, roles_)) {}

  bool NamesForm() const { return namesForm_; }
  TRegister& Register(int role) const {
    return machine_.Regs[role == 0 ? roles_.Dest : role == 1 ? roles_.Source : roles_.Second];
  }
  bool Ready(int check) const { return CheckOperand(machine_, Checked(check)) == kStatusCompleted; }
  int32_t NotReadyStatus(int check) const {
    return SourceNotReadyStatus(check, CheckOperand(machine_, Checked(check)), PassWaits);
  }
  int Broadcast() const { return roles_.Broadcast; }
  uint32_t Lanes() const { return UpperLanes(line_); }

  // Stores what this access reads into `half`, for TDecodedAccess. False
  // when the line names no form or a source names no register: such lines
  // keep the general form.
  static bool Decode(const TProgramLine& line, TResolvedHalf& half) {
    TUpperRoles roles;
    if (!NamesFormOf(line, roles)) return false;
    int checked[2] = {};
    int8_t notReady[2] = {};
    for (int k = 0; k < 2; ++k) {
      int32_t status = 0;
      if (!DecodeOperandCheck(UpperOperand(line, k + 1), checked[k], status)) return false;
      notReady[k] = static_cast<int8_t>(SourceNotReadyStatus(k, status, PassWaits));
    }
    // The decoded forms check the registers of s and t themselves.
    if (checked[0] != roles.Source || checked[1] != roles.Second) return false;
    half.Slot[0] = SlotOffset(roles.Dest);
    half.Slot[1] = SlotOffset(roles.Source);
    half.Slot[2] = SlotOffset(roles.Second);
    for (int k = 0; k < 2; ++k) {
      half.CheckSlot[k] = SlotOffset(checked[k]);
      half.CheckStatus[k] = notReady[k];
    }
    half.Broadcast = static_cast<int8_t>(roles.Broadcast);
    half.Lanes = static_cast<uint8_t>(UpperLanes(line));
    half.Checks = 2;
    return true;
  }

 private:
  static bool NamesFormOf(const TProgramLine& line, TUpperRoles& roles) {
    return line.VariantCode[kUnitUpper] <= LastVariant && ArithmeticRoles(line, roles);
  }
  const TOperand& Checked(int check) const { return UpperOperand(line_, check + 1); }

  TMachine& machine_;
  const TProgramLine& line_;
  TUpperRoles roles_;
  bool namesForm_;
};

// Calls `body(l)` for every lane selected by the upper DestMask, x to w.
template <typename TBody>
void ForEachUpperLane(const TProgramLine& line, TBody&& body) {
  const uint32_t lanes = UpperLanes(line);
  for (int l = 0; l < 4; ++l) {
    if ((lanes & (1u << l)) != 0) body(l);
  }
}

}  // namespace zarvik
