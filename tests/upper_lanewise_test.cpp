// Absolute value, maximum, minimum, the cross-product halves and the upper
// no-operation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "core/machine.h"
#include "core/run_error.h"
#include "core/status.h"
#include "engine/behaviour_table.h"
#include "engine/engine.h"
#include "test_support.h"
#include "upper/upper.h"

namespace zarvik {
namespace {

using test::Bits;
using test::Float;

// Positions in kBehaviours, used by SetUpper and RunUpper to choose the handler. A test fills the
// known registers in SetUp, writes one program line, runs its upper half and then checks lanes,
// stamps and countdowns. Where nothing may change, Snapshot is taken just before the run and
// ExpectRegistersUnchanged compares against it afterwards.
constexpr int kAbs = 0, kMax = 12, kMin = 13, kNop = 16, kCrossA = 17, kCrossB = 18;
constexpr int kLowerNop = 86;
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr uint32_t kQuietNaN = 0x7FC00000u;
// A NaN with the sign bit set and the quiet bit clear, so taking the absolute value visibly
// changes it while its remaining bits can be checked.
constexpr uint32_t kSignallingNaN = 0xFF800001u;

TOperand Op(int kind, int reg = 0) {
  TOperand op;
  op.Kind = kind;
  op.Reg = reg;
  return op;
}
TOperand VF(int reg) { return Op(kKindVFDest, reg); }

// The variant code selects how maximum and minimum form their second source; the other handlers
// are run here with code 0. Instructions with one source leave o2 at its default.
TProgramLine& SetUpper(TMachine& m, int handler, int variant, const char* mask, TOperand o0, TOperand o1,
                       TOperand o2 = TOperand{}) {
  m.LineCount = 1;
  TProgramLine& line = m.Lines[0];
  line.DefIndex[kUnitUpper] = handler;
  line.VariantCode[kUnitUpper] = variant;
  std::strncpy(line.DestMask[kUnitUpper], mask, kDestMaskSize - 1);
  line.Operands[kUnitUpper][0] = o0;
  line.Operands[kUnitUpper][1] = o1;
  line.Operands[kUnitUpper][2] = o2;
  line.DefIndex[kUnitLower] = kLowerNop;
  return line;
}

int32_t RunUpper(TMachine& m) {
  return kBehaviours[m.Lines[0].DefIndex[kUnitUpper]].Run(m, m.Lines[0], test::Engine());
}

// Compares bit patterns, so 0.0 and -0.0 count as different, which an ordinary float comparison
// would miss. The float value is printed only to make a failure readable.
void ExpectLanes(const TRegister& reg, float x, float y, float z, float w) {
  EXPECT_EQ(reg.X, Bits(x)) << Float(reg.X);
  EXPECT_EQ(reg.Y, Bits(y)) << Float(reg.Y);
  EXPECT_EQ(reg.Z, Bits(z)) << Float(reg.Z);
  EXPECT_EQ(reg.W, Bits(w)) << Float(reg.W);
}

// Fails both when nothing is thrown and when the message differs. The machine can still be
// inspected afterwards, which callers use to check that the error left no stamps.
void ExpectFloatError(TMachine& m, const char* text) {
  try {
    RunUpper(m);
    ADD_FAILURE() << "no error";
  } catch (const TFloatError& error) {
    EXPECT_STREQ(error.what(), text);
  }
}

class UpperLanewise : public ::testing::Test {
 protected:
  void SetUp() override {
    m = test::MakeMachine();
    test::SetVF(*m, VFSlot(1), 1, 2, 3, 4);
    test::SetVF(*m, VFSlot(2), 5, 6, 7, 8);
    test::SetVF(*m, VFSlot(3), -1, -1, -1, -1);
    test::SetVF(*m, kSlotAcc, 100, 200, 300, 400);
    m->CurrentLine = 9;
  }
  // The register file must be exactly as it was (values, stamps, countdowns).
  void ExpectRegistersUnchanged() {
    // Comparing the bytes of the whole register also works when a lane holds a NaN, which would
    // not equal itself as a float. Snapshot must have run first, since before is null until then.
    for (int slot = 0; slot < kRegisterCount; ++slot) {
      EXPECT_EQ(std::memcmp(&m->Regs[slot], &before->Regs[slot], sizeof(TRegister)), 0) << "slot " << slot;
    }
  }
  // Take it after SetStall and before RunUpper, so that the countdown planted by the test is part
  // of the expected state.
  void Snapshot() { before = std::make_unique<TMachine>(*m); }
  // Walks every slot, so a stamp on an unrelated register is caught too. It expects a machine that
  // has run one instruction since SetUp, with no countdown set by the test: a written slot shows
  // 4, the rest 0. A slot may be both read and written.
  void ExpectStamps(std::initializer_list<int> read, int written) {
    for (int slot = 0; slot < kRegisterCount; ++slot) {
      const bool wasRead = std::find(read.begin(), read.end(), slot) != read.end();
      EXPECT_EQ(m->Regs[slot].LastRead, wasRead ? 9 : 0) << "slot " << slot;
      EXPECT_EQ(m->Regs[slot].LastWrite, slot == written ? 9 : 0) << "slot " << slot;
      EXPECT_EQ(m->Stall(slot), slot == written ? 4 : 0) << "slot " << slot;
    }
  }
  std::unique_ptr<TMachine> m;
  std::unique_ptr<TMachine> before;
};

TEST_F(UpperLanewise, AbsoluteValueClearsTheSignBit) {
  test::SetVF(*m, VFSlot(1), -0.0f, -1.5f, 2.0f, -kInf);
  SetUpper(*m, kAbs, 0, "", VF(3), VF(1));
  ASSERT_EQ(RunUpper(*m), kStatusCompleted);
  ExpectLanes(m->Regs[VFSlot(3)], 0.0f, 1.5f, 2.0f, kInf);
  ExpectStamps({VFSlot(1)}, VFSlot(3));

  // Into itself, one lane; a NaN keeps its payload and raises nothing.
  SetUp();
  // 0xFF800001 must become 0x7F800001: only the sign bit goes, and the NaN is not turned into a
  // quiet one.
  m->Regs[VFSlot(1)].Y = kSignallingNaN;
  m->Regs[VFSlot(1)].X = Bits(-3.0f);
  // X is negative but not selected, so it must keep its sign even though source and destination
  // are the same register.
  SetUpper(*m, kAbs, 0, "Y", VF(1), VF(1));
  ASSERT_EQ(RunUpper(*m), kStatusCompleted);
  EXPECT_EQ(m->Regs[VFSlot(1)].Y, kSignallingNaN & 0x7FFFFFFFu);
  EXPECT_EQ(m->Regs[VFSlot(1)].X, Bits(-3.0f));

  SetUp();
  // A countdown of 1 is the smallest that still has to stall.
  m->SetStall(VFSlot(1), 1);
  SetUpper(*m, kAbs, 0, "", VF(3), VF(1));
  Snapshot();
  EXPECT_EQ(RunUpper(*m), kStatusStallParam2);
  ExpectRegistersUnchanged();
}

// S goes to VF01 and T to VF02, in lane order x, y, z, w. For a broadcast variant only the named
// lane of T takes part.
struct TMaxMinCase {
  const char* Name;
  int Handler;
  int Variant;
  float S[4], T[4];
  float Expected[4];
};

// Equal lanes give t, which decides the sign of a zero result.
TEST_F(UpperLanewise, MaximumAndMinimumPickByStrictComparison) {
  // In the plain form a tie such as -0.0 against 0.0 returns the lane of t. In the broadcast rows
  // one lane serves all four: for "max z" it is 4, so s = (1, 5, -7, 6) gives (4, 5, 4, 6).
  const TMaxMinCase cases[] = {
      {"max", kMax, kVariantPlain, {1, 5, -0.0f, 0.0f}, {2, 3, 0.0f, -0.0f}, {2, 5, 0.0f, -0.0f}},
      {"min", kMin, kVariantPlain, {1, 5, -0.0f, 0.0f}, {2, 3, 0.0f, -0.0f}, {1, 3, 0.0f, -0.0f}},
      {"max z", kMax, kVariantZ, {1, 5, -7, 6}, {0, 0, 4, 9}, {4, 5, 4, 6}},
      {"min x", kMin, kVariantX, {1, -5, 4, -0.0f}, {2, 9, 9, 9}, {1, -5, 2, -0.0f}},
      {"max -inf", kMax, kVariantW, {-kInf, kInf, 0, 1}, {0, 0, 0, -kInf}, {-kInf, kInf, 0, 1}},
  };
  for (const TMaxMinCase& c : cases) {
    SCOPED_TRACE(c.Name);
    SetUp();
    test::SetVF(*m, VFSlot(1), c.S[0], c.S[1], c.S[2], c.S[3]);
    test::SetVF(*m, VFSlot(2), c.T[0], c.T[1], c.T[2], c.T[3]);
    SetUpper(*m, c.Handler, c.Variant, "", VF(3), VF(1), VF(2));
    ASSERT_EQ(RunUpper(*m), kStatusCompleted);
    ExpectLanes(m->Regs[VFSlot(3)], c.Expected[0], c.Expected[1], c.Expected[2], c.Expected[3]);
    ExpectStamps({VFSlot(1), VFSlot(2)}, VFSlot(3));
  }
}

TEST_F(UpperLanewise, MaximumAndMinimumWithTheIRegister) {
  test::SetVF(*m, kSlotI, 2.5f, 0, 3, 9);
  SetUpper(*m, kMin, kVariantI, "XYZ", VF(3), VF(1), Op(kKindI));
  ASSERT_EQ(RunUpper(*m), kStatusCompleted);
  ExpectLanes(m->Regs[VFSlot(3)], 1, 0, 3, -1);
  ExpectStamps({VFSlot(1), kSlotI}, VFSlot(3));

  // Destination = t: every t(l) is read before the first write.
  SetUp();
  test::SetVF(*m, VFSlot(2), 0, 0, 0, 3);
  SetUpper(*m, kMax, kVariantW, "", VF(2), VF(1), VF(2));
  ASSERT_EQ(RunUpper(*m), kStatusCompleted);
  ExpectLanes(m->Regs[VFSlot(2)], 3, 3, 3, 4);
}

TEST_F(UpperLanewise, MaximumAndMinimumStallWithoutPassingWaitsThrough) {
  // Slot is the register made to count down; Op1 and Op2 are the two sources, reported as
  // parameters 2 and 3. The table covers I, P and Q as well as VF registers, since each has its
  // own slot to wait for.
  struct TStallCase {
    int Slot;
    TOperand Op1, Op2;
    int32_t Expected;
  };
  const TStallCase cases[] = {
      {VFSlot(1), VF(1), VF(2), kStatusStallParam2},   {VFSlot(2), VF(1), VF(2), kStatusStallParam3},
      {kSlotI, VF(1), Op(kKindI), kStatusStallParam3}, {kSlotP, Op(kKindP), VF(2), kStatusStallParam2},
      {kSlotQ, VF(1), Op(kKindQ), kStatusStallParam3},
  };
  for (int handler : {kMax, kMin}) {
    for (const TStallCase& c : cases) {
      SCOPED_TRACE(testing::Message() << "handler " << handler << " slot " << c.Slot);
      SetUp();
      m->SetStall(c.Slot, 3);
      SetUpper(*m, handler, c.Op2.Kind == kKindI ? kVariantI : kVariantPlain, "", VF(3), c.Op1, c.Op2);
      Snapshot();
      EXPECT_EQ(RunUpper(*m), c.Expected);
      ExpectRegistersUnchanged();
    }
  }
}

// The codes beyond the broadcast forms name no t: such an instruction does
// nothing at all, not even wait.
TEST_F(UpperLanewise, MaximumAndMinimumWithoutAFormDoNothing) {
  for (int handler : {kMax, kMin}) {
    for (int variant = kVariantQ; variant < kVariantCount; ++variant) {
      SCOPED_TRACE(testing::Message() << "handler " << handler << " variant " << variant);
      SetUp();
      // With Q still counting down, kStatusCompleted proves that the handler returned before
      // checking its sources.
      m->SetStall(kSlotQ, 5);
      SetUpper(*m, handler, variant, "", Op(kKindAcc), VF(1), Op(kKindQ));
      Snapshot();
      EXPECT_EQ(RunUpper(*m), kStatusCompleted);
      ExpectRegistersUnchanged();
    }
  }
}

TEST_F(UpperLanewise, MaximumAndMinimumRaiseInvalidOnANaN) {
  for (int handler : {kMax, kMin}) {
    for (uint32_t nan : {kQuietNaN, kSignallingNaN}) {
      // Each source is tried in turn, because a comparison with a NaN is invalid whichever side it
      // stands on. Quiet NaNs raise the error as well as signalling ones.
      for (int sourceSlot : {1, 2}) {
        SCOPED_TRACE(testing::Message()
                     << "handler " << handler << " nan " << nan << " in VF0" << sourceSlot);
        SetUp();
        m->Regs[VFSlot(sourceSlot)].Z = nan;
        SetUpper(*m, handler, kVariantPlain, "", VF(3), VF(1), VF(2));
        ExpectFloatError(*m, kInvalidText);
        EXPECT_EQ(m->Stall(VFSlot(3)), 0);
        EXPECT_EQ(m->Regs[VFSlot(3)].LastWrite, 0);
        EXPECT_EQ(m->Regs[VFSlot(1)].LastRead, 0);
      }
    }
  }
  // A NaN in a lane that is not selected is never compared.
  SetUp();
  m->Regs[VFSlot(2)].Z = kQuietNaN;
  // Leaving out Z skips the NaN: the other lanes give max(1, 5), max(2, 6) and max(4, 8), and Z
  // keeps its -1.
  SetUpper(*m, kMax, kVariantPlain, "XYW", VF(3), VF(1), VF(2));
  ASSERT_EQ(RunUpper(*m), kStatusCompleted);
  ExpectLanes(m->Regs[VFSlot(3)], 5, 6, -1, 8);
}

TEST_F(UpperLanewise, CrossProductHalvesWriteXYZOnly) {
  // s = (1, 2, 3, 4), t = (5, 6, 7, 8): s.yzx * t.zxy = (14, 15, 6).
  SetUpper(*m, kCrossA, 0, "XYZW", VF(3), VF(1), VF(2));
  ASSERT_EQ(RunUpper(*m), kStatusCompleted);
  ExpectLanes(m->Regs[VFSlot(3)], 14, 15, 6, -1);
  ExpectStamps({VFSlot(1), VFSlot(2)}, VFSlot(3));

  SetUp();
  // Subtracts the same products from ACC: 100 - 14 = 86, 200 - 15 = 185, 300 - 6 = 294. ACC is
  // therefore a source here and gets a read stamp, unlike in the first half.
  SetUpper(*m, kCrossB, 0, "", VF(3), VF(1), VF(2));
  ASSERT_EQ(RunUpper(*m), kStatusCompleted);
  ExpectLanes(m->Regs[VFSlot(3)], 86, 185, 294, -1);
  ExpectStamps({VFSlot(1), VFSlot(2), kSlotAcc}, VFSlot(3));

  SetUp();
  SetUpper(*m, kCrossB, 0, "Y", VF(3), VF(1), VF(2));
  ASSERT_EQ(RunUpper(*m), kStatusCompleted);
  ExpectLanes(m->Regs[VFSlot(3)], -1, 185, -1, -1);
}

// Each lane reads the registers as they stand, so a destination that is also
// a source feeds the lanes written before.
TEST_F(UpperLanewise, CrossProductSeesItsOwnFreshLanes) {
  // Lanes are written in the order x, y, z. x = 2 x 7 = 14 replaces s.x, so z is 14 x 6 = 84
  // instead of 1 x 6. y needs s.z, which is not yet overwritten.
  SetUpper(*m, kCrossA, 0, "", VF(1), VF(1), VF(2));
  ASSERT_EQ(RunUpper(*m), kStatusCompleted);
  ExpectLanes(m->Regs[VFSlot(1)], 14, 15, 14 * 6, 4);

  SetUp();
  // With t as the destination the change carries on: x = 14, then y = 3 x 14 = 42, then z = 1 x
  // 42.
  SetUpper(*m, kCrossA, 0, "", VF(2), VF(1), VF(2));
  ASSERT_EQ(RunUpper(*m), kStatusCompleted);
  ExpectLanes(m->Regs[VFSlot(2)], 14, 3 * 14, 1 * 3 * 14, 8);

  SetUp();
  // x becomes 100 - 14 = 86, so z is 300 - 86 x 6 = -216. Reading the sources up front would give
  // 294 and break this rule.
  SetUpper(*m, kCrossB, 0, "", VF(1), VF(1), VF(2));
  ASSERT_EQ(RunUpper(*m), kStatusCompleted);
  ExpectLanes(m->Regs[VFSlot(1)], 86, 185, 300 - 86 * 6, 4);
}

// The destination is the VF register of operand 0's Reg: written as the
// accumulator, that is VF00.
TEST_F(UpperLanewise, CrossProductNeverWritesTheAccumulator) {
  // Op leaves Reg at 0, which is what leads the write to VF00. Its w stays 1, as W is not written,
  // and ACC keeps its values because it is only read.
  SetUpper(*m, kCrossB, 0, "", Op(kKindAcc), VF(1), VF(2));
  ASSERT_EQ(RunUpper(*m), kStatusCompleted);
  ExpectLanes(m->Regs[VFSlot(0)], 86, 185, 294, 1.0f);
  ExpectLanes(m->Regs[kSlotAcc], 100, 200, 300, 400);
  ExpectStamps({VFSlot(1), VFSlot(2), kSlotAcc}, VFSlot(0));
}

TEST_F(UpperLanewise, CrossProductSecondHalfRoundsOnce) {
  // a x a is 1 + 2^-11 + 2^-24, and the last term does not fit in a single. Rounding the product
  // first would make the difference from ACC exactly 0; one rounding at the end keeps -2^-24.
  const float a = 1.0f + std::ldexp(1.0f, -12);
  test::SetVF(*m, VFSlot(1), 0, a, 0, 0);
  test::SetVF(*m, VFSlot(2), 0, 0, a, 0);
  test::SetVF(*m, kSlotAcc, 1.0f + std::ldexp(1.0f, -11), 0, 0, 0);
  SetUpper(*m, kCrossB, 0, "X", VF(3), VF(1), VF(2));
  ASSERT_EQ(RunUpper(*m), kStatusCompleted);
  EXPECT_EQ(m->Regs[VFSlot(3)].X, Bits(-std::ldexp(1.0f, -24)));
}

TEST_F(UpperLanewise, CrossProductStallsAndErrors) {
  for (int handler : {kCrossA, kCrossB}) {
    for (int slot : {1, 2}) {
      SetUp();
      m->SetStall(VFSlot(slot), 1);
      SetUpper(*m, handler, 0, "", VF(3), VF(1), VF(2));
      Snapshot();
      EXPECT_EQ(RunUpper(*m), slot == 1 ? kStatusStallParam2 : kStatusStallParam3);
      ExpectRegistersUnchanged();
    }
    // ACC is not waited for.
    SetUp();
    // Both halves complete at once with ACC still counting down, even kCrossB, which reads it.
    m->SetStall(kSlotAcc, 2);
    SetUpper(*m, handler, 0, "", VF(3), VF(1), VF(2));
    EXPECT_EQ(RunUpper(*m), kStatusCompleted);
  }

  // The three floats feed only lane x, computed from s.y, t.z and, for kCrossB, ACC.x.
  struct TErrorCase {
    const char* Name;
    int Handler;
    float SY, TZ, AccX;
    const char* Text;
  };
  // 1e30 x 1e30 exceeds the range of a single, 0 x inf and inf - inf have no value, and -3e38 -
  // 3e38 = -6e38 overflows in the subtraction although the product alone fits.
  const TErrorCase cases[] = {
      {"overflow", kCrossA, 1e30f, 1e30f, 0, kOverflowText},
      {"0 * inf", kCrossA, 0, kInf, 0, kInvalidText},
      {"inf - inf", kCrossB, kInf, 1, kInf, kInvalidText},
      {"difference overflows", kCrossB, 3e38f, 1, -3e38f, kOverflowText},
  };
  for (const TErrorCase& c : cases) {
    SCOPED_TRACE(c.Name);
    SetUp();
    m->Regs[VFSlot(1)].Y = Bits(c.SY);
    m->Regs[VFSlot(2)].Z = Bits(c.TZ);
    m->Regs[kSlotAcc].X = Bits(c.AccX);
    SetUpper(*m, c.Handler, 0, "", VF(3), VF(1), VF(2));
    ExpectFloatError(*m, c.Text);
    EXPECT_EQ(m->Stall(VFSlot(3)), 0);
    EXPECT_EQ(m->Regs[VFSlot(1)].LastRead, 0);
  }
}

// All operands name a register that is counting down, so completing shows that operands are not
// looked at.
TEST_F(UpperLanewise, NoOperationTouchesNothing) {
  m->SetStall(VFSlot(1), 3);
  SetUpper(*m, kNop, 0, "", VF(1), VF(1), VF(1));
  Snapshot();
  EXPECT_EQ(RunUpper(*m), kStatusCompleted);
  ExpectRegistersUnchanged();
}

}  // namespace
}  // namespace zarvik
