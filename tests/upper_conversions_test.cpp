// Float-to-fixed and fixed-to-float conversions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>

#include "core/machine.h"
#include "core/run_error.h"
#include "core/status.h"
#include "engine/behaviour_table.h"
#include "test_support.h"

namespace zarvik {
namespace {

using test::Bits;
using test::Float;

// These numbers are positions in kBehaviours: SetUpper stores one in the line's upper DefIndex and
// RunUpper picks the entry to call from it. The digits in each name are fraction bits, so kToFix4
// turns 1.0 into 16 and kToFlt4 turns 16 back into 1.0. Results are compared as raw 32-bit lane
// patterns, which tells -0.0 from 0.0 and shows a rounding that is off by one step.
constexpr int kToFix0 = 3, kToFix4 = 4, kToFix12 = 5, kToFix15 = 6;
constexpr int kToFlt0 = 7, kToFlt4 = 8, kToFlt12 = 9, kToFlt15 = 10;
constexpr int kLowerNop = 86;
constexpr float kInf = std::numeric_limits<float>::infinity();

TOperand Op(int kind, int reg = 0) {
  TOperand op;
  op.Kind = kind;
  op.Reg = reg;
  return op;
}
TOperand VF(int reg) { return Op(kKindVFDest, reg); }

// An empty mask selects all four lanes. strncpy fills the rest of its count with zeros, so a
// shorter mask fully replaces a longer one left by an earlier call on the same machine.
TProgramLine& SetUpper(TMachine& m, int handler, const char* mask, TOperand o0, TOperand o1) {
  m.LineCount = 1;
  TProgramLine& line = m.Lines[0];
  line.DefIndex[kUnitUpper] = handler;
  std::strncpy(line.DestMask[kUnitUpper], mask, kDestMaskSize - 1);
  line.Operands[kUnitUpper][0] = o0;
  line.Operands[kUnitUpper][1] = o1;
  line.DefIndex[kUnitLower] = kLowerNop;
  return line;
}

// Runs the table entry for the upper half directly. The lower half is filled in but not executed,
// so every change a test sees comes from the upper handler.
int32_t RunUpper(TMachine& m) {
  return kBehaviours[m.Lines[0].DefIndex[kUnitUpper]].Run(m, m.Lines[0], test::Engine());
}

// Lanes are unsigned words, so negative expectations are compared in two's complement: -1 becomes
// 0xFFFFFFFF.
uint32_t Fixed(int32_t k) { return static_cast<uint32_t>(k); }

class UpperConversions : public ::testing::Test {
 protected:
  void SetUp() override {
    m = test::MakeMachine();
    // A recognisable non-zero pattern, so a lane that was wrongly written, even with zero, can be
    // told from one left alone.
    m->Regs[VFSlot(3)].SetAllLanes(0xDEADBEEFu);
    // Must differ from 0, the stamp of a register that was not touched; otherwise the LastRead and
    // LastWrite checks could not tell the two apart.
    m->CurrentLine = 5;
  }
  // Converts `value` in lane y of VF01 into lane y of VF03.
  uint32_t Convert(int handler, uint32_t value) {
    // Builds a new machine for each conversion, since a completed run leaves a countdown and
    // stamps behind and overwrites the pattern in VF03.
    SetUp();
    m->Regs[VFSlot(1)].Y = value;
    SetUpper(*m, handler, "Y", VF(3), VF(1));
    EXPECT_EQ(RunUpper(*m), kStatusCompleted);
    EXPECT_EQ(m->Regs[VFSlot(3)].X, 0xDEADBEEFu);
    EXPECT_EQ(m->Regs[VFSlot(3)].Z, 0xDEADBEEFu);
    return m->Regs[VFSlot(3)].Y;
  }
  std::unique_ptr<TMachine> m;
};

struct TToFixedCase {
  int Handler;
  float Value;
  int32_t Expected;
};

// Truncation for 0 fraction bits; otherwise nearest, an exact half going down.
// Out of range saturates.
TEST_F(UpperConversions, FloatToFixedRounding) {
  // 2^-5 x 16 = 0.5, so half4 becomes 0 and -half4 becomes -1: a half goes towards minus infinity,
  // not towards zero. In the same way 1.46875 x 16 = 23.5 gives 23, and -23.5 gives -24.
  const float half4 = std::ldexp(1.0f, -5);    // half a step of 4 fraction bits
  // 2^-13 x 4096 = 0.5, so 1 + half12 scales to 4096.5 and gives 4096, while its negative gives
  // -4097.
  const float half12 = std::ldexp(1.0f, -13);  // half a step of 12 fraction bits
  // The limits are tested from both sides. 134217720 is the largest single below 2^27 and still
  // fits after scaling by 16, as 2147483520; 2^27 itself scales to 2^31 and saturates. -2^27
  // scales to exactly INT32_MIN.
  const TToFixedCase cases[] = {
      {kToFix0, 2.7f, 2},
      {kToFix0, -2.7f, -2},
      {kToFix0, 0.99f, 0},
      {kToFix0, -0.0f, 0},
      {kToFix0, 2147483520.0f, 2147483520},
      {kToFix0, 2147483648.0f, INT32_MAX},
      {kToFix0, -2147483648.0f, INT32_MIN},
      {kToFix0, 3e9f, INT32_MAX},
      {kToFix0, -1e38f, INT32_MIN},
      {kToFix4, 1.46875f, 23},
      {kToFix4, -1.46875f, -24},
      {kToFix4, 0.5f, 8},
      {kToFix4, -0.5f, -8},
      {kToFix4, -0.25f, -4},
      {kToFix4, 0.99f, 16},
      {kToFix4, -0.99f, -16},
      {kToFix4, half4, 0},
      {kToFix4, -half4, -1},
      {kToFix4, 3 * half4, 1},
      {kToFix4, 1e-45f, 0},
      {kToFix4, -1e-10f, 0},
      {kToFix4, 134217720.0f, 2147483520},
      {kToFix4, 134217728.0f, INT32_MAX},
      {kToFix4, -134217728.0f, INT32_MIN},
      {kToFix12, 1.0f + half12, 4096},
      {kToFix12, -1.0f - half12, -4097},
      {kToFix12, 1e30f, INT32_MAX},
      {kToFix15, 1.0f, 32768},
      {kToFix15, -1.5f, -49152},
      {kToFix15, 65536.0f, INT32_MAX},
      {kToFix15, -65536.0f, INT32_MIN},
  };
  for (const TToFixedCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "handler " << c.Handler << " value " << c.Value);
    EXPECT_EQ(Convert(c.Handler, Bits(c.Value)), Fixed(c.Expected));
  }
}

struct TToFloatCase {
  int Handler;
  int32_t Value;
  float Expected;
};

// k x 2^-n rounded once to the nearest single.
TEST_F(UpperConversions, FixedToFloatRounding) {
  // Halfway cases go to the even neighbour: 2^24 + 1 lies between 16777216 and 16777218 and gives
  // the lower, while 2^24 + 3 lies between 16777218 and 16777220 and gives the upper. INT32_MAX
  // has no exact single and rounds up to 2^31.
  const TToFloatCase cases[] = {
      {kToFlt0, 0, 0.0f},
      {kToFlt0, -7, -7.0f},
      {kToFlt0, (1 << 24) + 1, 16777216.0f},
      {kToFlt0, (1 << 24) + 3, 16777220.0f},
      {kToFlt0, INT32_MAX, 2147483648.0f},
      {kToFlt0, INT32_MIN, -2147483648.0f},
      {kToFlt4, 16, 1.0f},
      {kToFlt4, -1, -0.0625f},
      {kToFlt12, 6144, 1.5f},
      {kToFlt12, -4096, -1.0f},
      {kToFlt15, 32768, 1.0f},
      {kToFlt15, 1, 0.000030517578125f},
      {kToFlt15, INT32_MIN, -65536.0f},
  };
  for (const TToFloatCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "handler " << c.Handler << " value " << c.Value);
    EXPECT_EQ(Convert(c.Handler, Fixed(c.Value)), Bits(c.Expected));
  }
}

TEST_F(UpperConversions, AllLanesIntoItselfWithStamps) {
  // All four values are exact at 4 fraction bits (-2.5 x 16 = -40), so this test depends on lanes,
  // stamps and countdown, not on rounding.
  test::SetVF(*m, VFSlot(1), 1.0f, -2.5f, 0.0625f, 3.0f);
  SetUpper(*m, kToFix4, "", VF(1), VF(1));
  ASSERT_EQ(RunUpper(*m), kStatusCompleted);
  EXPECT_EQ(m->Regs[VFSlot(1)].X, Fixed(16));
  EXPECT_EQ(m->Regs[VFSlot(1)].Y, Fixed(-40));
  EXPECT_EQ(m->Regs[VFSlot(1)].Z, Fixed(1));
  EXPECT_EQ(m->Regs[VFSlot(1)].W, Fixed(48));
  EXPECT_EQ(m->Regs[VFSlot(1)].LastRead, 5);
  EXPECT_EQ(m->Regs[VFSlot(1)].LastWrite, 5);
  EXPECT_EQ(m->Stall(VFSlot(1)), 4);

  // And back again, lane w only.
  m->SetStall(VFSlot(1), 0);
  // The countdown of VF01 had to be cleared first: the previous conversion left it at 4, and a
  // source still counting down would return kStatusStallParam2 instead of converting.
  SetUpper(*m, kToFlt4, "W", VF(2), VF(1));
  ASSERT_EQ(RunUpper(*m), kStatusCompleted);
  EXPECT_EQ(m->Regs[VFSlot(2)].W, Bits(3.0f));
  EXPECT_EQ(m->Regs[VFSlot(2)].X, 0u);
  EXPECT_EQ(m->Regs[VFSlot(2)].Y, 0u);
  EXPECT_EQ(m->Regs[VFSlot(2)].Z, 0u);
  EXPECT_EQ(m->Stall(VFSlot(2)), 4);
  EXPECT_EQ(m->Regs[VFSlot(2)].LastWrite, 5);
}

// The destination counts as parameter 1, so the single source is parameter 2. A stall must return
// before any lane, stamp or countdown changes, because the instruction has not happened yet.
TEST_F(UpperConversions, SourceNotReadyStallsOnParamTwo) {
  for (int handler : {kToFix0, kToFix15, kToFlt0, kToFlt12}) {
    for (TOperand source : {VF(1), Op(kKindQ)}) {
      SetUp();
      // The countdown has to sit on the slot the operand really names, which for a Q operand is
      // kSlotQ whatever its Reg says.
      m->SetStall(source.Kind == kKindQ ? kSlotQ : VFSlot(1), 2);
      SetUpper(*m, handler, "", VF(3), source);
      EXPECT_EQ(RunUpper(*m), kStatusStallParam2);
      EXPECT_EQ(m->Regs[VFSlot(3)].X, 0xDEADBEEFu);
      EXPECT_EQ(m->Stall(VFSlot(3)), 0);
      EXPECT_EQ(m->Regs[VFSlot(3)].LastWrite, 0);
      EXPECT_EQ(m->Regs[VFSlot(1)].LastRead, 0);
    }
  }
}

// Finite values out of range saturate, but an infinity or NaN throws, and the throw must come
// before the stamps and the destination's countdown are set.
TEST_F(UpperConversions, FloatToFixedOfInfinityOrNaNIsInvalid) {
  for (int handler : {kToFix0, kToFix4, kToFix12, kToFix15}) {
    for (uint32_t bad : {Bits(kInf), Bits(-kInf), 0x7FC00000u, 0xFF800001u}) {
      SCOPED_TRACE(testing::Message() << "handler " << handler << " bits " << bad);
      SetUp();
      m->Regs[VFSlot(1)].Z = bad;
      SetUpper(*m, handler, "", VF(3), VF(1));
      try {
        RunUpper(*m);
        // Reached only when RunUpper returns normally, so a missing exception fails the test
        // instead of passing unnoticed.
        ADD_FAILURE() << "no error";
      } catch (const TFloatError& error) {
        EXPECT_STREQ(error.what(), kInvalidText);
      }
      EXPECT_EQ(m->Stall(VFSlot(3)), 0);
      EXPECT_EQ(m->Regs[VFSlot(3)].LastWrite, 0);
      EXPECT_EQ(m->Regs[VFSlot(1)].LastRead, 0);
    }
  }
  // Not selected, not converted.
  SetUp();
  m->Regs[VFSlot(1)].Z = Bits(kInf);
  // With Z left out of the mask, the infinity there must neither throw nor reach VF03.
  SetUpper(*m, kToFix0, "XYW", VF(3), VF(1));
  EXPECT_EQ(RunUpper(*m), kStatusCompleted);
  EXPECT_EQ(m->Regs[VFSlot(3)].Z, 0xDEADBEEFu);
  // The same bits as fixed point are just a number.
  EXPECT_EQ(Convert(kToFlt0, Bits(kInf)), Bits(2139095040.0f));
}

}  // namespace
}  // namespace zarvik
