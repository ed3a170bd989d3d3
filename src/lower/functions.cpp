// The divider (results in Q) and the elementary-function unit (results in P),
// and the two waits that let time pass until Q or P is fixed.
//
// A function computes its result at once, in double precision with the
// <cmath> functions, narrows it to single once and writes it into lane x of
// Q or P; latency lives only in the register's countdown. A guard that does
// not hold leaves Q or P as it was, but the behaviour still completes, stamps
// and restarts the countdown.
//
// Every error (an invalid comparison, a square root of a negative number, a
// division by zero, an overflow when narrowing) is raised before anything is
// written, so an interrupted step leaves Q, P, the flags and the stamps as
// they were.
#include <cmath>
#include <optional>

#include "core/behaviour_support.h"
#include "core/cycle.h"
#include "core/float_ops.h"
#include "core/operand_check.h"
#include "core/status.h"
#include "lower/lower.h"

namespace zarvik {

namespace {

// The functions' operand access, one body for both forms: source k (0 or
// 1) is the VF register of operand k + 1 and the lane its first field
// letter names (x when none), checked for readiness in order.
template <int Sources>
class TFunctionLineAccess {
 public:
  TFunctionLineAccess(TMachine& machine, const TProgramLine& line) : machine_(machine), line_(line) {}

  TRegister& Register(int source) const { return machine_.Regs[VFOf(Source(source))]; }
  int Lane(int source) const { return LaneOperandIndex(Source(source)); }
  bool Ready(int source) const { return CheckOperand(machine_, Source(source)) == kStatusCompleted; }

  // Stores what this access reads into `half`: the registers, their checks
  // and, in Immediate, the lane of source k in byte k. False when a source
  // names no register: such lines keep the general form.
  static bool Decode(const TProgramLine& line, TResolvedHalf& half) {
    int checked[Sources] = {};
    for (int k = 0; k < Sources; ++k) {
      int32_t notReady = 0;
      if (!DecodeOperandCheck(LowerOperand(line, k + 1), checked[k], notReady)) return false;
    }
    half.Immediate = 0;
    for (int k = 0; k < Sources; ++k) {
      const TOperand& source = LowerOperand(line, k + 1);
      half.CheckSlot[k] = SlotOffset(checked[k]);
      half.Slot[k] = SlotOffset(VFOf(source));
      half.Immediate |= LaneOperandIndex(source) << (8 * k);
    }
    half.Checks = Sources;
    return true;
  }

 private:
  const TOperand& Source(int source) const { return LowerOperand(line_, source + 1); }

  TMachine& machine_;
  const TProgramLine& line_;
};

class TFunctionDecodedAccess : public TDecodedAccess<kUnitLower> {
 public:
  using TDecodedAccess<kUnitLower>::TDecodedAccess;
  int Lane(int source) const { return (Immediate() >> (8 * source)) & 3; }
};

// Sets half.Run to the specialised form `Run` when the line decodes.
template <int Sources, TBehaviourFunction Run>
void SpecialiseFunction(const TProgramLine& line, TResolvedHalf& half) {
  if (TFunctionLineAccess<Sources>::Decode(line, half)) half.Run = Run;
}

// Square root of an input the guards did not exclude: a negative number has
// none, which is an invalid operation rather than a NaN left in the register.
double CheckedSqrt(double value) {
  if (value < 0.0) RaiseInvalid();
  return std::sqrt(value);
}

double SquaredLengthOf(double x, double y, double z) {
  return CheckedAdd(CheckedAdd(CheckedMul(x, x), CheckedMul(y, y)), CheckedMul(z, z));
}

// The completing half of every function: stamps the VF registers read, writes
// the narrowed result (when the guard held) and starts the countdown.
void Complete(TMachine& machine, int resultSlot, int32_t countdown, std::optional<double> result,
              TRegister& source, TRegister* otherSource = nullptr) {
  // Narrow first: an overflow must leave everything unchanged.
  std::optional<uint32_t> bits;
  if (result.has_value()) bits = StoreSingle(*result);
  StampRead(machine, source);
  if (otherSource != nullptr) StampRead(machine, *otherSource);
  if (bits.has_value()) machine.Regs[resultSlot].X = *bits;
  StampWrite(machine, resultSlot, countdown);
}

// One lane operand (operand 1) in, result into `resultSlot`.
using TLaneFunction = std::optional<double> (*)(double a);

template <typename TAccess, int ResultSlot, int32_t Countdown, TLaneFunction Function>
int32_t LaneFunction(TMachine& machine, const TProgramLine& line, TEngineContext&) {
  const TAccess operands(machine, line);
  if (!operands.Ready(0)) return kStatusStallParam2;
  TRegister& source = operands.Register(0);
  const std::optional<double> result = Function(Operand(source.Lane(operands.Lane(0))));
  Complete(machine, ResultSlot, Countdown, result, source);
  return kStatusCompleted;
}

// Lanes x, y and z of the VF of operand 1 in (field letters ignored), result
// into P; these functions have no guard.
using TVectorFunction = double (*)(double x, double y, double z);

template <typename TAccess, int32_t Countdown, TVectorFunction Function>
int32_t VectorFunction(TMachine& machine, const TProgramLine& line, TEngineContext&) {
  const TAccess operands(machine, line);
  if (!operands.Ready(0)) return kStatusStallParam2;
  TRegister& reg = operands.Register(0);
  const double result = Function(Operand(reg.X), Operand(reg.Y), Operand(reg.Z));
  Complete(machine, kSlotP, Countdown, result, reg);
  return kStatusCompleted;
}

// Arctangent of lane `NumeratorLane` over lane x of the VF of operand 1,
// computed only when both lanes are nonzero. Both lanes are compared, so a NaN
// in either is an invalid operation.
template <typename TAccess, int NumeratorLane>
int32_t ArctangentByX(TMachine& machine, const TProgramLine& line, TEngineContext&) {
  const TAccess operands(machine, line);
  if (!operands.Ready(0)) return kStatusStallParam2;
  TRegister& reg = operands.Register(0);
  const double x = Operand(reg.X);
  const double numerator = Operand(reg.Lane(NumeratorLane));
  const bool xIsZero = CheckedEqual(x, 0.0);
  const bool numeratorIsZero = CheckedEqual(numerator, 0.0);
  std::optional<double> result;
  if (!xIsZero && !numeratorIsZero) result = std::atan(CheckedDiv(numerator, x));
  Complete(machine, kSlotP, 54, result, reg);
  return kStatusCompleted;
}

// The two divisions into Q, a over `Denominator(b)`: a zero b computes nothing
// and sets the sticky I flag (0 by 0) or D flag (anything else by 0).
using TDenominator = double (*)(double b);

template <typename TAccess, int32_t Countdown, TDenominator Denominator>
int32_t Division(TMachine& machine, const TProgramLine& line, TEngineContext&) {
  const TAccess operands(machine, line);
  if (!operands.Ready(0)) return kStatusStallParam2;
  if (!operands.Ready(1)) return kStatusStallParam3;
  TRegister& dividend = operands.Register(0);
  TRegister& divisor = operands.Register(1);
  const double a = Operand(dividend.Lane(operands.Lane(0)));
  const double b = Operand(divisor.Lane(operands.Lane(1)));
  std::optional<double> result;
  uint32_t flags = 0;
  if (CheckedEqual(b, 0.0)) {
    flags = CheckedEqual(a, 0.0) ? kStatusI : kStatusD;
  } else {
    result = CheckedDiv(a, Denominator(b));
  }
  Complete(machine, kSlotQ, Countdown, result, dividend, &divisor);
  machine.StatusFlags |= flags;
  return kStatusCompleted;
}

// Each function's body with its constants, in its general form (the operand
// records) and its specialised form (decoded once per line).
template <template <typename> class TBody, int Sources>
struct TFunctionForms {
  static int32_t General(TMachine& machine, const TProgramLine& line, TEngineContext& engine) {
    return TBody<TFunctionLineAccess<Sources>>::Run(machine, line, engine);
  }
  static void Specialise(const TProgramLine& line, TResolvedHalf& half) {
    SpecialiseFunction<Sources, &TBody<TFunctionDecodedAccess>::Run>(line, half);
  }
};

template <int ResultSlot, int32_t Countdown, TLaneFunction Function>
struct TLaneBody {
  template <typename TAccess>
  struct Body {
    static int32_t Run(TMachine& machine, const TProgramLine& line, TEngineContext& engine) {
      return LaneFunction<TAccess, ResultSlot, Countdown, Function>(machine, line, engine);
    }
  };
  using Forms = TFunctionForms<Body, 1>;
};

template <int32_t Countdown, TVectorFunction Function>
struct TVectorBody {
  template <typename TAccess>
  struct Body {
    static int32_t Run(TMachine& machine, const TProgramLine& line, TEngineContext& engine) {
      return VectorFunction<TAccess, Countdown, Function>(machine, line, engine);
    }
  };
  using Forms = TFunctionForms<Body, 1>;
};

template <int NumeratorLane>
struct TArctangentBody {
  template <typename TAccess>
  struct Body {
    static int32_t Run(TMachine& machine, const TProgramLine& line, TEngineContext& engine) {
      return ArctangentByX<TAccess, NumeratorLane>(machine, line, engine);
    }
  };
  using Forms = TFunctionForms<Body, 1>;
};

template <int32_t Countdown, TDenominator Denominator>
struct TDivisionBody {
  template <typename TAccess>
  struct Body {
    static int32_t Run(TMachine& machine, const TProgramLine& line, TEngineContext& engine) {
      return Division<TAccess, Countdown, Denominator>(machine, line, engine);
    }
  };
  using Forms = TFunctionForms<Body, 2>;
};

double Itself(double b) { return b; }
double SquareRootOf(double b) { return CheckedSqrt(b); }

std::optional<double> SquareRootToQValue(double a) {
  if (CheckedEqual(a, 0.0)) return std::nullopt;
  return CheckedSqrt(a);
}
std::optional<double> ArctangentValue(double a) {
  if (!(CheckedLess(0.0, a) && CheckedLess(a, 1.0))) return std::nullopt;
  return std::atan(a);
}
std::optional<double> ExponentialOfNegationValue(double a) {
  if (!CheckedGreater(a, 0.0)) return std::nullopt;
  return std::exp(-a);
}
std::optional<double> ReciprocalValue(double a) {
  if (CheckedEqual(a, 0.0)) return std::nullopt;
  return CheckedDiv(1.0, a);
}
std::optional<double> ReciprocalSquareRootValue(double a) {
  if (CheckedEqual(a, 0.0)) return std::nullopt;
  return CheckedDiv(1.0, CheckedSqrt(a));
}
// The sine of an infinity has no value: a NaN born of a number is invalid.
std::optional<double> SineValue(double a) { return CheckInvalid(std::sin(a), a, a); }
std::optional<double> SquareRootToPValue(double a) {
  if (!CheckedGreaterEqual(a, 0.0)) return std::nullopt;
  return std::sqrt(a);
}
double VectorLengthOf(double x, double y, double z) { return std::sqrt(SquaredLengthOf(x, y, z)); }
double ReciprocalVectorLengthOf(double x, double y, double z) {
  const double squared = SquaredLengthOf(x, y, z);
  if (squared == 0.0) RaiseDivisionByZero();
  return CheckedDiv(1.0, std::sqrt(squared));
}
double ReciprocalSquaredLengthOf(double x, double y, double z) {
  const double squared = SquaredLengthOf(x, y, z);
  if (squared == 0.0) RaiseDivisionByZero();
  return CheckedDiv(1.0, squared);
}
double LaneSumOf(double x, double y, double z) { return CheckedAdd(CheckedAdd(x, y), z); }

// Infinite inputs give the IEEE quotient; infinity by infinity is invalid.
using TDivide = TDivisionBody<7, Itself>::Forms;
using TDivideBySquareRoot = TDivisionBody<13, SquareRootOf>::Forms;
using TSquareRootToQ = TLaneBody<kSlotQ, 18, SquareRootToQValue>::Forms;
using TArctangent = TLaneBody<kSlotP, 54, ArctangentValue>::Forms;
using TArctangentYByX = TArctangentBody<1>::Forms;
using TArctangentZByX = TArctangentBody<2>::Forms;
using TExponentialOfNegation = TLaneBody<kSlotP, 44, ExponentialOfNegationValue>::Forms;
using TVectorLength = TVectorBody<18, VectorLengthOf>::Forms;
using TReciprocal = TLaneBody<kSlotP, 12, ReciprocalValue>::Forms;
using TReciprocalVectorLength = TVectorBody<24, ReciprocalVectorLengthOf>::Forms;
using TReciprocalSquaredLength = TVectorBody<18, ReciprocalSquaredLengthOf>::Forms;
using TReciprocalSquareRoot = TLaneBody<kSlotP, 18, ReciprocalSquareRootValue>::Forms;
using TSquaredLength = TVectorBody<11, SquaredLengthOf>::Forms;
using TSine = TLaneBody<kSlotP, 29, SineValue>::Forms;
using TSquareRootToP = TLaneBody<kSlotP, 12, SquareRootToPValue>::Forms;
using TLaneSum = TVectorBody<12, LaneSumOf>::Forms;

int32_t WaitFor(TMachine& machine, TEngineContext& engine, int slot) {
  // During a lower try CurrentLine names the line being executed; its
  // LineCycles take the waited cycles. A countdown below 0 never ticks to 0,
  // so only a positive one is waited for.
  if (machine.CurrentLine >= kMaxLines) return kStatusCompleted;
  TProgramLine& line = machine.Lines[machine.CurrentLine];
  // Nobody to tell of the waited cycles: they pass at once.
  if (engine.Report == nullptr && !machine.Ready(slot)) {
    PassCycles(machine, line, machine.Regs[slot].ReadyTick - machine.RegisterTick());
  }
  while (!machine.Ready(slot)) PassWaitedCycle(machine, engine, line, slot);
  return kStatusCompleted;
}

}  // namespace

// The divider and the elementary-function unit.

int32_t Divide(TMachine& machine, const TProgramLine& line, TEngineContext& engine) {
  return TDivide::General(machine, line, engine);
}
void SpecialiseDivide(const TProgramLine& line, TResolvedHalf& half) { TDivide::Specialise(line, half); }

int32_t DivideBySquareRoot(TMachine& machine, const TProgramLine& line, TEngineContext& engine) {
  return TDivideBySquareRoot::General(machine, line, engine);
}
void SpecialiseDivideBySquareRoot(const TProgramLine& line, TResolvedHalf& half) {
  TDivideBySquareRoot::Specialise(line, half);
}

int32_t SquareRootToQ(TMachine& machine, const TProgramLine& line, TEngineContext& engine) {
  return TSquareRootToQ::General(machine, line, engine);
}
void SpecialiseSquareRootToQ(const TProgramLine& line, TResolvedHalf& half) {
  TSquareRootToQ::Specialise(line, half);
}

int32_t Arctangent(TMachine& machine, const TProgramLine& line, TEngineContext& engine) {
  return TArctangent::General(machine, line, engine);
}
void SpecialiseArctangent(const TProgramLine& line, TResolvedHalf& half) {
  TArctangent::Specialise(line, half);
}

int32_t ArctangentYByX(TMachine& machine, const TProgramLine& line, TEngineContext& engine) {
  return TArctangentYByX::General(machine, line, engine);
}
void SpecialiseArctangentYByX(const TProgramLine& line, TResolvedHalf& half) {
  TArctangentYByX::Specialise(line, half);
}

int32_t ArctangentZByX(TMachine& machine, const TProgramLine& line, TEngineContext& engine) {
  return TArctangentZByX::General(machine, line, engine);
}
void SpecialiseArctangentZByX(const TProgramLine& line, TResolvedHalf& half) {
  TArctangentZByX::Specialise(line, half);
}

int32_t ExponentialOfNegation(TMachine& machine, const TProgramLine& line, TEngineContext& engine) {
  return TExponentialOfNegation::General(machine, line, engine);
}
void SpecialiseExponentialOfNegation(const TProgramLine& line, TResolvedHalf& half) {
  TExponentialOfNegation::Specialise(line, half);
}

int32_t VectorLength(TMachine& machine, const TProgramLine& line, TEngineContext& engine) {
  return TVectorLength::General(machine, line, engine);
}
void SpecialiseVectorLength(const TProgramLine& line, TResolvedHalf& half) {
  TVectorLength::Specialise(line, half);
}

int32_t Reciprocal(TMachine& machine, const TProgramLine& line, TEngineContext& engine) {
  return TReciprocal::General(machine, line, engine);
}
void SpecialiseReciprocal(const TProgramLine& line, TResolvedHalf& half) {
  TReciprocal::Specialise(line, half);
}

int32_t ReciprocalVectorLength(TMachine& machine, const TProgramLine& line, TEngineContext& engine) {
  return TReciprocalVectorLength::General(machine, line, engine);
}
void SpecialiseReciprocalVectorLength(const TProgramLine& line, TResolvedHalf& half) {
  TReciprocalVectorLength::Specialise(line, half);
}

int32_t ReciprocalSquaredLength(TMachine& machine, const TProgramLine& line, TEngineContext& engine) {
  return TReciprocalSquaredLength::General(machine, line, engine);
}
void SpecialiseReciprocalSquaredLength(const TProgramLine& line, TResolvedHalf& half) {
  TReciprocalSquaredLength::Specialise(line, half);
}

int32_t ReciprocalSquareRoot(TMachine& machine, const TProgramLine& line, TEngineContext& engine) {
  return TReciprocalSquareRoot::General(machine, line, engine);
}
void SpecialiseReciprocalSquareRoot(const TProgramLine& line, TResolvedHalf& half) {
  TReciprocalSquareRoot::Specialise(line, half);
}

int32_t SquaredLength(TMachine& machine, const TProgramLine& line, TEngineContext& engine) {
  return TSquaredLength::General(machine, line, engine);
}
void SpecialiseSquaredLength(const TProgramLine& line, TResolvedHalf& half) {
  TSquaredLength::Specialise(line, half);
}

int32_t Sine(TMachine& machine, const TProgramLine& line, TEngineContext& engine) {
  return TSine::General(machine, line, engine);
}
void SpecialiseSine(const TProgramLine& line, TResolvedHalf& half) { TSine::Specialise(line, half); }

int32_t SquareRootToP(TMachine& machine, const TProgramLine& line, TEngineContext& engine) {
  return TSquareRootToP::General(machine, line, engine);
}
void SpecialiseSquareRootToP(const TProgramLine& line, TResolvedHalf& half) {
  TSquareRootToP::Specialise(line, half);
}

int32_t LaneSum(TMachine& machine, const TProgramLine& line, TEngineContext& engine) {
  return TLaneSum::General(machine, line, engine);
}
void SpecialiseLaneSum(const TProgramLine& line, TResolvedHalf& half) { TLaneSum::Specialise(line, half); }

// Waits.

int32_t WaitForP(TMachine& machine, const TProgramLine&, TEngineContext& engine) {
  return WaitFor(machine, engine, kSlotP);
}

int32_t WaitForQ(TMachine& machine, const TProgramLine&, TEngineContext& engine) {
  return WaitFor(machine, engine, kSlotQ);
}

}  // namespace zarvik
