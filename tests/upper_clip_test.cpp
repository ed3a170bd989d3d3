// The clip judgement and its four-deep history.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>

#include "core/machine.h"
#include "core/run_error.h"
#include "core/status.h"
#include "test_support.h"
#include "upper/upper.h"

namespace zarvik {
namespace {

using test::Bits;

constexpr int kClip = 2;
constexpr int kLowerNop = 86;
constexpr float kInf = std::numeric_limits<float>::infinity();

class UpperClip : public ::testing::Test {
 protected:
  void SetUp() override {
    m = test::MakeMachine();
    m->LineCount = 1;
    TProgramLine& line = m->Lines[0];
    line.DefIndex[kUnitUpper] = kClip;
    line.VariantCode[kUnitUpper] = kVariantW;
    for (int k = 0; k < 2; ++k) {
      line.Operands[kUnitUpper][k].Kind = kKindVFDest;
      line.Operands[kUnitUpper][k].Reg = k + 1;  // s = VF01, t = VF02
    }
    line.DefIndex[kUnitLower] = kLowerNop;
    m->CurrentLine = 3;
  }
  // The 123 in s's w lane and the 7s in t's x, y and z are values the judgement must ignore; 7 as
  // a limit would change most results. Each call also pushes the history back by one.
  uint16_t Judge(float x, float y, float z, float limitSource) {
    test::SetVF(*m, VFSlot(1), x, y, z, 123.0f);
    test::SetVF(*m, VFSlot(2), 7.0f, 7.0f, 7.0f, limitSource);
    EXPECT_EQ(ClipJudgement(*m, m->Lines[0], test::Engine()), kStatusCompleted);
    return m->ClipFlags[0];
  }
  std::unique_ptr<TMachine> m;
};

TEST_F(UpperClip, JudgesXYZAgainstTheMagnitudeOfW) {
  // Each lane has two bits, above the limit and below its negative: 1 and 2 for x, 4 and 8 for y,
  // 16 and 32 for z. With the limit |-1| = 1, 2 sets bit 1, -2 sets bit 8 and 0.5 sets none.
  EXPECT_EQ(Judge(2, -2, 0.5f, -1), 1 + 8);
  EXPECT_EQ(Judge(-2, 2, -3, 1), 2 + 4 + 32);
  EXPECT_EQ(Judge(0, 0, 5, 1), 16);
  // Equal to the limit on either side is inside.
  EXPECT_EQ(Judge(1, -1, 1, -1), 0);
  // With a limit of 0 both zeros are inside, while the tiny denormal in z is outside, so it must
  // not be flushed to zero.
  EXPECT_EQ(Judge(-0.0f, 0.0f, 1e-45f, 0), 16);
  EXPECT_EQ(Judge(1, -1, 2, -0.0f), 1 + 8 + 16);
  // Infinity equals an infinite limit and so counts as inside; against 3e38 in the next line it is
  // outside.
  EXPECT_EQ(Judge(kInf, -kInf, 3e38f, kInf), 0);
  EXPECT_EQ(Judge(kInf, -kInf, 0, 3e38f), 1 + 8);
  // Stamps: both registers read, nothing written.
  EXPECT_EQ(m->Regs[VFSlot(1)].LastRead, 3);
  EXPECT_EQ(m->Regs[VFSlot(2)].LastRead, 3);
  for (int slot = 0; slot < kRegisterCount; ++slot) {
    EXPECT_EQ(m->Regs[slot].LastWrite, 0);
    EXPECT_EQ(m->Stall(slot), 0);
  }
  EXPECT_EQ(m->StatusFlags, 0u);
}

TEST_F(UpperClip, HistoryKeepsTheLastFourJudgements) {
  m->ClipFlags[0] = 0xFFFF;  // whatever was current is pushed back, not merged
  const uint16_t first = Judge(2, 0, 0, 1);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(m->ClipFlags[1], 0xFFFF);
  Judge(-2, 0, 0, 1);
  Judge(0, 2, 0, 1);
  Judge(0, -2, 0, 1);
  EXPECT_EQ(m->ClipFlags[3], 1);
  EXPECT_EQ(m->ClipFlags[2], 2);
  EXPECT_EQ(m->ClipFlags[1], 4);
  EXPECT_EQ(m->ClipFlags[0], 8);
  // The fifth judgement pushes out the first one, 1, and the other three each move one place back.
  Judge(0, 0, 2, 1);
  EXPECT_EQ(m->ClipFlags[3], 2);
  EXPECT_EQ(m->ClipFlags[2], 4);
  EXPECT_EQ(m->ClipFlags[1], 8);
  EXPECT_EQ(m->ClipFlags[0], 16);
}

TEST_F(UpperClip, StallLeavesTheHistoryAlone) {
  const uint16_t history[4] = {1, 2, 4, 8};
  std::memcpy(m->ClipFlags, history, sizeof(history));
  m->SetStall(VFSlot(1), 2);
  m->SetStall(VFSlot(2), 2);
  // Both operands wait, and the first is reported. Clearing it brings out the code of the second,
  // and neither attempt may shift the history.
  EXPECT_EQ(ClipJudgement(*m, m->Lines[0], test::Engine()), kStatusStallParam1);
  m->SetStall(VFSlot(1), 0);
  EXPECT_EQ(ClipJudgement(*m, m->Lines[0], test::Engine()), kStatusStallParam2);
  EXPECT_EQ(std::memcmp(m->ClipFlags, history, sizeof(history)), 0);
  EXPECT_EQ(m->Regs[VFSlot(1)].LastRead, 0);
  EXPECT_EQ(m->Regs[VFSlot(2)].LastRead, 0);
}

TEST_F(UpperClip, NaNInAComparedLaneIsInvalid) {
  // One quiet and one signalling NaN. Both are errors here, whereas the arithmetic lets a quiet
  // NaN through.
  const uint32_t nans[] = {0x7FC00000u, 0xFF800001u};
  for (uint32_t nan : nans) {
    for (int lane : {0, 1, 2, 7}) {  // 7: lane w of t
      SCOPED_TRACE(testing::Message() << "nan " << nan << " lane " << lane);
      SetUp();
      // A recognisable current judgement, to be found one place further back after the error.
      m->ClipFlags[0] = 5;
      test::SetVF(*m, VFSlot(1), 0, 0, 0, 0);
      test::SetVF(*m, VFSlot(2), 0, 0, 0, 1);
      if (lane == 7) {
        m->Regs[VFSlot(2)].W = nan;
      } else {
        m->Regs[VFSlot(1)].SetLane(lane, nan);
      }
      try {
        ClipJudgement(*m, m->Lines[0], test::Engine());
        ADD_FAILURE() << "no error";
      } catch (const TFloatError& error) {
        EXPECT_STREQ(error.what(), kInvalidText);
      }
      EXPECT_EQ(m->ClipFlags[1], 5);  // the history had already moved
      EXPECT_EQ(m->Regs[VFSlot(1)].LastRead, 0);
    }
  }
  // Lane w of s and lanes x..z of t are not compared.
  SetUp();
  test::SetVF(*m, VFSlot(1), 2, 0, 0, 0);
  m->Regs[VFSlot(1)].W = 0x7FC00000u;
  test::SetVF(*m, VFSlot(2), 0, 0, 0, 1);
  m->Regs[VFSlot(2)].X = 0x7FC00000u;
  EXPECT_EQ(ClipJudgement(*m, m->Lines[0], test::Engine()), kStatusCompleted);
  EXPECT_EQ(m->ClipFlags[0], 1);
}

}  // namespace
}  // namespace zarvik
