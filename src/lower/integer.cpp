// The lower unit's integer ALU: 16-bit two's complement on the VI registers,
// wrapping silently; immediates contribute their low 16 bits.
#include "core/behaviour_support.h"
#include "core/operand_check.h"
#include "core/status.h"
#include "lower/lower.h"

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

// The result goes in before the stamps: a destination that is also a source
// ends with both stamps on this line.
template <TIntegerOperation Op>
int32_t ComputeRegisters(TMachine& machine, TRegister& destination, TRegister& a, TRegister& b) {
  destination.SetVI(Apply<Op>(a.VI(), b.VI()));
  StampRead(machine, a);
  StampRead(machine, b);
  StampWrite(machine, destination, 1);
  return kStatusCompleted;
}

template <TIntegerOperation Op>
int32_t ComputeImmediate(TMachine& machine, TRegister& destination, TRegister& a, int32_t immediate) {
  destination.SetVI(Apply<Op>(a.VI(), static_cast<uint16_t>(immediate)));
  StampRead(machine, a);
  StampWrite(machine, destination, 1);
  return kStatusCompleted;
}

// VI op VI: both sources tested, operand 1 first.
template <TIntegerOperation Op>
int32_t RegisterForm(TMachine& machine, const TProgramLine& line) {
  const TOperand& first = LowerOperand(line, 1);
  const TOperand& second = LowerOperand(line, 2);
  if (CheckOperand(machine, first) != 0) return kStatusStallParam2;
  if (CheckOperand(machine, second) != 0) return kStatusStallParam3;
  return ComputeRegisters<Op>(machine, machine.Regs[VIOf(LowerOperand(line, 0))], machine.Regs[VIOf(first)],
                              machine.Regs[VIOf(second)]);
}

// VI op immediate: only the register source is tested.
template <TIntegerOperation Op>
int32_t ImmediateForm(TMachine& machine, const TProgramLine& line, int32_t immediate) {
  const TOperand& first = LowerOperand(line, 1);
  if (CheckOperand(machine, first) != 0) return kStatusStallParam2;
  return ComputeImmediate<Op>(machine, machine.Regs[VIOf(LowerOperand(line, 0))], machine.Regs[VIOf(first)],
                              immediate);
}

// The specialised forms: slots, checks and the immediate decoded once. A
// source that names no register is never waited for.
template <TIntegerOperation Op>
int32_t DecodedRegisterForm(TMachine& machine, const TProgramLine& line) {
  const TResolvedHalf& half = line.Halves[kUnitLower];
  if (!ReadyAt(machine, half.CheckSlot[0])) return kStatusStallParam2;
  if (!ReadyAt(machine, half.CheckSlot[1])) return kStatusStallParam3;
  return ComputeRegisters<Op>(machine, RegisterAt(machine, half.Slot[0]), RegisterAt(machine, half.Slot[1]),
                              RegisterAt(machine, half.Slot[2]));
}

template <TIntegerOperation Op>
int32_t DecodedImmediateForm(TMachine& machine, const TProgramLine& line) {
  const TResolvedHalf& half = line.Halves[kUnitLower];
  if (!ReadyAt(machine, half.CheckSlot[0])) return kStatusStallParam2;
  return ComputeImmediate<Op>(machine, RegisterAt(machine, half.Slot[0]), RegisterAt(machine, half.Slot[1]),
                              half.Immediate);
}

template <TIntegerOperation Op>
void SpecialiseRegisterForm(const TProgramLine& line, TResolvedHalf& half) {
  int32_t notReady = 0;
  int checked[2] = {};
  if (!DecodeOperandCheck(LowerOperand(line, 1), checked[0], notReady) ||
      !DecodeOperandCheck(LowerOperand(line, 2), checked[1], notReady)) {
    return;
  }
  half.CheckSlot[0] = SlotOffset(checked[0]);
  half.CheckSlot[1] = SlotOffset(checked[1]);
  half.Slot[0] = SlotOffset(VIOf(LowerOperand(line, 0)));
  half.Slot[1] = SlotOffset(VIOf(LowerOperand(line, 1)));
  half.Slot[2] = SlotOffset(VIOf(LowerOperand(line, 2)));
  half.Run = DecodedRegisterForm<Op>;
}

template <TIntegerOperation Op>
void SpecialiseImmediateForm(const TProgramLine& line, TResolvedHalf& half, int32_t immediate) {
  int32_t notReady = 0;
  int checked = 0;
  if (!DecodeOperandCheck(LowerOperand(line, 1), checked, notReady)) return;
  half.CheckSlot[0] = SlotOffset(checked);
  half.Slot[0] = SlotOffset(VIOf(LowerOperand(line, 0)));
  half.Slot[1] = SlotOffset(VIOf(LowerOperand(line, 1)));
  half.Immediate = immediate;
  half.Run = DecodedImmediateForm<Op>;
}

}  // namespace

int32_t IntegerAdd(TMachine& machine, const TProgramLine& line) {
  return RegisterForm<TIntegerOperation::Add>(machine, line);
}

int32_t IntegerAddSmallImmediate(TMachine& machine, const TProgramLine& line) {
  return ImmediateForm<TIntegerOperation::Add>(machine, line, LowerOperand(line, 2).SmallImm);
}

int32_t IntegerAddWideImmediate(TMachine& machine, const TProgramLine& line) {
  return ImmediateForm<TIntegerOperation::Add>(machine, line, LowerOperand(line, 2).BigImm);
}

int32_t IntegerAnd(TMachine& machine, const TProgramLine& line) {
  return RegisterForm<TIntegerOperation::And>(machine, line);
}

int32_t IntegerOr(TMachine& machine, const TProgramLine& line) {
  return RegisterForm<TIntegerOperation::Or>(machine, line);
}

int32_t IntegerSubtract(TMachine& machine, const TProgramLine& line) {
  return RegisterForm<TIntegerOperation::Subtract>(machine, line);
}

int32_t IntegerSubtractWideImmediate(TMachine& machine, const TProgramLine& line) {
  return ImmediateForm<TIntegerOperation::Subtract>(machine, line, LowerOperand(line, 2).BigImm);
}

void SpecialiseIntegerAdd(const TProgramLine& line, TResolvedHalf& half) {
  SpecialiseRegisterForm<TIntegerOperation::Add>(line, half);
}

void SpecialiseIntegerAddSmallImmediate(const TProgramLine& line, TResolvedHalf& half) {
  SpecialiseImmediateForm<TIntegerOperation::Add>(line, half, LowerOperand(line, 2).SmallImm);
}

void SpecialiseIntegerAddWideImmediate(const TProgramLine& line, TResolvedHalf& half) {
  SpecialiseImmediateForm<TIntegerOperation::Add>(line, half, LowerOperand(line, 2).BigImm);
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
  SpecialiseImmediateForm<TIntegerOperation::Subtract>(line, half, LowerOperand(line, 2).BigImm);
}

}  // namespace zarvik
