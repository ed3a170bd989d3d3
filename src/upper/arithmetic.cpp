// Vector add, subtract, multiply, multiply-add and multiply-subtract in every
// form: plain, I, Q, broadcast, and the accumulator forms.
#include "core/float_ops.h"
#include "core/status.h"
#include "upper/upper.h"
#include "upper/upper_support.h"

namespace zarvik {

namespace {

enum class TFormula { Add, Subtract, Multiply, MultiplyAdd, MultiplySubtract };

constexpr bool ReadsAccumulator(TFormula formula) {
  return formula == TFormula::MultiplyAdd || formula == TFormula::MultiplySubtract;
}

// The exact product of two singles fits a double, so the sum with ACC is the
// only rounding before the store.
double Evaluate(TFormula formula, double s, double t, double acc) {
  switch (formula) {
    case TFormula::Add: return CheckedAdd(s, t);
    case TFormula::Subtract: return CheckedSub(s, t);
    case TFormula::Multiply: return CheckedMul(s, t);
    case TFormula::MultiplyAdd: return CheckedAdd(CheckedMul(s, t), acc);
    case TFormula::MultiplySubtract: return CheckedSub(acc, CheckedMul(s, t));
  }
  return 0.0;
}

// Exponent all ones: an infinity or a NaN, the only inputs that can make an
// invalid operation or need the checked path.
inline bool IsSpecial(uint32_t bits) { return (bits & 0x7F800000u) == 0x7F800000u; }

template <TFormula F>
double Fast(double s, double t, double acc) {
  if constexpr (F == TFormula::Add) return s + t;
  if constexpr (F == TFormula::Subtract) return s - t;
  if constexpr (F == TFormula::Multiply) return s * t;
  if constexpr (F == TFormula::MultiplyAdd) return s * t + acc;
  if constexpr (F == TFormula::MultiplySubtract) return acc - s * t;
}

template <TFormula F>
int32_t RunArithmetic(TMachine& machine, const TProgramLine& line) {
  TUpperRoles roles;
  if (!ArithmeticRoles(line, roles)) return kStatusCompleted;
  const int32_t status = CheckTwoSources(machine, line, true);
  if (status != kStatusCompleted) return status;

  constexpr bool readsAcc = ReadsAccumulator(F);
  const TSecondValues t = ReadSecondValues(machine, roles);
  TRegister& dest = machine.Regs[roles.Dest];
  const TRegister& sReg = machine.Regs[roles.Source];
  const TRegister& accReg = machine.Regs[kSlotAcc];
  // Writing lane l changes no other lane, so reading every s(l) and ACC(l)
  // first is the same as reading each just before its lane is written, also
  // when the destination is s or ACC.
  const uint32_t s[4] = {sReg.X, sReg.Y, sReg.Z, sReg.W};
  const uint32_t acc[4] = {accReg.X, accReg.Y, accReg.Z, accReg.W};
  const uint32_t lanes = UpperLanes(line);
  // First every lane unchecked. An infinity or NaN among a lane's inputs
  // always gives an infinity or NaN, so when every selected result is finite
  // no input was special and nothing overflowed: no check is needed.
  uint32_t result[4];
  uint32_t nonFinite = 0;
  for (int l = 0; l < 4; ++l) {
    const double c = readsAcc ? static_cast<double>(std::bit_cast<float>(acc[l])) : 0.0;
    const float r =
        static_cast<float>(Fast<F>(std::bit_cast<float>(s[l]), std::bit_cast<float>(t.Lane[l]), c));
    result[l] = std::bit_cast<uint32_t>(r);
    nonFinite |= static_cast<uint32_t>(IsSpecial(result[l])) << l;
  }
  if ((nonFinite & lanes) != 0) {
    // Rare: redo the selected lanes with every check, which raises the error
    // or confirms an IEEE infinity or quiet NaN.
    for (int l = 0; l < 4; ++l) {
      if ((lanes & (1u << l)) == 0) continue;
      const double c = readsAcc ? Operand(acc[l]) : 0.0;
      result[l] = StoreSingle(Evaluate(F, Operand(s[l]), Operand(t.Lane[l]), c));
    }
  }
  for (int l = 0; l < 4; ++l) {
    if ((lanes & (1u << l)) != 0) dest.SetLane(l, result[l]);
  }

  StampRead(machine, roles.Source);
  StampRead(machine, roles.Second);
  if (readsAcc) StampRead(machine, kSlotAcc);
  StampWrite(machine, roles.Dest, kUpperLatency);
  return kStatusCompleted;
}

}  // namespace

int32_t VectorAdd(TMachine& machine, const TProgramLine& line) {
  return RunArithmetic<TFormula::Add>(machine, line);
}

int32_t VectorSubtract(TMachine& machine, const TProgramLine& line) {
  return RunArithmetic<TFormula::Subtract>(machine, line);
}

int32_t VectorMultiply(TMachine& machine, const TProgramLine& line) {
  return RunArithmetic<TFormula::Multiply>(machine, line);
}

int32_t MultiplyAdd(TMachine& machine, const TProgramLine& line) {
  return RunArithmetic<TFormula::MultiplyAdd>(machine, line);
}

int32_t MultiplySubtract(TMachine& machine, const TProgramLine& line) {
  return RunArithmetic<TFormula::MultiplySubtract>(machine, line);
}

}  // namespace zarvik
