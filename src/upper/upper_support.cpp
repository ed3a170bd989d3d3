#include "upper/upper_support.h"

#include "core/operand_check.h"
#include "core/status.h"

namespace zarvik {

bool ArithmeticRoles(const TProgramLine& line, TUpperRoles& roles) {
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

TSecondValues ReadSecondValues(const TMachine& machine, const TUpperRoles& roles) {
  const TRegister& t = machine.Regs[roles.Second];
  TSecondValues values;
  for (int l = 0; l < 4; ++l) values.Lane[l] = t.Lane(roles.Broadcast < 0 ? l : roles.Broadcast);
  return values;
}

int32_t CheckTwoSources(const TMachine& machine, const TProgramLine& line, bool passWaits) {
  const int32_t first = CheckOperand(machine, UpperOperand(line, 1));
  const int32_t second = CheckOperand(machine, UpperOperand(line, 2));
  if (first != 0) return (first == kStatusStallParam1 || !passWaits) ? kStatusStallParam2 : first;
  if (second != 0) return (second == kStatusStallParam1 || !passWaits) ? kStatusStallParam3 : second;
  return kStatusCompleted;
}

}  // namespace zarvik
