// The divider (Q), the elementary-function unit (P) and the waits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <limits>
#include <memory>
#include <numbers>
#include <string>

#include "core/behaviour_table.h"
#include "core/engine.h"
#include "core/run_error.h"
#include "core/status.h"
#include "lower/lower.h"
#include "test_support.h"

namespace zarvik {
namespace {

using test::Bits;
using test::Float;

// Handler ids of the bundled definitions.
constexpr int kDIVQ = 22, kATANP = 23, kATANYXP = 24, kATANZXP = 25, kEXPNP = 26, kLENP = 27, kRCPP = 28,
              kRLENP = 29, kRSQLENP = 30, kRSQRTP = 31, kSQLENP = 32, kSINP = 33, kSQRTP = 34, kSUMP = 35,
              kDIVSQRTQ = 78, kSQRTQ = 83, kWAITP = 84, kWAITQ = 85, kUpperNOP = 16;

TOperand Reg(int32_t kind, int reg = 0, const char* mask = "") {
  TOperand operand;
  operand.Kind = kind;
  operand.Reg = reg;
  std::strncpy(operand.Mask, mask, kOperandMaskSize - 1);
  return operand;
}
TOperand Vf(int reg, const char* mask = "") { return Reg(kKindVFDest, reg, mask); }

// Appends a line: upper no-operation, the given lower instruction.
TProgramLine& AddLine(TMachine& machine, int def, std::initializer_list<TOperand> operands) {
  TProgramLine& line = machine.Lines[machine.LineCount++];
  line.DefIndex[kUnitUpper] = kUpperNOP;
  line.DefIndex[kUnitLower] = def;
  int k = 0;
  for (const TOperand& operand : operands) line.Operands[kUnitLower][k++] = operand;
  return line;
}

bool ToQ(int def) { return def == kDIVQ || def == kDIVSQRTQ || def == kSQRTQ; }

class LowerFunctions : public ::testing::Test {
 protected:
  std::unique_ptr<TMachine> machine = test::MakeMachine();
  TMachine& m = *machine;

  TProgramLine& Add(int def, std::initializer_list<TOperand> operands) { return AddLine(m, def, operands); }
  // A one-operand function of `def` on VF01 with the given field letters.
  TProgramLine& AddFunction(int def, const char* mask = "") {
    return Add(def, {Reg(ToQ(def) ? kKindQ : kKindP), Vf(1, mask)});
  }
  // Runs the behaviour of the line once, as a try on line `index`.
  int32_t Try(int index) {
    m.CurrentLine = static_cast<uint16_t>(index);
    return kBehaviours[m.Lines[index].DefIndex[kUnitLower]].Run(m, m.Lines[index]);
  }
};

void ExpectRunError(const std::function<void()>& action, const char* text) {
  try {
    action();
    ADD_FAILURE() << "no error, expected \"" << text << "\"";
  } catch (const TRunError& error) {
    EXPECT_STREQ(error.what(), text);
  }
}

TEST_F(LowerFunctions, DivideWritesQWithItsCountdownAndWaitQPassesTheRest) {
  test::SetVF(m, 1, 1.0f, 0, 0, 0);
  test::SetVF(m, 2, 0, 4.0f, 0, 0);
  Add(kDIVQ, {Reg(kKindQ), Vf(1, "x"), Vf(2, "y")});
  Add(kWAITQ, {});
  Add(kDIVQ, {Reg(kKindQ), Vf(1, "x"), Vf(2, "y")});
  m.Regs[VFSlot(1)].LastRead = m.Regs[VFSlot(2)].LastRead = 99;

  test::StepLines(m, 1);
  EXPECT_EQ(Float(m.Regs[kSlotQ].X), 0.25f);
  EXPECT_EQ(m.Regs[kSlotQ].Stall, 7);
  EXPECT_EQ(m.Regs[kSlotQ].LastWrite, 0);
  EXPECT_EQ(m.Regs[VFSlot(1)].LastRead, 0);
  EXPECT_EQ(m.Regs[VFSlot(2)].LastRead, 0);

  // The engine ticks once before the wait runs; the wait passes the other 6,
  // silently, within the same engine cycle.
  test::TReportRecorder recorder(m);
  test::StepLines(m, 1);
  EXPECT_EQ(m.Lines[1].LineCycles, 7);
  EXPECT_EQ(m.CycleCount, 8);
  EXPECT_EQ(m.Regs[kSlotQ].Stall, 0);
  EXPECT_EQ(recorder.Reports, (std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {2, 0}}));

  // The waited cycles also ran down the divide's issue counter (throughput 7).
  test::StepLines(m, 1);
  EXPECT_EQ(m.Lines[2].LineCycles, 1);
}

TEST_F(LowerFunctions, WaitsForARegisterThatIsReadyCompleteAtOnce) {
  for (int def : {kWAITP, kWAITQ}) {
    auto fresh = test::MakeMachine();
    AddLine(*fresh, def, {});
    fresh->SetStall(def == kWAITP ? kSlotQ : kSlotP, 30);  // the other register does not count
    test::StepLines(*fresh, 1);
    EXPECT_EQ(fresh->Lines[0].LineCycles, 1) << def;
  }
}

TEST_F(LowerFunctions, WaitPCoversTheFullLatencyOfAnArctangent) {
  test::SetVF(m, 1, 0.5f, 0, 0, 0);
  AddFunction(kATANP);
  Add(kWAITP, {});
  test::StepLines(m, 2);
  EXPECT_EQ(m.Lines[1].LineCycles, 54);
  EXPECT_EQ(m.Regs[kSlotP].Stall, 0);
}

TEST_F(LowerFunctions, DivisionsByZeroSetStickyFlagsAndLeaveQ) {
  test::SetVF(m, 1, 0.0f, 5.0f, 1.0f, 0.0f);  // lanes: 0, 5, 1, 0
  test::SetVF(m, 2, 0.0f, 4.0f, 0, 0);
  m.Regs[kSlotQ].X = Bits(42.0f);
  m.StatusFlags = 0x1;  // unrelated bits stay

  Add(kDIVQ, {Reg(kKindQ), Vf(1, "x"), Vf(2, "x")});      // 0 / 0
  Add(kDIVQ, {Reg(kKindQ), Vf(1, "y"), Vf(2, "x")});      // 5 / 0
  Add(kDIVQ, {Reg(kKindQ), Vf(1, "z"), Vf(2, "y")});      // 1 / 4
  Add(kDIVSQRTQ, {Reg(kKindQ), Vf(1, "y"), Vf(2, "x")});  // 5 / sqrt 0

  test::StepLines(m, 1);
  EXPECT_EQ(m.StatusFlags, 0x1u | kStatusI);
  EXPECT_EQ(Float(m.Regs[kSlotQ].X), 42.0f);
  EXPECT_EQ(m.Regs[kSlotQ].Stall, 7);  // still completes with its countdown
  EXPECT_EQ(m.Regs[kSlotQ].LastWrite, 0);

  test::StepLines(m, 1);
  EXPECT_EQ(m.StatusFlags, 0x1u | kStatusI | kStatusD);
  EXPECT_EQ(Float(m.Regs[kSlotQ].X), 42.0f);

  test::StepLines(m, 1);
  EXPECT_EQ(m.StatusFlags, 0x1u | kStatusI | kStatusD);
  EXPECT_EQ(Float(m.Regs[kSlotQ].X), 0.25f);

  m.StatusFlags = 0;
  test::StepLines(m, 1);
  EXPECT_EQ(m.StatusFlags, kStatusD);
  EXPECT_EQ(Float(m.Regs[kSlotQ].X), 0.25f);
  EXPECT_EQ(m.Regs[kSlotQ].Stall, 13);
}

// One function on VF01 = `lanes`; P or Q starts at 99. `expected` is the
// value the result register ends with (99 when the guard leaves it).
struct TFunctionCase {
  const char* Name;
  int Def;
  float Lanes[4];
  const char* Mask;
  float Expected;
  int32_t Countdown;
};

constexpr float kKept = 99.0f;

const TFunctionCase kFunctionCases[] = {
    {"sqrtq of 4", kSQRTQ, {4, 0, 0, 0}, "x", 2.0f, 18},
    {"sqrtq of 0 keeps Q", kSQRTQ, {0, 0, 0, 0}, "x", kKept, 18},
    {"sqrtq of -0 keeps Q", kSQRTQ, {-0.0f, 0, 0, 0}, "x", kKept, 18},
    {"atan of 0.5", kATANP, {0.5f, 0, 0, 0}, "x", static_cast<float>(std::atan(0.5)), 54},
    {"atan of 1 keeps P", kATANP, {1.0f, 0, 0, 0}, "x", kKept, 54},
    {"atan of -0.5 keeps P", kATANP, {-0.5f, 0, 0, 0}, "x", kKept, 54},
    {"atan of 0 keeps P", kATANP, {0.0f, 0, 0, 0}, "x", kKept, 54},
    {"atan y by x of (1, 1)", kATANYXP, {1, 1, 7, 7}, "", static_cast<float>(std::numbers::pi / 4), 54},
    {"atan y by x of (-2, 2)", kATANYXP, {-2, 2, 0, 0}, "", static_cast<float>(-std::numbers::pi / 4), 54},
    {"atan y by x with x = 0 keeps P", kATANYXP, {0, 1, 1, 1}, "", kKept, 54},
    {"atan y by x with y = 0 keeps P", kATANYXP, {1, 0, 1, 1}, "", kKept, 54},
    {"atan z by x reads z", kATANZXP, {2, 0, -2, 0}, "", static_cast<float>(-std::numbers::pi / 4), 54},
    {"atan z by x with z = 0 keeps P", kATANZXP, {1, 1, 0, 1}, "", kKept, 54},
    {"exp of negation of 1", kEXPNP, {1, 0, 0, 0}, "x", static_cast<float>(std::exp(-1.0)), 44},
    {"exp of negation of 0 keeps P", kEXPNP, {0, 0, 0, 0}, "x", kKept, 44},
    {"exp of negation of -1 keeps P", kEXPNP, {-1, 0, 0, 0}, "x", kKept, 44},
    {"length of (3, 4, 0) ignores w", kLENP, {3, 4, 0, 1e30f}, "", 5.0f, 18},
    {"reciprocal of 4", kRCPP, {4, 0, 0, 0}, "x", 0.25f, 12},
    {"reciprocal of 0 keeps P", kRCPP, {0, 0, 0, 0}, "x", kKept, 12},
    {"reciprocal length of (3, 4, 0)", kRLENP, {3, 4, 0, 0}, "", 0.2f, 24},
    {"reciprocal squared length of (3, 0, 4)", kRSQLENP, {3, 0, 4, 0}, "", 0.04f, 18},
    {"reciprocal square root of 4", kRSQRTP, {4, 0, 0, 0}, "x", 0.5f, 18},
    {"reciprocal square root of 0 keeps P", kRSQRTP, {0, 0, 0, 0}, "x", kKept, 18},
    {"squared length of (1, 2, 3)", kSQLENP, {1, 2, 3, 4}, "", 14.0f, 11},
    {"sine of 1", kSINP, {1, 0, 0, 0}, "x", static_cast<float>(std::sin(1.0)), 29},
    {"sine of -0.5", kSINP, {-0.5f, 0, 0, 0}, "x", static_cast<float>(std::sin(-0.5)), 29},
    {"sqrtp of 9", kSQRTP, {9, 0, 0, 0}, "x", 3.0f, 12},
    {"sqrtp of 0 writes 0", kSQRTP, {0, 0, 0, 0}, "x", 0.0f, 12},
    {"sqrtp of -1 keeps P", kSQRTP, {-1, 0, 0, 0}, "x", kKept, 12},
    {"lane sum of (1, 2, 3, 100)", kSUMP, {1, 2, 3, 100}, "", 6.0f, 12},
    // Lane operands: the first field letter picks the lane; none reads x.
    {"lane z", kRCPP, {1, 2, 4, 8}, "z", 0.25f, 12},
    {"letters y then x read y", kRCPP, {1, 2, 4, 8}, "yx", 0.5f, 12},
    {"lane w", kRCPP, {1, 2, 4, 8}, "w", 0.125f, 12},
    {"no letter reads x", kRCPP, {1, 2, 4, 8}, "", 1.0f, 12},
};

TEST_F(LowerFunctions, ComputeGuardAndCountDown) {
  for (const TFunctionCase& c : kFunctionCases) {
    SCOPED_TRACE(c.Name);
    auto fresh = test::MakeMachine();
    TMachine& f = *fresh;
    test::SetVF(f, 1, c.Lanes[0], c.Lanes[1], c.Lanes[2], c.Lanes[3]);
    const int slot = ToQ(c.Def) ? kSlotQ : kSlotP;
    f.Regs[slot].SetAllLanes(Bits(kKept));
    f.Regs[VFSlot(1)].LastRead = 7;
    f.Regs[slot].LastWrite = 7;
    AddLine(f, c.Def, {Reg(ToQ(c.Def) ? kKindQ : kKindP), Vf(1, c.Mask)});
    test::StepLines(f, 1);
    EXPECT_EQ(f.Regs[slot].X, Bits(c.Expected)) << Float(f.Regs[slot].X);
    EXPECT_EQ(f.Regs[slot].Y, Bits(kKept));  // only lane x is a result
    EXPECT_EQ(f.Regs[slot].Stall, c.Countdown);
    EXPECT_EQ(f.Regs[slot].LastWrite, 0);
    EXPECT_EQ(f.Regs[VFSlot(1)].LastRead, 0);
  }
}

TEST_F(LowerFunctions, DivideBySquareRootAndDivideOfInfinities) {
  const float inf = INFINITY;
  struct {
    int Def;
    float A, B, Expected;
    int32_t Countdown;
  } const cases[] = {
      {kDIVSQRTQ, 6.0f, 9.0f, 2.0f, 13}, {kDIVQ, 1.0f, inf, 0.0f, 7},      {kDIVQ, -inf, 2.0f, -inf, 7},
      {kDIVQ, 3.0f, -inf, -0.0f, 7},     {kDIVSQRTQ, 1.0f, inf, 0.0f, 13},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.A);
    auto fresh = test::MakeMachine();
    test::SetVF(*fresh, 1, c.A, 0, 0, 0);
    test::SetVF(*fresh, 2, 0, 0, c.B, 0);
    AddLine(*fresh, c.Def, {Reg(kKindQ), Vf(1, "x"), Vf(2, "z")});
    test::StepLines(*fresh, 1);
    EXPECT_EQ(fresh->Regs[kSlotQ].X, Bits(c.Expected));
    EXPECT_EQ(fresh->Regs[kSlotQ].Stall, c.Countdown);
    EXPECT_EQ(fresh->StatusFlags, 0u);
  }
}

TEST_F(LowerFunctions, ANotReadyOperandStallsWithoutChangingAnything) {
  test::SetVF(m, 1, 1.0f, 0, 0, 0);
  test::SetVF(m, 2, 4.0f, 0, 0, 0);
  m.Regs[kSlotQ].X = Bits(42.0f);
  m.Regs[kSlotQ].LastWrite = m.Regs[VFSlot(1)].LastRead = m.Regs[VFSlot(2)].LastRead = 9;
  Add(kDIVQ, {Reg(kKindQ), Vf(1, "x"), Vf(2, "x")});
  AddFunction(kSQRTP, "x");
  AddFunction(kLENP);

  m.SetStall(VFSlot(2), 3);
  EXPECT_EQ(Try(0), kStatusStallParam3);
  m.SetStall(VFSlot(1), 3);
  EXPECT_EQ(Try(0), kStatusStallParam2);  // operand 1 is tested first
  EXPECT_EQ(Try(1), kStatusStallParam2);
  EXPECT_EQ(Try(2), kStatusStallParam2);
  EXPECT_EQ(Float(m.Regs[kSlotQ].X), 42.0f);
  EXPECT_EQ(m.Regs[kSlotQ].Stall, 0);
  EXPECT_EQ(m.Regs[kSlotP].Stall, 0);
  EXPECT_EQ(m.Regs[kSlotQ].LastWrite, 9);
  EXPECT_EQ(m.Regs[VFSlot(1)].LastRead, 9);
  EXPECT_EQ(m.Regs[VFSlot(2)].LastRead, 9);
}

TEST_F(LowerFunctions, AStalledDivideIsRetriedUntilItsDivisorIsReady) {
  test::SetVF(m, 1, 1.0f, 0, 0, 0);
  test::SetVF(m, 2, 4.0f, 0, 0, 0);
  Add(kDIVQ, {Reg(kKindQ), Vf(1, "x"), Vf(2, "x")});
  m.SetStall(VFSlot(2), 3);
  test::TReportRecorder recorder(m);
  test::StepLines(m, 1);
  EXPECT_EQ(recorder.Reports, (std::vector<std::pair<int, int>>{{0, 0}, {1, 3}, {1, 3}, {1, 0}, {2, 0}}));
  EXPECT_EQ(Float(m.Regs[kSlotQ].X), 0.25f);
}

// Errors are raised before anything is written: P, Q, their countdowns,
// the stamps and the flags are as before.
struct TErrorCase {
  const char* Name;
  int Def;
  float A[4];  // VF01
  const char* MaskA;
  float B[4];  // VF02, the divisor of the two divisions
  const char* MaskB;
  const char* Text;
};

const float kNan = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

const TErrorCase kErrorCases[] = {
    {"reciprocal length of zero", kRLENP, {0, 0, 0, 5}, "", {}, "", kDivisionByZeroText},
    {"reciprocal squared length of zero", kRSQLENP, {0, -0.0f, 0, 5}, "", {}, "", kDivisionByZeroText},
    {"NaN in the arctangent guard", kATANP, {kNan, 0, 0, 0}, "x", {}, "", kInvalidText},
    {"NaN in the exp guard", kEXPNP, {0, kNan, 0, 0}, "y", {}, "", kInvalidText},
    {"NaN in the sqrtp guard", kSQRTP, {kNan, 0, 0, 0}, "x", {}, "", kInvalidText},
    {"NaN y with x = 0", kATANYXP, {0, kNan, 0, 0}, "", {}, "", kInvalidText},
    {"NaN divisor", kDIVQ, {1, 0, 0, 0}, "x", {kNan, 0, 0, 0}, "x", kInvalidText},
    {"NaN dividend by zero", kDIVQ, {kNan, 0, 0, 0}, "x", {0, 0, 0, 0}, "x", kInvalidText},
    {"infinity by infinity", kDIVQ, {kInf, 0, 0, 0}, "x", {-kInf, 0, 0, 0}, "x", kInvalidText},
    {"reciprocal square root of -4", kRSQRTP, {-4, 0, 0, 0}, "x", {}, "", kInvalidText},
    {"sqrtq of -4", kSQRTQ, {-4, 0, 0, 0}, "x", {}, "", kInvalidText},
    {"divide by square root of -4", kDIVSQRTQ, {1, 0, 0, 0}, "x", {-4, 0, 0, 0}, "x", kInvalidText},
    {"sine of infinity", kSINP, {kInf, 0, 0, 0}, "x", {}, "", kInvalidText},
    {"lane sum of opposite infinities", kSUMP, {kInf, 1, -kInf, 0}, "", {}, "", kInvalidText},
    {"reciprocal too large", kRCPP, {1e-39f, 0, 0, 0}, "x", {}, "", kOverflowText},
    {"lane sum too large", kSUMP, {3e38f, 3e38f, 3e38f, 0}, "", {}, "", kOverflowText},
    {"quotient too large", kDIVQ, {1e38f, 0, 0, 0}, "x", {1e-38f, 0, 0, 0}, "x", kOverflowText},
};

TEST_F(LowerFunctions, ErrorsLeaveEverythingAsItWas) {
  for (const TErrorCase& c : kErrorCases) {
    SCOPED_TRACE(c.Name);
    auto fresh = test::MakeMachine();
    TMachine& f = *fresh;
    test::SetVF(f, 1, c.A[0], c.A[1], c.A[2], c.A[3]);
    test::SetVF(f, 2, c.B[0], c.B[1], c.B[2], c.B[3]);
    for (int slot : {kSlotP, kSlotQ}) {
      f.Regs[slot].X = Bits(kKept);
      f.Regs[slot].LastWrite = 9;
    }
    f.Regs[VFSlot(1)].LastRead = f.Regs[VFSlot(2)].LastRead = 9;
    AddLine(f, c.Def, {Reg(ToQ(c.Def) ? kKindQ : kKindP), Vf(1, c.MaskA), Vf(2, c.MaskB)});
    ExpectRunError([&] { test::StepLines(f, 1); }, c.Text);
    for (int slot : {kSlotP, kSlotQ}) {
      EXPECT_EQ(f.Regs[slot].X, Bits(kKept));
      EXPECT_EQ(f.Regs[slot].Stall, 0);
      EXPECT_EQ(f.Regs[slot].LastWrite, 9);
    }
    EXPECT_EQ(f.Regs[VFSlot(1)].LastRead, 9);
    EXPECT_EQ(f.Regs[VFSlot(2)].LastRead, 9);
    EXPECT_EQ(f.StatusFlags, 0u);
    EXPECT_EQ(f.CurrentLine, 0);
  }
}

TEST_F(LowerFunctions, AQuietNaNOutsideTheGuardsPassesThrough) {
  // Only the guards compare; an unguarded NaN input just gives a NaN result.
  test::SetVF(m, 1, kNan, 1, 1, 0);
  AddFunction(kSINP, "x");
  AddFunction(kLENP);
  AddFunction(kRLENP);
  test::StepLines(m, 1);
  EXPECT_TRUE(std::isnan(Float(m.Regs[kSlotP].X)));
  for (int line = 1; line < 3; ++line) {
    m.Regs[kSlotP].X = 0;
    test::StepLines(m, 1);
    EXPECT_TRUE(std::isnan(Float(m.Regs[kSlotP].X))) << line;
  }
}

}  // namespace
}  // namespace zarvik
