// The lower unit's integer ALU: 16-bit two's complement on the VI registers,
// wrapping silently; immediates contribute their low 16 bits.
#include "lower/integer_forms.h"
#include "lower/lower.h"

namespace zarvik {

namespace {

using namespace integer_alu;

using TRegisterAccess = TVILineAccess<3, 1, 2>;
using TSmallImmediateAccess = TVILineAccess<2, 1, 1, &TOperand::SmallImm>;
using TWideImmediateAccess = TVILineAccess<2, 1, 1, &TOperand::BigImm>;

// Decode settles its checks before it writes to the half, so a refused line leaves the half, Run
// included, as the caller passed it.
template <TIntegerOperation Op>
void SpecialiseRegisterForm(const TProgramLine& line, TResolvedHalf& half) {
  SpecialiseWith<TRegisterAccess, kRegisterForm<Op>>(line, half);
}

// TAccess only decides which immediate field Decode copies into the half. kImmediateForm then
// reads that copy, so one specialised body serves both immediate widths.
template <TIntegerOperation Op, typename TAccess>
void SpecialiseImmediateForm(const TProgramLine& line, TResolvedHalf& half) {
  SpecialiseWith<TAccess, kImmediateForm<Op>>(line, half);
}

}  // namespace

// A stall returns before the sum is written: kStatusStallParam2 when operand 1 is not ready,
// otherwise kStatusStallParam3 for operand 2. 0xFFFF + 1 gives 0.
int32_t IntegerAdd(TMachine& machine, const TProgramLine& line, TEngineContext& engine) {
  return RegisterForm<TIntegerOperation::Add, TRegisterAccess>(machine, line, engine);
}

int32_t IntegerAddSmallImmediate(TMachine& machine, const TProgramLine& line, TEngineContext& engine) {
  return ImmediateForm<TIntegerOperation::Add, TSmallImmediateAccess>(machine, line, engine);
}

// Differs from the small form only in reading BigImm. The body cuts it to 16 bits, so 0x12345 adds
// 0x2345.
int32_t IntegerAddWideImmediate(TMachine& machine, const TProgramLine& line, TEngineContext& engine) {
  return ImmediateForm<TIntegerOperation::Add, TWideImmediateAccess>(machine, line, engine);
}

int32_t IntegerAnd(TMachine& machine, const TProgramLine& line, TEngineContext& engine) {
  return RegisterForm<TIntegerOperation::And, TRegisterAccess>(machine, line, engine);
}

int32_t IntegerOr(TMachine& machine, const TProgramLine& line, TEngineContext& engine) {
  return RegisterForm<TIntegerOperation::Or, TRegisterAccess>(machine, line, engine);
}

// Operand order matters: operand 1 minus operand 2, so 3 - 5 leaves 0xFFFE.
int32_t IntegerSubtract(TMachine& machine, const TProgramLine& line, TEngineContext& engine) {
  return RegisterForm<TIntegerOperation::Subtract, TRegisterAccess>(machine, line, engine);
}

int32_t IntegerSubtractWideImmediate(TMachine& machine, const TProgramLine& line, TEngineContext& engine) {
  return ImmediateForm<TIntegerOperation::Subtract, TWideImmediateAccess>(machine, line, engine);
}

// Must name the same operation as IntegerAdd, since a line may run in either form and has to give
// the same result.
void SpecialiseIntegerAdd(const TProgramLine& line, TResolvedHalf& half) {
  SpecialiseRegisterForm<TIntegerOperation::Add>(line, half);
}

void SpecialiseIntegerAddSmallImmediate(const TProgramLine& line, TResolvedHalf& half) {
  SpecialiseImmediateForm<TIntegerOperation::Add, TSmallImmediateAccess>(line, half);
}

// The access type must match the one in IntegerAddWideImmediate; with the small one, Decode would
// copy SmallImm instead of BigImm.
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

// The immediate is stored as it stands, not negated; Apply subtracts it when the line runs.
void SpecialiseIntegerSubtractWideImmediate(const TProgramLine& line, TResolvedHalf& half) {
  SpecialiseImmediateForm<TIntegerOperation::Subtract, TWideImmediateAccess>(line, half);
}

}  // namespace zarvik
