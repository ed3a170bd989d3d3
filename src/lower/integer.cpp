// The lower unit's integer ALU: 16-bit two's complement on the VI registers,
// wrapping silently; immediates contribute their low 16 bits.
#include "core/status.h"
#include "lower/lower.h"
#include "lower/lower_support.h"

namespace zarvik {

namespace {

enum class TIntegerOperation { Add, Subtract, And, Or };

template <TIntegerOperation Op>
uint16_t Apply(uint16_t a, uint16_t b) {
  if constexpr (Op == TIntegerOperation::Add) return static_cast<uint16_t>(a + b);
  if constexpr (Op == TIntegerOperation::Subtract) return static_cast<uint16_t>(a - b);
  if constexpr (Op == TIntegerOperation::And) return static_cast<uint16_t>(a & b);
  if constexpr (Op == TIntegerOperation::Or) return static_cast<uint16_t>(a | b);
}

// The one body of each form, run with the general access and with the
// decoded one. The result goes in before the stamps: a destination that is
// also a source ends with both stamps on this line.

// VI op VI: both sources tested, operand 1 first.
template <TIntegerOperation Op, typename TAccess>
int32_t RegisterForm(TMachine& machine, const TProgramLine& line, TEngineContext&) {
  const TAccess operands(machine, line);
  if (!operands.Ready(0)) return kStatusStallParam2;
  if (!operands.Ready(1)) return kStatusStallParam3;
  TRegister& destination = operands.Register(0);
  TRegister& a = operands.Register(1);
  TRegister& b = operands.Register(2);
  destination.SetVI(Apply<Op>(a.VI(), b.VI()));
  StampRead(machine, a);
  StampRead(machine, b);
  StampWrite(machine, destination, 1);
  return kStatusCompleted;
}

// VI op immediate: only the register source is tested.
template <TIntegerOperation Op, typename TAccess>
int32_t ImmediateForm(TMachine& machine, const TProgramLine& line, TEngineContext&) {
  const TAccess operands(machine, line);
  if (!operands.Ready(0)) return kStatusStallParam2;
  TRegister& destination = operands.Register(0);
  TRegister& a = operands.Register(1);
  destination.SetVI(Apply<Op>(a.VI(), static_cast<uint16_t>(operands.Immediate())));
  StampRead(machine, a);
  StampWrite(machine, destination, 1);
  return kStatusCompleted;
}

using TRegisterAccess = TVILineAccess<3, 1, 2>;
using TSmallImmediateAccess = TVILineAccess<2, 1, 1, &TOperand::SmallImm>;
using TWideImmediateAccess = TVILineAccess<2, 1, 1, &TOperand::BigImm>;

template <TIntegerOperation Op>
void SpecialiseRegisterForm(const TProgramLine& line, TResolvedHalf& half) {
  SpecialiseWith<TRegisterAccess, RegisterForm<Op, TLowerDecodedAccess>>(line, half);
}

template <TIntegerOperation Op, typename TAccess>
void SpecialiseImmediateForm(const TProgramLine& line, TResolvedHalf& half) {
  SpecialiseWith<TAccess, ImmediateForm<Op, TLowerDecodedAccess>>(line, half);
}

}  // namespace

int32_t IntegerAdd(TMachine& machine, const TProgramLine& line, TEngineContext& engine) {
  return RegisterForm<TIntegerOperation::Add, TRegisterAccess>(machine, line, engine);
}

int32_t IntegerAddSmallImmediate(TMachine& machine, const TProgramLine& line, TEngineContext& engine) {
  return ImmediateForm<TIntegerOperation::Add, TSmallImmediateAccess>(machine, line, engine);
}

int32_t IntegerAddWideImmediate(TMachine& machine, const TProgramLine& line, TEngineContext& engine) {
  return ImmediateForm<TIntegerOperation::Add, TWideImmediateAccess>(machine, line, engine);
}

int32_t IntegerAnd(TMachine& machine, const TProgramLine& line, TEngineContext& engine) {
  return RegisterForm<TIntegerOperation::And, TRegisterAccess>(machine, line, engine);
}

int32_t IntegerOr(TMachine& machine, const TProgramLine& line, TEngineContext& engine) {
  return RegisterForm<TIntegerOperation::Or, TRegisterAccess>(machine, line, engine);
}

int32_t IntegerSubtract(TMachine& machine, const TProgramLine& line, TEngineContext& engine) {
  return RegisterForm<TIntegerOperation::Subtract, TRegisterAccess>(machine, line, engine);
}

int32_t IntegerSubtractWideImmediate(TMachine& machine, const TProgramLine& line, TEngineContext& engine) {
  return ImmediateForm<TIntegerOperation::Subtract, TWideImmediateAccess>(machine, line, engine);
}

void SpecialiseIntegerAdd(const TProgramLine& line, TResolvedHalf& half) {
  SpecialiseRegisterForm<TIntegerOperation::Add>(line, half);
}

void SpecialiseIntegerAddSmallImmediate(const TProgramLine& line, TResolvedHalf& half) {
  SpecialiseImmediateForm<TIntegerOperation::Add, TSmallImmediateAccess>(line, half);
}

void SpecialiseIntegerAddWideImmediate(const TProgramLine& line, TResolvedHalf& half) {
  SpecialiseImmediateForm<TIntegerOperation::Add, TWideImmediateAccess>(line, half);
}

void SpecialiseIntegerAnd(const TProgramLine& line, TResolvedHalf& half) {
  SpecialiseRegisterForm<TIntegerOperation::And>(line, half);
}

void SpecialiseIntegerOr(const TProgramLine& line, TResolvedHalf& half) {
  SpecialiseRegisterForm<TIntegerOperation::Or>(line, half);
}

void SpecialiseIntegerSubtract(const TProgramLine& line, TResolvedHalf& half) {
  SpecialiseRegisterForm<TIntegerOperation::Subtract>(line, half);
}

void SpecialiseIntegerSubtractWideImmediate(const TProgramLine& line, TResolvedHalf& half) {
  SpecialiseImmediateForm<TIntegerOperation::Subtract, TWideImmediateAccess>(line, half);
}

}  // namespace zarvik
