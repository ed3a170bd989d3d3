// Vector add, subtract, multiply, multiply-add and multiply-subtract.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <memory>
#include <string>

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

// Indices into kBehaviours, also stored as the line's DefIndex. They have to agree with the order
// of that table, or RunUpper would call another behaviour.
constexpr int kAdd = 1, kMadd = 11, kMsub = 14, kMul = 15, kSub = 19;
constexpr int kLowerNop = 86;

// An empty mask stands for all lanes. The copy stops one byte short of the array, which leaves the
// last byte as TOperand initialised it.
TOperand Op(int kind, int reg = 0, const char* mask = "") {
  TOperand op;
  op.Kind = kind;
  op.Reg = reg;
  std::strncpy(op.Mask, mask, sizeof(op.Mask) - 1);
  return op;
}
TOperand VF(int reg, const char* mask = "") { return Op(kKindVFDest, reg, mask); }

// Line 0 holds the upper instruction and a lower NOP; the operand kinds follow
// the variant as the assembler sets them.
TProgramLine& SetUpper(TMachine& m, int handler, int variant, const char* mask, TOperand o0, TOperand o1,
                       TOperand o2) {
  // Tests can pass the same three operands for any variant, because the ones the form does not
  // take are replaced here. With kVariantAQ, for example, VF(3), VF(1), VF(2) become ACC, VF01, Q.
  // The first test relies on the accumulator variants being numbered from kVariantA upwards.
  m.LineCount = 1;
  TProgramLine& line = m.Lines[0];
  line.DefIndex[kUnitUpper] = handler;
  line.VariantCode[kUnitUpper] = variant;
  // strncpy fills the rest with zeros, so setting the line again with a shorter mask, "W" after
  // "XZ", leaves nothing of the old one.
  std::strncpy(line.DestMask[kUnitUpper], mask, kDestMaskSize - 1);
  if (variant >= kVariantA) o0 = Op(kKindAcc);
  if (variant == kVariantI || variant == kVariantAI) o2 = Op(kKindI);
  if (variant == kVariantQ || variant == kVariantAQ) o2 = Op(kKindQ);
  line.Operands[kUnitUpper][0] = o0;
  line.Operands[kUnitUpper][1] = o1;
  line.Operands[kUnitUpper][2] = o2;
  line.DefIndex[kUnitLower] = kLowerNop;
  return line;
}

// Compares bit patterns instead of float values, so +0 and -0 count as different. The floats are
// printed only to make a failure readable.
void ExpectLanes(const TRegister& reg, float x, float y, float z, float w) {
  EXPECT_EQ(reg.X, Bits(x)) << Float(reg.X);
  EXPECT_EQ(reg.Y, Bits(y)) << Float(reg.Y);
  EXPECT_EQ(reg.Z, Bits(z)) << Float(reg.Z);
  EXPECT_EQ(reg.W, Bits(w)) << Float(reg.W);
}

// Runs the upper instruction of line 0 through the behaviour table.
int32_t RunUpper(TMachine& m, int handler) { return kBehaviours[handler].Run(m, m.Lines[0], test::Engine()); }

class UpperArithmetic : public ::testing::Test {
 protected:
  void SetUp() override {
    m = test::MakeMachine();
    test::SetVF(*m, VFSlot(1), 1, 2, 3, 4);      // s
    test::SetVF(*m, VFSlot(2), 10, 20, 30, 40);  // t
    test::SetVF(*m, VFSlot(3), -1, -1, -1, -1);  // destination
    test::SetVF(*m, kSlotAcc, 100, 200, 300, 400);
    test::SetVF(*m, kSlotI, 0.5f, 0.25f, 0.125f, 2);
    test::SetVF(*m, kSlotQ, 3, 5, 7, 9);
    // A line number other than 0 tells a fresh LastRead or LastWrite stamp from the initial 0.
    m->CurrentLine = 7;
  }
  std::unique_ptr<TMachine> m;
};

// Expected holds the lanes of whichever register the variant writes, VF03 or ACC.
struct TFormCase {
  int Handler;
  int Variant;
  int TSlot;  // t register read
  float Expected[4];
};

// VF03 <- VF01 op VF02 (or ACC for the A forms) with every variant code.
TEST_F(UpperArithmetic, EveryFormWritesItsDestinationFromItsSources) {
  const int vf2 = VFSlot(2);
  const TFormCase cases[] = {
      {kAdd, kVariantPlain, vf2, {11, 22, 33, 44}},
      {kAdd, kVariantI, kSlotI, {1.5f, 2.25f, 3.125f, 6}},
      {kAdd, kVariantX, vf2, {11, 12, 13, 14}},
      {kAdd, kVariantY, vf2, {21, 22, 23, 24}},
      {kAdd, kVariantZ, vf2, {31, 32, 33, 34}},
      {kAdd, kVariantW, vf2, {41, 42, 43, 44}},
      {kAdd, kVariantQ, kSlotQ, {4, 7, 10, 13}},
      {kAdd, kVariantA, vf2, {11, 22, 33, 44}},
      {kAdd, kVariantAI, kSlotI, {1.5f, 2.25f, 3.125f, 6}},
      {kAdd, kVariantAQ, kSlotQ, {4, 7, 10, 13}},
      {kAdd, kVariantAX, vf2, {11, 12, 13, 14}},
      {kAdd, kVariantAY, vf2, {21, 22, 23, 24}},
      {kAdd, kVariantAZ, vf2, {31, 32, 33, 34}},
      {kAdd, kVariantAW, vf2, {41, 42, 43, 44}},
      {kSub, kVariantPlain, vf2, {-9, -18, -27, -36}},
      {kSub, kVariantAI, kSlotI, {0.5f, 1.75f, 2.875f, 2}},
      {kMul, kVariantPlain, vf2, {10, 40, 90, 160}},
      {kMul, kVariantW, vf2, {40, 80, 120, 160}},
      {kMadd, kVariantPlain, vf2, {110, 240, 390, 560}},
      {kMadd, kVariantAY, vf2, {120, 240, 360, 480}},
      {kMadd, kVariantQ, kSlotQ, {103, 210, 321, 436}},
      {kMsub, kVariantPlain, vf2, {90, 160, 210, 240}},
      {kMsub, kVariantAQ, kSlotQ, {97, 190, 279, 364}},
      {kMsub, kVariantAX, vf2, {90, 180, 270, 360}},
  };
  for (const TFormCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "handler " << c.Handler << " variant " << c.Variant);
    // The stamps and countdowns left by the case before would otherwise hold this one or hide a
    // missing stamp.
    SetUp();
    SetUpper(*m, c.Handler, c.Variant, "", VF(3), VF(1), VF(2));
    ASSERT_EQ(RunUpper(*m, c.Handler), kStatusCompleted);
    const bool toAcc = c.Variant >= kVariantA;
    const int dest = toAcc ? kSlotAcc : VFSlot(3);
    // The destination that the form does not use must keep its starting value, its stamp and a
    // countdown of 0.
    const int other = toAcc ? VFSlot(3) : kSlotAcc;
    ExpectLanes(m->Regs[dest], c.Expected[0], c.Expected[1], c.Expected[2], c.Expected[3]);
    if (toAcc) {
      ExpectLanes(m->Regs[other], -1, -1, -1, -1);
    } else {
      ExpectLanes(m->Regs[other], 100, 200, 300, 400);
    }
    EXPECT_EQ(m->Regs[dest].LastWrite, 7);
    // A result starts a countdown of 4, for ACC as for a vector register. A reader on the next
    // line is then held for 3 cycles.
    EXPECT_EQ(m->Stall(dest), 4);
    EXPECT_EQ(m->Regs[other].LastWrite, 0);
    EXPECT_EQ(m->Stall(other), 0);
    EXPECT_EQ(m->Regs[VFSlot(1)].LastRead, 7);
    EXPECT_EQ(m->Regs[c.TSlot].LastRead, 7);
    const bool readsAcc = c.Handler == kMadd || c.Handler == kMsub;
    // Writing ACC does not count as reading it: the A forms of add, subtract and multiply leave
    // LastRead at 0, while multiply-add and multiply-subtract stamp it whatever their destination.
    EXPECT_EQ(m->Regs[kSlotAcc].LastRead, readsAcc ? 7 : 0);
    // The t register that the form does not use is not stamped.
    for (int slot : {VFSlot(2), kSlotI, kSlotQ}) {
      if (slot != c.TSlot) {
        EXPECT_EQ(m->Regs[slot].LastRead, 0) << "slot " << slot;
      }
    }
    EXPECT_EQ(m->StatusFlags, 0u);
    for (int8_t flag : m->MacFlags) EXPECT_EQ(flag, 0);
  }
}

TEST_F(UpperArithmetic, DestMaskSelectsLanes) {
  SetUpper(*m, kAdd, kVariantPlain, "XZ", VF(3), VF(1), VF(2));
  ASSERT_EQ(VectorAdd(*m, m->Lines[0], test::Engine()), kStatusCompleted);
  ExpectLanes(m->Regs[VFSlot(3)], 11, -1, 33, -1);

  // An accumulator form leaves the unselected lanes of ACC.
  SetUpper(*m, kMadd, kVariantA, "W", VF(3), VF(1), VF(2));
  // The first instruction left a countdown on VF03, but this one reads VF01, VF02 and ACC, so it
  // is not held. Lane w is 400 + 4*40 = 560.
  ASSERT_EQ(MultiplyAdd(*m, m->Lines[0], test::Engine()), kStatusCompleted);
  ExpectLanes(m->Regs[kSlotAcc], 100, 200, 300, 560);
}

// Every t value is taken before the first write, and s(l) just before lane l
// is written, so the destination's old value is what every lane sees.
TEST_F(UpperArithmetic, DestinationMayBeASource) {
  // t is VF01's x lane, 1, for all four lanes. If it were read again after x had been written,
  // lane y would be 2 + 2 = 4 instead of 3.
  SetUpper(*m, kAdd, kVariantX, "", VF(1), VF(1), VF(1));
  ASSERT_EQ(VectorAdd(*m, m->Lines[0], test::Engine()), kStatusCompleted);
  ExpectLanes(m->Regs[VFSlot(1)], 2, 3, 4, 5);

  test::SetVF(*m, VFSlot(1), 1, 2, 3, 4);
  // The add above left a countdown on VF01, and with it the multiply would return a stall code.
  m->SetStall(VFSlot(1), 0);
  SetUpper(*m, kMul, kVariantW, "", VF(2), VF(1), VF(2));
  ASSERT_EQ(VectorMultiply(*m, m->Lines[0], test::Engine()), kStatusCompleted);
  ExpectLanes(m->Regs[VFSlot(2)], 40, 80, 120, 160);

  // ACC both read and written, lane by lane.
  SetUpper(*m, kMsub, kVariantAW, "", VF(0), VF(1), VF(1));
  // With t = 4 from VF01's w lane, lane x is 100 - 1*4 = 96 and lane w is 400 - 4*4 = 384. The
  // VF(0) passed as destination is replaced by ACC in SetUpper.
  ASSERT_EQ(MultiplySubtract(*m, m->Lines[0], test::Engine()), kStatusCompleted);
  ExpectLanes(m->Regs[kSlotAcc], 96, 192, 288, 384);
}

TEST_F(UpperArithmetic, StallCodesLeaveEverythingAlone) {
  struct TStallCase {
    int Variant;
    int Slot;      // register given a countdown
    TOperand Op1;  // operand 1 as written
    int32_t Expected;
  };
  const TStallCase cases[] = {
      {kVariantPlain, VFSlot(1), VF(1), kStatusStallParam2},
      {kVariantPlain, VFSlot(2), VF(1), kStatusStallParam3},
      {kVariantI, kSlotI, VF(1), kStatusStallParam3},
      {kVariantQ, kSlotQ, VF(1), kStatusWaitQ},
      {kVariantAQ, kSlotQ, VF(1), kStatusWaitQ},
      // A P wait on operand 1 is passed through as well.
      {kVariantPlain, kSlotP, Op(kKindP), kStatusWaitP},
  };
  for (const TStallCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "variant " << c.Variant << " slot " << c.Slot);
    SetUp();
    SetUpper(*m, kMadd, c.Variant, "", VF(3), c.Op1, VF(2));
    m->SetStall(c.Slot, 2);
    // A held instruction is tried again in a later cycle, so a stall has to be found before
    // anything is stamped or written. Otherwise an accumulator form could add its product twice.
    EXPECT_EQ(MultiplyAdd(*m, m->Lines[0], test::Engine()), c.Expected);
    ExpectLanes(m->Regs[VFSlot(3)], -1, -1, -1, -1);
    ExpectLanes(m->Regs[kSlotAcc], 100, 200, 300, 400);
    for (int slot = 0; slot < kRegisterCount; ++slot) {
      EXPECT_EQ(m->Regs[slot].LastRead, 0);
      EXPECT_EQ(m->Regs[slot].LastWrite, 0);
      // The behaviour only looks at the countdown; the 2 is still there because counting down
      // belongs to the stepping of the line.
      EXPECT_EQ(m->Stall(slot), slot == c.Slot ? 2 : 0);
    }
  }
}

// Both checks come before either result is looked at: operand 1 wins.
TEST_F(UpperArithmetic, OperandOneStallIsReportedBeforeOperandTwo) {
  // Q alone would give kStatusWaitQ, so the expected code shows which operand was reported.
  SetUpper(*m, kAdd, kVariantQ, "", VF(3), VF(1), VF(2));
  m->SetStall(VFSlot(1), 1);
  m->SetStall(kSlotQ, 1);
  EXPECT_EQ(VectorAdd(*m, m->Lines[0], test::Engine()), kStatusStallParam2);
}

TEST_F(UpperArithmetic, StalledLineCompletesWhenTheCountdownRunsOut) {
  SetUpper(*m, kAdd, kVariantPlain, "", VF(3), VF(1), VF(2));
  // StepLine runs the line at CurrentLine, which SetUp left at 7.
  m->CurrentLine = 0;
  m->SetStall(VFSlot(2), 3);
  test::TReportRecorder recorder(*m);
  test::StepLine(*m);
  // A countdown of 3 means two held cycles and completion in the third, which agrees with
  // LineCycles. The lower NOP completes in the first cycle and is not run again while the upper
  // half waits.
  const std::vector<std::pair<int, int>> expected = {
      {kReportUpper, 3}, {kReportLower, 0}, {kReportUpper, 3}, {kReportUpper, 0}, {kReportLineCompleted, 0}};
  EXPECT_EQ(recorder.Reports, expected);
  EXPECT_EQ(m->Lines[0].LineCycles, 3);
  ExpectLanes(m->Regs[VFSlot(3)], 11, 22, 33, 44);
  // The result's own countdown has not begun to run when the line completes.
  EXPECT_EQ(m->Stall(VFSlot(3)), 4);
}

// The product is exact and the sum is rounded once: the low bits survive.
TEST_F(UpperArithmetic, MultiplyAddRoundsOnce) {
  // a*a is exactly 1 + 2^-11 + 2^-24. Rounded to a float first, it would lie halfway between two
  // values and go to the even one, 1 + 2^-11, and the sum with acc would be 0. Rounding once keeps
  // the 2^-24.
  const float a = 1.0f + std::ldexp(1.0f, -12);
  const float acc = -(1.0f + std::ldexp(1.0f, -11));
  test::SetVF(*m, VFSlot(1), a, a, a, a);
  test::SetVF(*m, kSlotAcc, acc, acc, acc, acc);
  SetUpper(*m, kMadd, kVariantPlain, "Y", VF(3), VF(1), VF(1));
  ASSERT_EQ(MultiplyAdd(*m, m->Lines[0], test::Engine()), kStatusCompleted);
  EXPECT_EQ(m->Regs[VFSlot(3)].Y, Bits(std::ldexp(1.0f, -24)));

  // The same through multiply-subtract: ACC - s*t with ACC = +(1 + 2^-11).
  test::SetVF(*m, kSlotAcc, -acc, -acc, -acc, -acc);
  SetUpper(*m, kMsub, kVariantPlain, "Z", VF(3), VF(1), VF(1));
  ASSERT_EQ(MultiplySubtract(*m, m->Lines[0], test::Engine()), kStatusCompleted);
  EXPECT_EQ(m->Regs[VFSlot(3)].Z, Bits(-std::ldexp(1.0f, -24)));
}

TEST_F(UpperArithmetic, InfinitiesAndQuietNaNsFollowIeee) {
  const float inf = std::numeric_limits<float>::infinity();
  const float qnan = std::numeric_limits<float>::quiet_NaN();
  test::SetVF(*m, VFSlot(1), inf, qnan, 1e-30f, -inf);
  test::SetVF(*m, VFSlot(2), 5, 0, 1e-30f, 2);
  SetUpper(*m, kMul, kVariantPlain, "", VF(3), VF(1), VF(2));
  ASSERT_EQ(VectorMultiply(*m, m->Lines[0], test::Engine()), kStatusCompleted);
  const TRegister& d = m->Regs[VFSlot(3)];
  EXPECT_EQ(d.X, Bits(inf));
  // Checked as a NaN and not by its bits, so the test does not fix which NaN comes out.
  EXPECT_TRUE(std::isnan(Float(d.Y)));  // NaN times 0 stays a NaN without error
  EXPECT_EQ(d.Z, Bits(0.0f));           // underflow is no error
  EXPECT_EQ(d.W, Bits(-inf));
}

TEST_F(UpperArithmetic, FloatingPointErrors) {
  const float inf = std::numeric_limits<float>::infinity();
  // All exponent bits set, a nonzero fraction and its top bit clear make this a signalling NaN in
  // IEEE single precision. Unlike the quiet NaN above, it is an error as an operand.
  const uint32_t snan = 0x7F800001u;
  struct TErrorCase {
    const char* Name;
    int Handler;
    float S, T, Acc;
    // Kept as an integer and stored straight into the register, because passing a signalling NaN
    // around as a float can turn it into a quiet one.
    uint32_t SBits;  // replaces S when nonzero
    const char* Text;
  };
  const TErrorCase cases[] = {
      {"overflow", kAdd, 3e38f, 3e38f, 0, 0, kOverflowText},
      {"overflow of a product", kMul, 1e30f, 1e30f, 0, 0, kOverflowText},
      {"inf - inf", kSub, inf, inf, 0, 0, kInvalidText},
      {"0 * inf", kMul, 0, inf, 0, 0, kInvalidText},
      {"product inf + -inf", kMadd, inf, 1, -inf, 0, kInvalidText},
      {"ACC inf - product inf", kMsub, inf, 1, inf, 0, kInvalidText},
      {"signalling NaN", kAdd, 0, 1, 0, snan, kInvalidText},
  };
  for (const TErrorCase& c : cases) {
    SCOPED_TRACE(c.Name);
    SetUp();
    // The failing values sit in lane z alone, so lanes x and y have ordinary operands of 1 when
    // the error arises.
    test::SetVF(*m, VFSlot(1), 1, 1, c.S, 1);
    if (c.SBits != 0) m->Regs[VFSlot(1)].Z = c.SBits;
    test::SetVF(*m, VFSlot(2), 1, 1, c.T, 1);
    test::SetVF(*m, kSlotAcc, 1, 1, c.Acc, 1);
    SetUpper(*m, c.Handler, kVariantPlain, "", VF(3), VF(1), VF(2));
    try {
      // The error leaves as an exception and not as a status code, so reaching the next line is
      // itself a failure.
      RunUpper(*m, c.Handler);
      ADD_FAILURE() << "no error";
    } catch (const TFloatError& error) {
      EXPECT_STREQ(error.what(), c.Text);
    }
    // The stamps and the countdown come after the lanes' arithmetic, so an error in one lane
    // leaves none of them behind.
    EXPECT_EQ(m->Stall(VFSlot(3)), 0);
    EXPECT_EQ(m->Regs[VFSlot(3)].LastWrite, 0);
    EXPECT_EQ(m->Regs[VFSlot(1)].LastRead, 0);
  }

  // A lane holding infinity plus a finite lane is infinity, not an error;
  // an error in an unselected lane is never computed.
  SetUp();
  // Lane y would overflow with 3e38 + 3e38, but the mask "XZW" leaves it out and VF03 keeps its -1
  // there.
  test::SetVF(*m, VFSlot(1), inf, 3e38f, 1, 1);
  test::SetVF(*m, VFSlot(2), 1, 3e38f, 1, 1);
  SetUpper(*m, kAdd, kVariantPlain, "XZW", VF(3), VF(1), VF(2));
  ASSERT_EQ(VectorAdd(*m, m->Lines[0], test::Engine()), kStatusCompleted);
  ExpectLanes(m->Regs[VFSlot(3)], inf, -1, 2, 2);
}

// Every upper behaviour and every arithmetic form, assembled from source and
// stepped to the end marker; results are compared bit for bit.
TEST(UpperProgram, EveryBehaviourAndFormFromSource) {
  // The order of the lines matters, because ACC is handed from one to the next. MADDVA gives 110,
  // 240, 390, 560; MSUBVAz.x changes x to 110 - 30 = 80; MADDVw then yields 80 + 1*40 = 120 in
  // VF08. Later lines likewise use VF05, VF07, VF11, VF12, VF17, VF19 and VF20 as sources, so one
  // wrong result can fail several checks.
  const char* source =
      "; arithmetic, one line per variant code\n"
      "ADDV VF04, VF01, VF02          NOP\n"
      "ADDVi.xw VF05, VF01, I         NOP\n"
      "SUBVy VF06, VF02, VF01y        NOP\n"
      "MULVq.yz VF07, VF01, Q         NOP\n"
      "MADDVA ACC, VF01, VF02         NOP\n"
      "MSUBVAz.x ACC, VF01, VF02z     NOP\n"
      "MADDVw VF08, VF01, VF02w       NOP\n"
      "MULVAi ACC, VF01, I            NOP\n"
      "ADDVAq ACC, VF01, Q            NOP\n"
      "MSUBVx VF09, VF02, VF01x       NOP\n"
      "SUBVAx ACC, VF02, VF01x        NOP\n"
      "MADDVAy.w ACC, VF01, VF02y     NOP\n"
      "ADDVAw ACC, VF01, VF01w        NOP\n"
      "MULVz VF10, VF01, VF02z        NOP\n"
      "SUBVi VF11, VF01, I            NOP\n"
      "; lane-wise\n"
      "ABSV VF12, VF03                NOP\n"
      "MAXVi VF13, VF03, I            NOP\n"
      "MINVx VF14, VF03, VF12x        NOP\n"
      "MAXV.zw VF13, VF01, VF03       NOP\n"
      "CROSSA VF15, VF01, VF02        NOP\n"
      "CROSSB VF16, VF02, VF01        NOP\n"
      "; conversions\n"
      "TOFIX4 VF17, VF03              NOP\n"
      "TOFIX0.xy VF18, VF11           NOP\n"
      "TOFIX12 VF19, VF05             NOP\n"
      "TOFIX15 VF20, VF07             NOP\n"
      "TOFLT4 VF21, VF17              NOP\n"
      "TOFLT0 VF22, VF17              NOP\n"
      "TOFLT12 VF23, VF19             NOP\n"
      "TOFLT15 VF24, VF20             NOP\n"
      "; clip judgements\n"
      "CLIPW VF02, VF01               NOP\n"
      "CLIPW VF03, VF00               NOP\n"
      "NOP                            NOP\n"
      "NOP[E]                         NOP\n";
  auto m = test::MakeMachine();
  std::string message;
  ASSERT_TRUE(test::Assemble(*m, source, &message)) << message;
  // The registers are filled after assembly and before the first step. Lanes not set here and not
  // written by the program are expected to be 0, as in the middle of VF05.
  test::SetVF(*m, VFSlot(1), 1, 2, 3, 4);
  test::SetVF(*m, VFSlot(2), 10, 20, 30, 40);
  test::SetVF(*m, VFSlot(3), -0.0f, -1.5f, 2, -8);
  test::SetVF(*m, kSlotAcc, 100, 200, 300, 400);
  test::SetVF(*m, kSlotI, 0.5f, 0.25f, 0.125f, 2);
  test::SetVF(*m, kSlotQ, 3, 5, 7, 9);
  int steps = 0;
  // The line marked E ends the loop without being stepped. The limit of 100 ends the test if the
  // machine stops advancing.
  while (m->Lines[m->CurrentLine].Marker != 'E' && steps < 100) {
    test::StepLine(*m);
    ++steps;
  }
  // One step carries a line through its held cycles to completion, so the count is that of the
  // lines before the marker, however long they waited.
  ASSERT_EQ(steps, m->LineCount - 1);

  auto expectVF = [&](int slot, float x, float y, float z, float w) {
    SCOPED_TRACE(testing::Message() << "slot " << slot);
    ExpectLanes(m->Regs[slot], x, y, z, w);
  };
  // Fixed-point results are stored as two's complement integers in the same register bits, so they
  // are compared as integers and not as floats.
  auto expectFixed = [&](int slot, int32_t x, int32_t y, int32_t z, int32_t w) {
    SCOPED_TRACE(testing::Message() << "slot " << slot);
    const TRegister& reg = m->Regs[slot];
    EXPECT_EQ(reg.X, static_cast<uint32_t>(x));
    EXPECT_EQ(reg.Y, static_cast<uint32_t>(y));
    EXPECT_EQ(reg.Z, static_cast<uint32_t>(z));
    EXPECT_EQ(reg.W, static_cast<uint32_t>(w));
  };
  expectVF(VFSlot(4), 11, 22, 33, 44);
  expectVF(VFSlot(5), 1.5f, 0, 0, 6);
  expectVF(VFSlot(6), 8, 18, 28, 38);
  expectVF(VFSlot(7), 0, 10, 21, 0);
  expectVF(VFSlot(8), 120, 320, 510, 720);
  // ACC is 4, 7, 10, 13 at this point, from ADDVAq, so lane x is 4 - 10*1 = -6.
  expectVF(VFSlot(9), -6, -13, -20, -27);
  expectVF(VFSlot(10), 30, 60, 90, 120);
  expectVF(VFSlot(11), 0.5f, 1.75f, 2.875f, 2);
  // Left by ADDVAw, the last line to write ACC: VF01 plus its own w lane, 4.
  expectVF(kSlotAcc, 5, 6, 7, 8);
  expectVF(VFSlot(12), 0, 1.5f, 2, 8);
  // Two instructions meet here: MAXVi set x and y from I, and the later MAXV.zw replaced only z
  // and w with 3 and 4.
  expectVF(VFSlot(13), 0.5f, 0.25f, 3, 4);
  // Lane x compares -0 with the +0 that ABSV left in VF12, and +0 is the expected result.
  expectVF(VFSlot(14), 0.0f, -1.5f, 0, -8);
  expectVF(VFSlot(15), 60, 30, 20, 0);
  // CROSSB subtracts its products from ACC, which holds 5, 6, 7 by then: x is 5 - 20*3 = -55, y is
  // 6 - 30*1 = -24 and z is 7 - 10*2 = -13. Lane w is not written.
  expectVF(VFSlot(16), -55, -24, -13, 0);
  expectFixed(VFSlot(17), 0, -24, 32, -128);
  // Conversion drops the fraction: 1.75 becomes 1.
  expectFixed(VFSlot(18), 0, 1, 0, 0);
  // With 12 fraction bits 1.5 becomes 1.5 * 4096 = 6144, and 6 becomes 24576.
  expectFixed(VFSlot(19), 6144, 0, 0, 24576);
  expectFixed(VFSlot(20), 0, 327680, 688128, 0);
  expectVF(VFSlot(21), 0, -1.5f, 2, -8);
  expectVF(VFSlot(22), 0, -24, 32, -128);
  expectVF(VFSlot(23), 1.5f, 0, 0, 6);
  expectVF(VFSlot(24), 0, 10, 21, 0);
  // The first CLIPW has been pushed back one place by the second. It found 10, 20 and 30 all above
  // the limit 4.
  EXPECT_EQ(m->ClipFlags[1], 1 + 4 + 16);
  // -1.5 lies below -1 and 2 above 1, where the limit 1 is the w lane of VF00.
  EXPECT_EQ(m->ClipFlags[0], 8 + 16);
  // The sources are only read, and no upper behaviour touches the flags.
  expectVF(VFSlot(1), 1, 2, 3, 4);
  expectVF(VFSlot(3), -0.0f, -1.5f, 2, -8);
  EXPECT_EQ(m->StatusFlags, 0u);
  for (int8_t flag : m->MacFlags) EXPECT_EQ(flag, 0);
}

}  // namespace
}  // namespace zarvik
