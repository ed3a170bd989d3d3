// The lower unit's integer ALU: 16-bit two's complement on the VI registers,
// wrapping silently; immediates contribute their low 16 bits.
#include "core/behaviour_support.h"
#include "core/operand_check.h"
#include "core/status.h"
#include "lower/lower.h"

namespace zarvik {

namespace {

using TIntegerOperation = uint16_t (*)(uint16_t a, uint16_t b);

uint16_t Add(uint16_t a, uint16_t b) { return static_cast<uint16_t>(a + b); }
uint16_t Subtract(uint16_t a, uint16_t b) { return static_cast<uint16_t>(a - b); }
uint16_t And(uint16_t a, uint16_t b) { return static_cast<uint16_t>(a & b); }
uint16_t Or(uint16_t a, uint16_t b) { return static_cast<uint16_t>(a | b); }

// VI op VI: both sources tested, operand 1 first.
int32_t RegisterForm(TMachine& machine, const TProgramLine& line, TIntegerOperation operation) {
  const TOperand& first = LowerOperand(line, 1);
  const TOperand& second = LowerOperand(line, 2);
  if (CheckOperand(machine, first) != 0) return kStatusStallParam2;
  if (CheckOperand(machine, second) != 0) return kStatusStallParam3;
  const int a = VIOf(first);
  const int b = VIOf(second);
  const int destination = VIOf(LowerOperand(line, 0));
  // The result goes in before the stamps: a destination that is also a
  // source ends with both stamps on this line.
  machine.Regs[destination].SetVI(operation(machine.Regs[a].VI(), machine.Regs[b].VI()));
  StampRead(machine, a);
  StampRead(machine, b);
  StampWrite(machine, destination, 1);
  return kStatusCompleted;
}

// VI op immediate: only the register source is tested.
int32_t ImmediateForm(TMachine& machine, const TProgramLine& line, int32_t immediate,
                      TIntegerOperation operation) {
  const TOperand& first = LowerOperand(line, 1);
  if (CheckOperand(machine, first) != 0) return kStatusStallParam2;
  const int a = VIOf(first);
  const int destination = VIOf(LowerOperand(line, 0));
  machine.Regs[destination].SetVI(operation(machine.Regs[a].VI(), static_cast<uint16_t>(immediate)));
  StampRead(machine, a);
  StampWrite(machine, destination, 1);
  return kStatusCompleted;
}

}  // namespace

int32_t IntegerAdd(TMachine& machine, const TProgramLine& line) { return RegisterForm(machine, line, Add); }

int32_t IntegerAddSmallImmediate(TMachine& machine, const TProgramLine& line) {
  return ImmediateForm(machine, line, LowerOperand(line, 2).SmallImm, Add);
}

int32_t IntegerAddWideImmediate(TMachine& machine, const TProgramLine& line) {
  return ImmediateForm(machine, line, LowerOperand(line, 2).BigImm, Add);
}

int32_t IntegerAnd(TMachine& machine, const TProgramLine& line) { return RegisterForm(machine, line, And); }

int32_t IntegerOr(TMachine& machine, const TProgramLine& line) { return RegisterForm(machine, line, Or); }

int32_t IntegerSubtract(TMachine& machine, const TProgramLine& line) {
  return RegisterForm(machine, line, Subtract);
}

int32_t IntegerSubtractWideImmediate(TMachine& machine, const TProgramLine& line) {
  return ImmediateForm(machine, line, LowerOperand(line, 2).BigImm, Subtract);
}

}  // namespace zarvik
