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

// Checks operands 1 and 2, both before deciding: 2 when operand 1 is not
// ready, else 3 when operand 2 is not ready, else 0. With `passWaits` a P or
// Q wait (4 or 5) is returned as it is instead of 2 or 3.
inline int32_t CheckTwoSources(const TMachine& machine, const TProgramLine& line, bool passWaits) {
  const int32_t first = CheckOperand(machine, UpperOperand(line, 1));
  const int32_t second = CheckOperand(machine, UpperOperand(line, 2));
  if (first != 0) return (first == kStatusStallParam1 || !passWaits) ? kStatusStallParam2 : first;
  if (second != 0) return (second == kStatusStallParam1 || !passWaits) ? kStatusStallParam3 : second;
  return kStatusCompleted;
}

// CheckTwoSources decoded once: the two slots in the order they are tested
// and the status each gives when not ready. False when an operand names no
// register, a shape the specialised forms leave to the behaviour.
struct TSourceChecks {
  int Slot[2] = {};
  int8_t Status[2] = {};
};
inline bool DecodeTwoSourceChecks(const TProgramLine& line, bool passWaits, TSourceChecks& checks) {
  for (int k = 0; k < 2; ++k) {
    int32_t notReady = 0;
    if (!DecodeOperandCheck(UpperOperand(line, k + 1), checks.Slot[k], notReady)) return false;
    const int32_t stall = k == 0 ? kStatusStallParam2 : kStatusStallParam3;
    checks.Status[k] = static_cast<int8_t>((notReady == kStatusStallParam1 || !passWaits) ? stall : notReady);
  }
  return true;
}

// Calls `body(l)` for every lane selected by the upper DestMask, x to w.
template <typename TBody>
void ForEachUpperLane(const TProgramLine& line, TBody&& body) {
  const uint32_t lanes = UpperLanes(line);
  for (int l = 0; l < 4; ++l) {
    if ((lanes & (1u << l)) != 0) body(l);
  }
}

}  // namespace zarvik
