// Register transfers: VI/VF bit patterns, P to vector, moves, rotations, R and I.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <memory>
#include <vector>

#include "core/behaviour_table.h"
#include "core/engine.h"
#include "core/status.h"
#include "test_support.h"

namespace zarvik {
namespace {

using test::Bits;
using test::Float;

// Handler ids of the bundled definitions.
constexpr int kRCPP = 28, kITOV = 70, kPTOV = 71, kMOVV = 72, kROTV = 73, kVTOI = 74, kRTOV = 75, kRSEED = 76,
              kRNEXT = 77, kRMIX = 79, kSETIU = 89, kSETI = 90, kUpperNOP = 16, kUpperFIMM = 91;

TOperand Reg(int32_t kind, int reg = 0, const char* mask = "") {
  TOperand operand;
  operand.Kind = kind;
  operand.Reg = reg;
  std::strncpy(operand.Mask, mask, kOperandMaskSize - 1);
  return operand;
}
TOperand Vf(int reg, const char* mask = "") { return Reg(kKindVFDest, reg, mask); }
TOperand Vi(int reg) { return Reg(kKindVI, reg); }
TOperand RLane(const char* mask) { return Reg(kKindRDest, 0, mask); }
TOperand FloatImm(float value) {
  TOperand operand = Reg(kKindFmm32);
  operand.FloatImm = value;
  return operand;
}

class LowerTransfers : public ::testing::Test {
 protected:
  std::unique_ptr<TMachine> machine = test::MakeMachine();
  TMachine& m = *machine;

  // Appends a line: upper no-operation, the given lower instruction.
  TProgramLine& Add(int def, std::initializer_list<TOperand> operands, const char* destMask = "") {
    TProgramLine& line = m.Lines[m.LineCount++];
    line.DefIndex[kUnitUpper] = kUpperNOP;
    line.DefIndex[kUnitLower] = def;
    std::strncpy(line.DestMask[kUnitLower], destMask, kDestMaskSize - 1);
    int k = 0;
    for (const TOperand& operand : operands) line.Operands[kUnitLower][k++] = operand;
    return line;
  }
  // Runs the behaviour of the line once, as a try on line `index`.
  int32_t Try(int index) {
    m.CurrentLine = static_cast<uint16_t>(index);
    return kBehaviours[m.Lines[index].DefIndex[kUnitLower]].Run(m, m.Lines[index]);
  }
  void Step(int lines = 1) { test::StepLines(m, lines); }
  std::vector<uint32_t> Lanes(int slot) const {
    const TRegister& r = m.Regs[slot];
    return {r.X, r.Y, r.Z, r.W};
  }
  std::vector<uint32_t> FloatLanes(float x, float y, float z, float w) const {
    return {Bits(x), Bits(y), Bits(z), Bits(w)};
  }
};

TEST_F(LowerTransfers, IntegerBitsToVectorSignExtendsThePattern) {
  m.Regs[VISlot(1)].SetVI(0xFFFF);
  m.Regs[VISlot(2)].SetVI(1);
  test::SetVF(m, 4, 7, 7, 7, 7);
  Add(kITOV, {Vf(3), Vi(1)});
  Add(kITOV, {Vf(4), Vi(2)}, "XZ");
  Step(2);
  EXPECT_EQ(Lanes(VFSlot(3)), (std::vector<uint32_t>(4, 0xFFFFFFFFu)));
  EXPECT_EQ(Lanes(VFSlot(4)), (std::vector<uint32_t>{1, Bits(7), 1, Bits(7)}));  // the pattern 1, not 1.0
  EXPECT_EQ(m.Regs[VISlot(2)].LastRead, 1);
  EXPECT_EQ(m.Regs[VFSlot(4)].LastWrite, 1);
  EXPECT_EQ(m.Regs[VFSlot(4)].Stall, 4);
}

TEST_F(LowerTransfers, VectorBitsToIntegerTakesTheLow16BitsOfTheNamedLane) {
  test::SetVF(m, 1, 1.0f, 0, 0, 0);
  m.Regs[VFSlot(1)].Z = 0xABCD1234u;
  m.Regs[VISlot(2)].SetVI(0x7777);
  Add(kVTOI, {Vi(2), Vf(1, "x")});
  Add(kVTOI, {Vi(3), Vf(1, "z")});
  Step();
  EXPECT_EQ(m.Regs[VISlot(2)].VI(), 0);  // 1.0 is 0x3F800000
  EXPECT_EQ(m.Regs[VISlot(2)].Stall, 4);
  EXPECT_EQ(m.Regs[VFSlot(1)].LastRead, 0);
  Step();
  EXPECT_EQ(m.Regs[VISlot(3)].VI(), 0x1234);
  EXPECT_EQ(m.Regs[VISlot(3)].LastWrite, 1);
}

TEST_F(LowerTransfers, PToVectorWaitsForP) {
  test::SetVF(m, 1, 4.0f, 0, 0, 0);
  test::SetVF(m, 2, 9, 9, 9, 9);
  Add(kRCPP, {Reg(kKindP), Vf(1, "x")});  // P = 0.25, countdown 12
  Add(kPTOV, {Vf(2), Reg(kKindP)}, "XYW");
  Step();
  test::TReportRecorder recorder(m);
  Step();
  std::vector<std::pair<int, int>> expected = {{0, 0}};
  for (int cycle = 1; cycle < 12; ++cycle) expected.emplace_back(1, kStatusStallParam2);
  expected.insert(expected.end(), {{1, 0}, {2, 0}});
  EXPECT_EQ(recorder.Reports, expected);
  EXPECT_EQ(Lanes(VFSlot(2)), FloatLanes(0.25f, 0.25f, 9, 0.25f));
  EXPECT_EQ(m.Regs[kSlotP].LastRead, 1);
  EXPECT_EQ(m.Regs[VFSlot(2)].Stall, 4);
}

TEST_F(LowerTransfers, VectorMoveCopiesTheSelectedLanesExactly) {
  test::SetVF(m, 1, 1, 2, 3, 0);
  m.Regs[VFSlot(1)].W = 0x7F800001u;  // a signalling NaN keeps its pattern
  test::SetVF(m, 2, 5, 5, 5, 5);
  Add(kMOVV, {Vf(2), Vf(1)}, "W");
  Add(kMOVV, {Vf(3), Vf(1)});
  Step(2);
  EXPECT_EQ(Lanes(VFSlot(2)), (std::vector<uint32_t>{Bits(5), Bits(5), Bits(5), 0x7F800001u}));
  EXPECT_EQ(Lanes(VFSlot(3)), (std::vector<uint32_t>{Bits(1), Bits(2), Bits(3), 0x7F800001u}));
  EXPECT_EQ(m.Regs[VFSlot(1)].LastRead, 1);
  EXPECT_EQ(m.Regs[VFSlot(3)].LastWrite, 1);
  EXPECT_EQ(m.Regs[VFSlot(3)].Stall, 4);
}

TEST_F(LowerTransfers, VectorRotateWritesLanesInOrderFromTheCurrentSource) {
  test::SetVF(m, 2, 1, 2, 3, 4);
  test::SetVF(m, 4, 1, 2, 3, 4);
  test::SetVF(m, 5, 0, 0, 0, 0);
  Add(kROTV, {Vf(3), Vf(2)});
  Add(kROTV, {Vf(2), Vf(2)});
  Add(kROTV, {Vf(5), Vf(4)}, "YW");
  Step(3);
  EXPECT_EQ(Lanes(VFSlot(3)), FloatLanes(2, 3, 4, 1));
  EXPECT_EQ(Lanes(VFSlot(2)), FloatLanes(2, 3, 4, 2));  // w takes the new x
  EXPECT_EQ(Lanes(VFSlot(5)), FloatLanes(0, 3, 0, 1));
  EXPECT_EQ(m.Regs[VFSlot(4)].LastRead, 2);
  EXPECT_EQ(m.Regs[VFSlot(5)].Stall, 4);
}

TEST_F(LowerTransfers, ANotReadyOperandOneStallsWithoutChangingAnything) {
  struct {
    int Def;
    TOperand Target, Source;
  } const cases[] = {
      {kITOV, Vf(3), Vi(1)},
      {kPTOV, Vf(3), Reg(kKindP)},
      {kMOVV, Vf(3), Vf(1)},
      {kROTV, Vf(3), Vf(1)},
      {kVTOI, Vi(3), Vf(1, "x")},
      {kRTOV, Vf(3), RLane("x")},
      {kRSEED, Reg(kKindR), Vf(1, "x")},
      {kRNEXT, Vf(3), RLane("x")},
      {kRMIX, Reg(kKindR), Vf(1, "x")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Def);
    auto fresh = test::MakeMachine();
    TMachine& f = *fresh;
    test::SetVF(f, 1, 1, 2, 3, 4);
    f.Regs[VISlot(1)].SetVI(5);
    f.Regs[kSlotR].X = Bits(1.5f);
    f.Regs[kSlotP].X = Bits(2.5f);
    const TOperand& source = c.Source;
    const int sourceSlot = source.Kind == kKindVI      ? VISlot(1)
                           : source.Kind == kKindP     ? kSlotP
                           : source.Kind == kKindRDest ? kSlotR
                                                       : VFSlot(1);
    f.SetStall(sourceSlot, 2);
    TProgramLine& line = f.Lines[f.LineCount++];
    line.DefIndex[kUnitUpper] = kUpperNOP;
    line.DefIndex[kUnitLower] = c.Def;
    line.Operands[kUnitLower][0] = c.Target;
    line.Operands[kUnitLower][1] = c.Source;
    const TRegister vf3 = f.Regs[VFSlot(3)], vi3 = f.Regs[VISlot(3)], r = f.Regs[kSlotR];
    f.CurrentLine = 5;
    EXPECT_EQ(kBehaviours[c.Def].Run(f, line), kStatusStallParam2);
    const auto unchanged = [&](const TRegister& before, int slot) {
      return std::memcmp(&before, &f.Regs[slot], sizeof(TRegister)) == 0;
    };
    EXPECT_TRUE(unchanged(vf3, VFSlot(3)));
    EXPECT_TRUE(unchanged(vi3, VISlot(3)));
    EXPECT_TRUE(unchanged(r, kSlotR));
    EXPECT_EQ(f.Regs[sourceSlot].LastRead, 0);
  }
}

TEST_F(LowerTransfers, RToVectorWritesTheLaneOfItsFieldLetter) {
  m.Regs[kSlotR].X = Bits(1.75f);
  test::SetVF(m, 3, 0, 0, 0, 0);
  test::SetVF(m, 4, 6, 6, 6, 6);
  Add(kRTOV, {Vf(3), RLane("z")});
  Add(kRTOV, {Vf(4), RLane("")});
  Step(2);
  EXPECT_EQ(Lanes(VFSlot(3)), FloatLanes(0, 0, 1.75f, 0));
  EXPECT_EQ(m.Regs[kSlotR].LastRead, 1);
  // No field letter: no lane written, but stamped and counting down.
  EXPECT_EQ(Lanes(VFSlot(4)), FloatLanes(6, 6, 6, 6));
  EXPECT_EQ(m.Regs[VFSlot(4)].LastWrite, 1);
  EXPECT_EQ(m.Regs[VFSlot(4)].Stall, 4);
}

TEST_F(LowerTransfers, RandomNextDrawsValuesInOneToTwo) {
  m.Regs[kSlotR].LastWrite = m.Regs[kSlotR].LastRead = 9;
  Add(kRNEXT, {Vf(5), RLane("y")});
  Add(kRNEXT, {Vf(6), RLane("w")});
  Step();
  const float first = Float(m.Regs[kSlotR].X);
  EXPECT_EQ(m.Regs[VFSlot(5)].Y, m.Regs[kSlotR].X);
  EXPECT_EQ(m.Regs[kSlotR].LastRead, 0);
  EXPECT_EQ(m.Regs[kSlotR].LastWrite, 0);
  EXPECT_EQ(m.Regs[kSlotR].Stall, 0);  // R gets no countdown
  EXPECT_EQ(m.Regs[VFSlot(5)].Stall, 4);
  Step();
  const float second = Float(m.Regs[kSlotR].X);
  EXPECT_EQ(m.Regs[VFSlot(6)].W, m.Regs[kSlotR].X);
  for (float value : {first, second}) {
    EXPECT_GE(value, 1.0f);
    EXPECT_LE(value, 2.0f);
  }
  EXPECT_NE(first, second);
}

// Seeds from the injected clock and draws three values; the first draw waits
// `stall` cycles for R.
std::vector<uint32_t> SeededSequence(TMachine::TClock clock, int stall) {
  auto machine = test::MakeMachine();
  TMachine& m = *machine;
  m.SeedClock = clock;
  test::SetVF(m, 1, 1.25f, 0, 0, 0);
  auto add = [&](int def, TOperand a, TOperand b) {
    TProgramLine& line = m.Lines[m.LineCount++];
    line.DefIndex[kUnitUpper] = kUpperNOP;
    line.DefIndex[kUnitLower] = def;
    line.Operands[kUnitLower][0] = a;
    line.Operands[kUnitLower][1] = b;
  };
  add(kRSEED, Reg(kKindR), Vf(1, "x"));
  for (int i = 0; i < 3; ++i) add(kRNEXT, Vf(2), RLane("x"));
  test::StepLines(m, 1);
  EXPECT_EQ(m.Regs[kSlotR].X, Bits(1.25f));
  EXPECT_EQ(m.Regs[kSlotR].Stall, 4);
  m.SetStall(kSlotR, 1 + stall);  // ready in the first cycle of the next line, or later
  std::vector<uint32_t> values;
  for (int i = 0; i < 3; ++i) {
    test::StepLines(m, 1);
    values.push_back(m.Regs[kSlotR].X);
  }
  return values;
}

TEST_F(LowerTransfers, ReseedingWithinOneSecondRepeatsTheSequence) {
  const auto second = [] { return 1000u; };
  const std::vector<uint32_t> values = SeededSequence(second, 0);
  EXPECT_EQ(SeededSequence(second, 0), values);
  EXPECT_NE(SeededSequence([] { return 1001u; }, 0), values);
  // A stalled try draws too: one cycle of stall uses up the first number.
  const std::vector<uint32_t> stalled = SeededSequence(second, 1);
  EXPECT_EQ(stalled[0], values[1]);
  EXPECT_EQ(stalled[1], values[2]);
}

TEST_F(LowerTransfers, RandomNextWithoutALaneLetterChangesOnlyR) {
  test::SetVF(m, 5, 3, 3, 3, 3);
  m.Regs[kSlotR].X = 0;
  Add(kRNEXT, {Vf(5), RLane("")});
  Step();
  EXPECT_GE(Float(m.Regs[kSlotR].X), 1.0f);
  EXPECT_EQ(Lanes(VFSlot(5)), FloatLanes(3, 3, 3, 3));
  EXPECT_EQ(m.Regs[VFSlot(5)].LastWrite, 0);
  EXPECT_EQ(m.Regs[VFSlot(5)].Stall, 4);
}

TEST_F(LowerTransfers, RandomSeedWithoutALaneLetterKeepsR) {
  test::SetVF(m, 1, 1.25f, 0, 0, 0);
  m.Regs[kSlotR].X = Bits(1.5f);
  Add(kRSEED, {Reg(kKindR), Vf(1, "")});
  Step();
  EXPECT_EQ(m.Regs[kSlotR].X, Bits(1.5f));
  EXPECT_EQ(m.Regs[kSlotR].Stall, 4);
  EXPECT_EQ(m.Regs[kSlotR].LastWrite, 0);
  EXPECT_EQ(m.Regs[VFSlot(1)].LastRead, 0);
}

TEST_F(LowerTransfers, RandomMixXorsTheLanePatternIntoR) {
  m.Regs[kSlotR].X = Bits(1.5f);
  m.Regs[VFSlot(1)].Y = 0;
  m.Regs[VFSlot(2)].Z = 0x00400001u;
  m.RandomState = 77;
  Add(kRMIX, {Reg(kKindR), Vf(1, "y")});
  Add(kRMIX, {Reg(kKindR), Vf(2, "z")});
  Step();
  EXPECT_EQ(m.Regs[kSlotR].X, Bits(1.5f));
  EXPECT_EQ(m.Regs[kSlotR].Stall, 1);
  EXPECT_EQ(m.RandomState, 12345u);  // reseeded from the test clock
  Step();
  EXPECT_EQ(m.Regs[kSlotR].X, Bits(1.5f) ^ 0x00400001u);
  EXPECT_EQ(m.Regs[kSlotR].LastWrite, 1);
  EXPECT_EQ(m.Regs[VFSlot(2)].LastRead, 1);
}

TEST_F(LowerTransfers, ILoadsTheFloatImmediate) {
  Add(kSETI, {FloatImm(1.5f)});
  TProgramLine& upper = Add(kSETIU, {});
  upper.DefIndex[kUnitUpper] = kUpperFIMM;  // an upper definition without behaviour: no effect
  upper.Operands[kUnitUpper][0] = FloatImm(2.5f);
  Step();
  EXPECT_EQ(Float(m.Regs[kSlotI].X), 1.5f);
  EXPECT_EQ(m.Regs[kSlotI].Stall, 1);
  EXPECT_EQ(m.Regs[kSlotI].LastWrite, 0);
  test::TReportRecorder recorder(m);
  Step();
  EXPECT_EQ(Float(m.Regs[kSlotI].X), 2.5f);
  EXPECT_EQ(m.Regs[kSlotI].Stall, 1);
  EXPECT_EQ(m.Regs[kSlotI].LastWrite, 1);
  EXPECT_EQ(m.Lines[1].LineCycles, 1);
  EXPECT_EQ(recorder.Reports, (std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {2, 0}}));
}

}  // namespace
}  // namespace zarvik
