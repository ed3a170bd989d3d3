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

// A lane operand's value: of its VF, the lane its first field letter names.
double LaneValue(const TMachine& machine, const TOperand& operand) {
  return Operand(machine.Regs[VFOf(operand)].Lane(LaneOperandIndex(operand)));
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
              int sourceSlot, int otherSourceSlot = -1) {
  // Narrow first: an overflow must leave everything unchanged.
  std::optional<uint32_t> bits;
  if (result.has_value()) bits = StoreSingle(*result);
  StampRead(machine, sourceSlot);
  if (otherSourceSlot >= 0) StampRead(machine, otherSourceSlot);
  if (bits.has_value()) machine.Regs[resultSlot].X = *bits;
  StampWrite(machine, resultSlot, countdown);
}

// One lane operand (operand 1) in, result into `resultSlot`.
using TLaneFunction = std::optional<double> (*)(double a);

int32_t LaneFunction(TMachine& machine, const TProgramLine& line, int resultSlot, int32_t countdown,
                     TLaneFunction function) {
  const TOperand& source = LowerOperand(line, 1);
  if (CheckOperand(machine, source) != 0) return kStatusStallParam2;
  const std::optional<double> result = function(LaneValue(machine, source));
  Complete(machine, resultSlot, countdown, result, VFOf(source));
  return kStatusCompleted;
}

// Lanes x, y and z of the VF of operand 1 in (field letters ignored), result
// into P; these functions have no guard.
using TVectorFunction = double (*)(double x, double y, double z);

int32_t VectorFunction(TMachine& machine, const TProgramLine& line, int32_t countdown,
                       TVectorFunction function) {
  const TOperand& source = LowerOperand(line, 1);
  if (CheckOperand(machine, source) != 0) return kStatusStallParam2;
  const TRegister& reg = machine.Regs[VFOf(source)];
  const double result = function(Operand(reg.X), Operand(reg.Y), Operand(reg.Z));
  Complete(machine, kSlotP, countdown, result, VFOf(source));
  return kStatusCompleted;
}

// Arctangent of lane `numeratorLane` over lane x of the VF of operand 1,
// computed only when both lanes are nonzero. Both lanes are compared, so a NaN
// in either is an invalid operation.
int32_t ArctangentByX(TMachine& machine, const TProgramLine& line, int numeratorLane) {
  const TOperand& source = LowerOperand(line, 1);
  if (CheckOperand(machine, source) != 0) return kStatusStallParam2;
  const TRegister& reg = machine.Regs[VFOf(source)];
  const double x = Operand(reg.X);
  const double numerator = Operand(reg.Lane(numeratorLane));
  const bool xIsZero = CheckedEqual(x, 0.0);
  const bool numeratorIsZero = CheckedEqual(numerator, 0.0);
  std::optional<double> result;
  if (!xIsZero && !numeratorIsZero) result = std::atan(CheckedDiv(numerator, x));
  Complete(machine, kSlotP, 54, result, VFOf(source));
  return kStatusCompleted;
}

// The two divisions into Q, a over `denominator(b)`: a zero b computes nothing
// and sets the sticky I flag (0 by 0) or D flag (anything else by 0).
using TDenominator = double (*)(double b);

int32_t Division(TMachine& machine, const TProgramLine& line, int32_t countdown, TDenominator denominator) {
  const TOperand& dividendOperand = LowerOperand(line, 1);
  const TOperand& divisorOperand = LowerOperand(line, 2);
  if (CheckOperand(machine, dividendOperand) != 0) return kStatusStallParam2;
  if (CheckOperand(machine, divisorOperand) != 0) return kStatusStallParam3;
  const double a = LaneValue(machine, dividendOperand);
  const double b = LaneValue(machine, divisorOperand);
  std::optional<double> result;
  uint32_t flags = 0;
  if (CheckedEqual(b, 0.0)) {
    flags = CheckedEqual(a, 0.0) ? kStatusI : kStatusD;
  } else {
    result = CheckedDiv(a, denominator(b));
  }
  Complete(machine, kSlotQ, countdown, result, VFOf(dividendOperand), VFOf(divisorOperand));
  machine.StatusFlags |= flags;
  return kStatusCompleted;
}

int32_t WaitFor(TMachine& machine, int slot) {
  // During a lower try CurrentLine names the line being executed; its
  // LineCycles take the waited cycles. A countdown below 0 never ticks to 0,
  // so only a positive one is waited for.
  if (machine.CurrentLine >= kMaxLines) return kStatusCompleted;
  TProgramLine& line = machine.Lines[machine.CurrentLine];
  while (!machine.Ready(slot)) PassWaitedCycle(machine, line, slot);
  return kStatusCompleted;
}

}  // namespace

// Divider.

int32_t Divide(TMachine& machine, const TProgramLine& line) {
  // Infinite inputs give the IEEE quotient; infinity by infinity is invalid.
  return Division(machine, line, 7, [](double b) { return b; });
}

int32_t DivideBySquareRoot(TMachine& machine, const TProgramLine& line) {
  return Division(machine, line, 13, [](double b) { return CheckedSqrt(b); });
}

int32_t SquareRootToQ(TMachine& machine, const TProgramLine& line) {
  return LaneFunction(machine, line, kSlotQ, 18, [](double a) -> std::optional<double> {
    if (CheckedEqual(a, 0.0)) return std::nullopt;
    return CheckedSqrt(a);
  });
}

// Elementary-function unit.

int32_t Arctangent(TMachine& machine, const TProgramLine& line) {
  return LaneFunction(machine, line, kSlotP, 54, [](double a) -> std::optional<double> {
    if (!(CheckedLess(0.0, a) && CheckedLess(a, 1.0))) return std::nullopt;
    return std::atan(a);
  });
}

int32_t ArctangentYByX(TMachine& machine, const TProgramLine& line) {
  return ArctangentByX(machine, line, 1);
}

int32_t ArctangentZByX(TMachine& machine, const TProgramLine& line) {
  return ArctangentByX(machine, line, 2);
}

int32_t ExponentialOfNegation(TMachine& machine, const TProgramLine& line) {
  return LaneFunction(machine, line, kSlotP, 44, [](double a) -> std::optional<double> {
    if (!CheckedGreater(a, 0.0)) return std::nullopt;
    return std::exp(-a);
  });
}

int32_t VectorLength(TMachine& machine, const TProgramLine& line) {
  return VectorFunction(machine, line, 18,
                        [](double x, double y, double z) { return std::sqrt(SquaredLengthOf(x, y, z)); });
}

int32_t Reciprocal(TMachine& machine, const TProgramLine& line) {
  return LaneFunction(machine, line, kSlotP, 12, [](double a) -> std::optional<double> {
    if (CheckedEqual(a, 0.0)) return std::nullopt;
    return CheckedDiv(1.0, a);
  });
}

int32_t ReciprocalVectorLength(TMachine& machine, const TProgramLine& line) {
  return VectorFunction(machine, line, 24, [](double x, double y, double z) {
    const double squared = SquaredLengthOf(x, y, z);
    if (squared == 0.0) RaiseDivisionByZero();
    return CheckedDiv(1.0, std::sqrt(squared));
  });
}

int32_t ReciprocalSquaredLength(TMachine& machine, const TProgramLine& line) {
  return VectorFunction(machine, line, 18, [](double x, double y, double z) {
    const double squared = SquaredLengthOf(x, y, z);
    if (squared == 0.0) RaiseDivisionByZero();
    return CheckedDiv(1.0, squared);
  });
}

int32_t ReciprocalSquareRoot(TMachine& machine, const TProgramLine& line) {
  return LaneFunction(machine, line, kSlotP, 18, [](double a) -> std::optional<double> {
    if (CheckedEqual(a, 0.0)) return std::nullopt;
    return CheckedDiv(1.0, CheckedSqrt(a));
  });
}

int32_t SquaredLength(TMachine& machine, const TProgramLine& line) {
  return VectorFunction(machine, line, 11, SquaredLengthOf);
}

int32_t Sine(TMachine& machine, const TProgramLine& line) {
  // The sine of an infinity has no value: a NaN born of a number is invalid.
  return LaneFunction(machine, line, kSlotP, 29,
                      [](double a) -> std::optional<double> { return CheckInvalid(std::sin(a), a, a); });
}

int32_t SquareRootToP(TMachine& machine, const TProgramLine& line) {
  return LaneFunction(machine, line, kSlotP, 12, [](double a) -> std::optional<double> {
    if (!CheckedGreaterEqual(a, 0.0)) return std::nullopt;
    return std::sqrt(a);
  });
}

int32_t LaneSum(TMachine& machine, const TProgramLine& line) {
  return VectorFunction(machine, line, 12,
                        [](double x, double y, double z) { return CheckedAdd(CheckedAdd(x, y), z); });
}

// Waits.

int32_t WaitForP(TMachine& machine, const TProgramLine&) { return WaitFor(machine, kSlotP); }

int32_t WaitForQ(TMachine& machine, const TProgramLine&) { return WaitFor(machine, kSlotQ); }

}  // namespace zarvik
