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

// Calls `body(l)` for every lane selected by the upper DestMask, x to w.
template <typename TBody>
void ForEachUpperLane(const TProgramLine& line, TBody&& body) {
  const uint32_t lanes = UpperLanes(line);
  for (int l = 0; l < 4; ++l) {
    if ((lanes & (1u << l)) != 0) body(l);
  }
}

}  // namespace zarvik
