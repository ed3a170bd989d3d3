// Absolute value, maximum, minimum, the two cross-product halves and the
// upper no-operation.
#include "core/float_ops.h"
#include "core/operand_check.h"
#include "core/status.h"
#include "upper/upper.h"
#include "upper/upper_support.h"

namespace zarvik {

namespace {

constexpr uint32_t kSignBit = 0x80000000u;

// Maximum keeps s only when it is strictly greater and minimum keeps s only
// when it is strictly smaller: equal lanes give t, which settles +0 against -0.
// One body for both forms; only the plain, I and broadcast forms name a t,
// the other codes do nothing. Both sources are checked, s first; a P or Q
// not yet fixed is a stall here.
template <bool Maximum, typename TAccess>
int32_t RunMaxMin(TMachine& machine, const TProgramLine& line, TEngineContext&) {
  const TAccess operands(machine, line);
  if (!operands.NamesForm()) return kStatusCompleted;
  if (!operands.Ready(0)) return operands.NotReadyStatus(0);
  if (!operands.Ready(1)) return operands.NotReadyStatus(1);

  TRegister& dest = operands.Register(0);
  TRegister& s = operands.Register(1);
  TRegister& tReg = operands.Register(2);
  const int broadcast = operands.Broadcast();
  // Every t(l) is taken before anything is written.
  uint32_t t[4];
  for (int l = 0; l < 4; ++l) t[l] = tReg.Lane(broadcast < 0 ? l : broadcast);
  const uint32_t lanes = operands.Lanes();
  for (int l = 0; l < 4; ++l) {
    if ((lanes & (1u << l)) == 0) continue;
    const uint32_t sBits = s.Lane(l);
    const double a = Operand(sBits);
    const double b = Operand(t[l]);
    const bool keepS = Maximum ? CheckedGreater(a, b) : CheckedLess(a, b);
    dest.SetLane(l, keepS ? sBits : t[l]);
  }

  StampRead(machine, s);
  StampRead(machine, tReg);
  StampWrite(machine, dest, kUpperLatency);
  return kStatusCompleted;
}

using TMaxMinLineAccess = TTwoSourceLineAccess<false, kVariantW>;

template <bool Maximum>
void SpecialiseMaxMin(const TProgramLine& line, TResolvedHalf& half) {
  if (TMaxMinLineAccess::Decode(line, half)) half.Run = RunMaxMin<Maximum, TDecodedAccess<kUnitUpper>>;
}

// Lanes x, y, z in order, each reading the registers as they stand then, so
// a destination that is also a source shows the lanes already written.
int32_t RunCross(TMachine& machine, const TProgramLine& line, bool fromAccumulator) {
  const int32_t status = CheckTwoSources(machine, line, false);
  if (status != kStatusCompleted) return status;

  const int destSlot = VFOf(UpperOperand(line, 0));
  const int sSlot = VFOf(UpperOperand(line, 1));
  const int tSlot = VFOf(UpperOperand(line, 2));
  TRegister& dest = machine.Regs[destSlot];
  const TRegister& s = machine.Regs[sSlot];
  const TRegister& t = machine.Regs[tSlot];
  const TRegister& acc = machine.Regs[kSlotAcc];
  // Lane l takes s and t from these lanes.
  static constexpr int kSLane[3] = {1, 2, 0};
  static constexpr int kTLane[3] = {2, 0, 1};
  const uint32_t lanes = UpperLanes(line);
  for (int l = 0; l < 3; ++l) {
    if ((lanes & (1u << l)) == 0) continue;
    const double product = CheckedMul(Operand(s.Lane(kSLane[l])), Operand(t.Lane(kTLane[l])));
    const double value = fromAccumulator ? CheckedSub(Operand(acc.Lane(l)), product) : product;
    dest.SetLane(l, StoreSingle(value));
  }

  if (fromAccumulator) StampRead(machine, kSlotAcc);
  StampRead(machine, sSlot);
  StampRead(machine, tSlot);
  StampWrite(machine, destSlot, kUpperLatency);
  return kStatusCompleted;
}

}  // namespace

// Clearing the sign bit is no arithmetic: every value, NaNs included, keeps
// its other bits and nothing is raised.
int32_t AbsoluteValue(TMachine& machine, const TProgramLine& line, TEngineContext&) {
  if (CheckOperand(machine, UpperOperand(line, 1)) != 0) return kStatusStallParam2;
  const int destSlot = VFOf(UpperOperand(line, 0));
  const int sSlot = VFOf(UpperOperand(line, 1));
  TRegister& dest = machine.Regs[destSlot];
  const TRegister& s = machine.Regs[sSlot];
  ForEachUpperLane(line, [&](int l) { dest.SetLane(l, s.Lane(l) & ~kSignBit); });
  StampRead(machine, sSlot);
  StampWrite(machine, destSlot, kUpperLatency);
  return kStatusCompleted;
}

int32_t Maximum(TMachine& machine, const TProgramLine& line, TEngineContext& engine) {
  return RunMaxMin<true, TMaxMinLineAccess>(machine, line, engine);
}

void SpecialiseMaximum(const TProgramLine& line, TResolvedHalf& half) { SpecialiseMaxMin<true>(line, half); }

int32_t Minimum(TMachine& machine, const TProgramLine& line, TEngineContext& engine) {
  return RunMaxMin<false, TMaxMinLineAccess>(machine, line, engine);
}

void SpecialiseMinimum(const TProgramLine& line, TResolvedHalf& half) { SpecialiseMaxMin<false>(line, half); }

int32_t CrossProductFirstHalf(TMachine& machine, const TProgramLine& line, TEngineContext&) {
  return RunCross(machine, line, false);
}

int32_t CrossProductSecondHalf(TMachine& machine, const TProgramLine& line, TEngineContext&) {
  return RunCross(machine, line, true);
}

int32_t UpperNoOperation(TMachine&, const TProgramLine&, TEngineContext&) { return kStatusCompleted; }

// Nothing to call: the engine completes a half without a behaviour at once.
void SpecialiseUpperNoOperation(const TProgramLine&, TResolvedHalf& half) { half.Run = nullptr; }

}  // namespace zarvik
