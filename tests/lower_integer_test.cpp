// Integer arithmetic and logic of the lower unit: 16-bit wrap-around, low 16
// bits of immediates, readiness of the sources, stamps and countdown.
#include <gtest/gtest.h>

#include <initializer_list>

#include "core/behaviour_table.h"
#include "core/engine.h"
#include "core/status.h"
#include "test_support.h"

namespace zarvik {
namespace {

constexpr int kUpperNop = 16;
constexpr int kAdd = 48, kAddSmall = 49, kAddWide = 50, kAnd = 51, kOr = 60, kSub = 61, kSubWide = 62;

TOperand VIOperand(int reg) {
  TOperand op;
  op.Kind = kKindVI;
  op.Reg = reg;
  return op;
}

TOperand SmallImmOperand(int32_t value) {
  TOperand op;
  op.Kind = kKindImm5;
  op.SmallImm = value;
  return op;
}

TOperand WideImmOperand(int32_t value) {
  TOperand op;
  op.Kind = kKindImm15;
  op.BigImm = value;
  return op;
}

// Puts one lower instruction (upper half NOP) on line `index` and extends
// the program to cover it.
TProgramLine& SetLine(TMachine& machine, int index, int handler, std::initializer_list<TOperand> operands) {
  TProgramLine& line = machine.Lines[index];
  line.DefIndex[kUnitUpper] = kUpperNop;
  line.DefIndex[kUnitLower] = handler;
  int k = 0;
  for (const TOperand& op : operands) line.Operands[kUnitLower][k++] = op;
  if (machine.LineCount <= index) machine.LineCount = index + 1;
  return line;
}

int32_t TryLower(TMachine& machine, const TProgramLine& line) {
  return kBehaviours[line.DefIndex[kUnitLower]].Run(machine, line);
}

struct TArithmeticCase {
  const char* Name;
  int Handler;
  uint16_t A;
  uint16_t B;         // VI02 for the register forms
  int32_t Immediate;  // for the immediate forms
  uint16_t Expected;
};

class LowerIntegerArithmetic : public ::testing::TestWithParam<TArithmeticCase> {};

TEST_P(LowerIntegerArithmetic, WritesLow16BitsStampsAndCountsDownOne) {
  const TArithmeticCase& c = GetParam();
  auto machine = test::MakeMachine();
  TOperand second = VIOperand(2);
  if (c.Handler == kAddSmall) second = SmallImmOperand(c.Immediate);
  if (c.Handler == kAddWide || c.Handler == kSubWide) second = WideImmOperand(c.Immediate);
  const TProgramLine& line = SetLine(*machine, 7, c.Handler, {VIOperand(3), VIOperand(1), second});
  machine->CurrentLine = 7;
  machine->Regs[VISlot(1)].SetVI(c.A);
  machine->Regs[VISlot(2)].SetVI(c.B);
  machine->Regs[VISlot(3)].X = 0xABCD0000u;

  ASSERT_EQ(TryLower(*machine, line), kStatusCompleted);

  const TRegister& d = machine->Regs[VISlot(3)];
  EXPECT_EQ(d.VI(), c.Expected);
  EXPECT_EQ(d.X >> 16, 0xABCDu) << "only the low half of X holds the VI value";
  EXPECT_EQ(d.LastWrite, 7);
  EXPECT_EQ(d.Stall, 1);
  EXPECT_EQ(machine->Regs[VISlot(1)].LastRead, 7);
  const bool registerForm = second.Kind == kKindVI;
  EXPECT_EQ(machine->Regs[VISlot(2)].LastRead, registerForm ? 7 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LowerIntegerArithmetic,
    ::testing::Values(TArithmeticCase{"AddWrapsToMinimum", kAdd, 32767, 1, 0, 0x8000},
                      TArithmeticCase{"AddWrapsPastTop", kAdd, 0xFFFF, 2, 0, 1},
                      TArithmeticCase{"SubtractBelowZero", kSub, 0, 1, 0, 0xFFFF},
                      TArithmeticCase{"SubtractSigned", kSub, 5, 0xFFFD, 0, 8},
                      TArithmeticCase{"And", kAnd, 0xF0F0, 0x3C3C, 0, 0x3030},
                      TArithmeticCase{"Or", kOr, 0xF000, 0x00F1, 0, 0xF0F1},
                      TArithmeticCase{"AddSmallNegative", kAddSmall, 2, 0, -3, 0xFFFF},
                      TArithmeticCase{"AddSmallUsesLow16Bits", kAddSmall, 2, 0, 0x10001, 3},
                      TArithmeticCase{"AddWideUsesLow16Bits", kAddWide, 10, 0, 65536 + 5, 15},
                      TArithmeticCase{"AddWideWraps", kAddWide, 0x8000, 0, 0x8000, 0},
                      TArithmeticCase{"SubtractWide", kSubWide, 7, 0, 5, 2},
                      TArithmeticCase{"SubtractWideWraps", kSubWide, 0, 0, 1, 0xFFFF},
                      TArithmeticCase{"SubtractWideNegative", kSubWide, 1, 0, -65536 - 2, 3}),
    [](const ::testing::TestParamInfo<TArithmeticCase>& param) { return std::string(param.param.Name); });

TEST(LowerIntegerArithmeticReadiness, RegisterFormStallsOnEachSourceAndChangesNothing) {
  auto machine = test::MakeMachine();
  const TProgramLine& line = SetLine(*machine, 4, kAdd, {VIOperand(3), VIOperand(1), VIOperand(2)});
  machine->CurrentLine = 4;
  machine->Regs[VISlot(1)].SetVI(1);
  machine->Regs[VISlot(2)].SetVI(2);
  machine->Regs[VISlot(3)].SetVI(99);
  machine->Regs[VISlot(3)].LastWrite = 1;
  machine->SetStall(VISlot(3), 3);

  machine->SetStall(VISlot(2), 2);
  EXPECT_EQ(TryLower(*machine, line), kStatusStallParam3);
  machine->SetStall(VISlot(1), 1);
  EXPECT_EQ(TryLower(*machine, line), kStatusStallParam2) << "the first source is tested first";

  const TRegister& d = machine->Regs[VISlot(3)];
  EXPECT_EQ(d.VI(), 99);
  EXPECT_EQ(d.LastWrite, 1);
  EXPECT_EQ(d.Stall, 3);
  EXPECT_EQ(machine->Regs[VISlot(1)].LastRead, 0);
  EXPECT_EQ(machine->Regs[VISlot(2)].LastRead, 0);
}

TEST(LowerIntegerArithmeticReadiness, DestinationIsNotTested) {
  auto machine = test::MakeMachine();
  const TProgramLine& line = SetLine(*machine, 0, kSub, {VIOperand(3), VIOperand(1), VIOperand(2)});
  machine->SetStall(VISlot(3), 4);
  machine->Regs[VISlot(1)].SetVI(9);
  machine->Regs[VISlot(2)].SetVI(4);
  EXPECT_EQ(TryLower(*machine, line), kStatusCompleted);
  EXPECT_EQ(machine->Regs[VISlot(3)].VI(), 5);
  EXPECT_EQ(machine->Regs[VISlot(3)].Stall, 1);
}

TEST(LowerIntegerArithmeticReadiness, ImmediateFormTestsOnlyItsRegisterSource) {
  auto machine = test::MakeMachine();
  // An immediate operand whose Reg happens to name a busy register never stalls.
  TOperand immediate = WideImmOperand(5);
  immediate.Reg = 2;
  machine->SetStall(VISlot(2), 4);
  const TProgramLine& line = SetLine(*machine, 0, kAddWide, {VIOperand(3), VIOperand(1), immediate});
  machine->SetStall(VISlot(1), 1);
  EXPECT_EQ(TryLower(*machine, line), kStatusStallParam2);
  EXPECT_EQ(machine->Regs[VISlot(3)].Stall, 0);
  machine->SetStall(VISlot(1), 0);
  EXPECT_EQ(TryLower(*machine, line), kStatusCompleted);
  EXPECT_EQ(machine->Regs[VISlot(3)].VI(), 5);
}

TEST(LowerIntegerArithmeticStamps, DestinationThatIsAlsoASourceEndsWithBothStamps) {
  auto machine = test::MakeMachine();
  const TProgramLine& line = SetLine(*machine, 9, kAdd, {VIOperand(1), VIOperand(1), VIOperand(1)});
  machine->CurrentLine = 9;
  machine->Regs[VISlot(1)].SetVI(21);
  ASSERT_EQ(TryLower(*machine, line), kStatusCompleted);
  const TRegister& r = machine->Regs[VISlot(1)];
  EXPECT_EQ(r.VI(), 42);
  EXPECT_EQ(r.LastRead, 9);
  EXPECT_EQ(r.LastWrite, 9);
  EXPECT_EQ(r.Stall, 1);
}

TEST(LowerIntegerArithmeticStamps, VI00IsAnOrdinaryDestination) {
  auto machine = test::MakeMachine();
  const TProgramLine& line =
      SetLine(*machine, 0, kAddSmall, {VIOperand(0), VIOperand(0), SmallImmOperand(7)});
  ASSERT_EQ(TryLower(*machine, line), kStatusCompleted);
  EXPECT_EQ(machine->Regs[VISlot(0)].VI(), 7);
  EXPECT_EQ(machine->Regs[VISlot(0)].Stall, 1);
}

TEST(LowerIntegerArithmeticTiming, ResultIsReadyForTheNextLine) {
  auto machine = test::MakeMachine();
  SetLine(*machine, 0, kAddSmall, {VIOperand(3), VIOperand(0), SmallImmOperand(5)});
  SetLine(*machine, 1, kAdd, {VIOperand(4), VIOperand(3), VIOperand(3)});
  test::StepLines(*machine, 2);
  EXPECT_EQ(machine->Lines[0].LineCycles, 1);
  EXPECT_EQ(machine->Lines[1].LineCycles, 1) << "countdown 1 has run out when the next line starts";
  EXPECT_EQ(machine->Regs[VISlot(4)].VI(), 10);
  EXPECT_EQ(machine->CurrentLine, 2);
}

}  // namespace
}  // namespace zarvik
