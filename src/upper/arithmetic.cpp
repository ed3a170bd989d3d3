// Vector add, subtract, multiply, multiply-add and multiply-subtract in every
// form: plain, I, Q, broadcast, and the accumulator forms.
#include "core/float_ops.h"
#include "core/status.h"
#include "upper/upper.h"
#include "upper/upper_support.h"

namespace zarvik {

namespace {

enum class TFormula { Add, Subtract, Multiply, MultiplyAdd, MultiplySubtract };

bool ReadsAccumulator(TFormula formula) {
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

int32_t RunArithmetic(TMachine& machine, const TProgramLine& line, TFormula formula) {
  TUpperRoles roles;
  if (!ArithmeticRoles(line, roles)) return kStatusCompleted;
  const int32_t status = CheckTwoSources(machine, line, true);
  if (status != kStatusCompleted) return status;

  const TSecondValues t = ReadSecondValues(machine, roles);
  const bool readsAcc = ReadsAccumulator(formula);
  TRegister& dest = machine.Regs[roles.Dest];
  const TRegister& s = machine.Regs[roles.Source];
  const TRegister& acc = machine.Regs[kSlotAcc];
  // s(l) and ACC(l) are read just before lane l is written: the destination
  // may be either of them.
  ForEachUpperLane(line, [&](int l) {
    const double a = Operand(s.Lane(l));
    const double b = Operand(t.Lane[l]);
    const double c = readsAcc ? Operand(acc.Lane(l)) : 0.0;
    dest.SetLane(l, StoreSingle(Evaluate(formula, a, b, c)));
  });

  StampRead(machine, roles.Source);
  StampRead(machine, roles.Second);
  if (readsAcc) StampRead(machine, kSlotAcc);
  StampWrite(machine, roles.Dest, kUpperLatency);
  return kStatusCompleted;
}

}  // namespace

int32_t VectorAdd(TMachine& machine, const TProgramLine& line) {
  return RunArithmetic(machine, line, TFormula::Add);
}

int32_t VectorSubtract(TMachine& machine, const TProgramLine& line) {
  return RunArithmetic(machine, line, TFormula::Subtract);
}

int32_t VectorMultiply(TMachine& machine, const TProgramLine& line) {
  return RunArithmetic(machine, line, TFormula::Multiply);
}

int32_t MultiplyAdd(TMachine& machine, const TProgramLine& line) {
  return RunArithmetic(machine, line, TFormula::MultiplyAdd);
}

int32_t MultiplySubtract(TMachine& machine, const TProgramLine& line) {
  return RunArithmetic(machine, line, TFormula::MultiplySubtract);
}

}  // namespace zarvik
