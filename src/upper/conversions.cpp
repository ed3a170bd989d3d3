// Conversions between single precision and 32-bit signed fixed point with 0,
// 4, 12 or 15 fraction bits.
#include <bit>
#include <cmath>
#include <cstdint>

#include "core/float_ops.h"
#include "core/operand_check.h"
#include "core/status.h"
#include "upper/upper.h"
#include "upper/upper_support.h"

namespace zarvik {

namespace {

constexpr double kTwoTo31 = 2147483648.0;

// v x 2^n rounded to an integer: truncated for n = 0, otherwise to nearest
// with an exact half going toward negative infinity (23.5 gives 23, -23.5
// gives -24). The scaled value is exact in a double, and so is its fraction.
// Results beyond the 32-bit range saturate; the range test comes before the
// cast, which would be undefined there.
uint32_t ToFixed(uint32_t bits, int fractionBits) {
  if ((bits & 0x7F800000u) == 0x7F800000u) RaiseInvalid();  // infinity or NaN
  const double scaled = std::ldexp(static_cast<double>(std::bit_cast<float>(bits)), fractionBits);
  double rounded = std::trunc(scaled);
  if (fractionBits != 0) {
    const double below = std::floor(scaled);
    rounded = (scaled - below <= 0.5) ? below : below + 1.0;
  }
  if (rounded >= kTwoTo31) return static_cast<uint32_t>(INT32_MAX);
  if (rounded < -kTwoTo31) return static_cast<uint32_t>(INT32_MIN);
  return static_cast<uint32_t>(static_cast<int32_t>(rounded));
}

// k x 2^-n, exact in a double, rounded once to the nearest single.
uint32_t ToFloat(uint32_t bits, int fractionBits) {
  const double value = std::ldexp(static_cast<double>(static_cast<int32_t>(bits)), -fractionBits);
  return StoreSingle(value);
}

int32_t RunConversion(TMachine& machine, const TProgramLine& line, uint32_t (*convert)(uint32_t, int),
                      int fractionBits) {
  if (CheckOperand(machine, UpperOperand(line, 1)) != 0) return kStatusStallParam2;
  const int destSlot = VFOf(UpperOperand(line, 0));
  const int sSlot = VFOf(UpperOperand(line, 1));
  TRegister& dest = machine.Regs[destSlot];
  const TRegister& s = machine.Regs[sSlot];
  ForEachUpperLane(line, [&](int l) { dest.SetLane(l, convert(s.Lane(l), fractionBits)); });
  StampRead(machine, sSlot);
  StampWrite(machine, destSlot, kUpperLatency);
  return kStatusCompleted;
}

}  // namespace

int32_t FloatToFixed0(TMachine& machine, const TProgramLine& line, TEngineContext&) {
  return RunConversion(machine, line, ToFixed, 0);
}

int32_t FloatToFixed4(TMachine& machine, const TProgramLine& line, TEngineContext&) {
  return RunConversion(machine, line, ToFixed, 4);
}

int32_t FloatToFixed12(TMachine& machine, const TProgramLine& line, TEngineContext&) {
  return RunConversion(machine, line, ToFixed, 12);
}

int32_t FloatToFixed15(TMachine& machine, const TProgramLine& line, TEngineContext&) {
  return RunConversion(machine, line, ToFixed, 15);
}

int32_t FixedToFloat0(TMachine& machine, const TProgramLine& line, TEngineContext&) {
  return RunConversion(machine, line, ToFloat, 0);
}

int32_t FixedToFloat4(TMachine& machine, const TProgramLine& line, TEngineContext&) {
  return RunConversion(machine, line, ToFloat, 4);
}

int32_t FixedToFloat12(TMachine& machine, const TProgramLine& line, TEngineContext&) {
  return RunConversion(machine, line, ToFloat, 12);
}

int32_t FixedToFloat15(TMachine& machine, const TProgramLine& line, TEngineContext&) {
  return RunConversion(machine, line, ToFloat, 15);
}

}  // namespace zarvik
