// Register transfers: VI/VF bit patterns, P to vector, moves, rotations, R and I.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/status.h"
#include "engine/behaviour_table.h"
#include "engine/engine.h"
#include "test_support.h"

namespace zarvik {
namespace {

using test::Bits;
using test::Float;

using TLanes = std::vector<uint32_t>;
using TReports = std::vector<std::pair<int, int>>;

// A machine with `source` assembled (the load resets it: set registers after).
std::unique_ptr<TMachine> Load(const std::string& source) {
  auto machine = test::MakeMachine();
  std::string message;
  // Not an ASSERT, which would need a function that returns void. After a failed assembly the
  // caller still gets a machine, and the message is already recorded.
  EXPECT_TRUE(test::Assemble(*machine, source, &message)) << message;
  return machine;
}

// Gives the raw words, so that comparing them tells -0 from 0 and finds a NaN equal to itself,
// which a comparison of floats would not.
TLanes Lanes(const TMachine& machine, int slot) {
  const TRegister& r = machine.Regs[slot];
  return {r.X, r.Y, r.Z, r.W};
}
TLanes FloatLanes(float x, float y, float z, float w) { return {Bits(x), Bits(y), Bits(z), Bits(w)}; }

// The integer is widened with its sign and stored as a bit pattern, without conversion to float:
// 0xFFFF fills the lanes with 0xFFFFFFFF. The old 7.0 stays in y and w, which the mask .XZ leaves
// out.
TEST(LowerTransfers, IntegerBitsToVectorSignExtendsThePattern) {
  auto machine = Load("NOP ITOV VF03, VI01\nNOP ITOV.XZ VF04, VI02\n");
  TMachine& m = *machine;
  m.Regs[VISlot(1)].SetVI(0xFFFF);
  m.Regs[VISlot(2)].SetVI(1);
  test::SetVF(m, 4, 7, 7, 7, 7);
  test::StepLines(m, 2);
  EXPECT_EQ(Lanes(m, VFSlot(3)), TLanes(4, 0xFFFFFFFFu));
  EXPECT_EQ(Lanes(m, VFSlot(4)), (TLanes{1, Bits(7), 1, Bits(7)}));  // the pattern 1, not 1.0
  EXPECT_EQ(m.Regs[VISlot(2)].LastRead, 1);
  EXPECT_EQ(m.Regs[VFSlot(4)].LastWrite, 1);
  EXPECT_EQ(m.Stall(VFSlot(4)), 4);
}

// No conversion from float takes place: 1.0 is 0x3F800000, whose low half is 0. VI02 starts at
// 0x7777 so that this 0 is seen to be written. The z lane 0xABCD1234 gives 0x1234.
TEST(LowerTransfers, VectorBitsToIntegerTakesTheLow16BitsOfTheNamedLane) {
  auto machine = Load("NOP VTOI VI02, VF01x\nNOP VTOI VI03, VF01z\n");
  TMachine& m = *machine;
  test::SetVF(m, 1, 1.0f, 0, 0, 0);
  m.Regs[VFSlot(1)].Z = 0xABCD1234u;
  m.Regs[VISlot(2)].SetVI(0x7777);
  test::StepLines(m, 1);
  EXPECT_EQ(m.Regs[VISlot(2)].VI(), 0);  // 1.0 is 0x3F800000
  EXPECT_EQ(m.Stall(VISlot(2)), 4);
  EXPECT_EQ(m.Regs[VFSlot(1)].LastRead, 0);
  test::StepLines(m, 1);
  EXPECT_EQ(m.Regs[VISlot(3)].VI(), 0x1234);
  EXPECT_EQ(m.Regs[VISlot(3)].LastWrite, 1);
}

TEST(LowerTransfers, PToVectorWaitsForP) {
  auto machine = Load("NOP RCPP P, VF01x\nNOP PTOV.XYW VF02, P\n");  // P = 0.25, countdown 12
  TMachine& m = *machine;
  test::SetVF(m, 1, 4.0f, 0, 0, 0);
  test::SetVF(m, 2, 9, 9, 9, 9);
  test::StepLines(m, 1);
  test::TReportRecorder recorder(m);
  test::StepLines(m, 1);
  TReports expected = {{0, 0}};
  // A countdown of 12 costs the second line eleven stalled tries, cycles 1 to 11, before the entry
  // with status 0 that completes it. The recorder is created after the first line has run, so the
  // list covers the wait alone.
  for (int cycle = 1; cycle < 12; ++cycle) expected.emplace_back(1, kStatusStallParam2);
  expected.insert(expected.end(), {{1, 0}, {2, 0}});
  EXPECT_EQ(recorder.Reports, expected);
  EXPECT_EQ(Lanes(m, VFSlot(2)), FloatLanes(0.25f, 0.25f, 9, 0.25f));
  EXPECT_EQ(m.Regs[kSlotP].LastRead, 1);
  EXPECT_EQ(m.Stall(VFSlot(2)), 4);
}

// Without a mask the move copies all four lanes; with .W the other three keep their 5. The last
// lane is set as a raw word, since the pattern might not survive as a float argument.
TEST(LowerTransfers, VectorMoveCopiesTheSelectedLanesExactly) {
  auto machine = Load("NOP MOVV.W VF02, VF01\nNOP MOVV VF03, VF01\n");
  TMachine& m = *machine;
  test::SetVF(m, 1, 1, 2, 3, 0);
  m.Regs[VFSlot(1)].W = 0x7F800001u;  // a signalling NaN keeps its pattern
  test::SetVF(m, 2, 5, 5, 5, 5);
  test::StepLines(m, 2);
  EXPECT_EQ(Lanes(m, VFSlot(2)), (TLanes{Bits(5), Bits(5), Bits(5), 0x7F800001u}));
  EXPECT_EQ(Lanes(m, VFSlot(3)), (TLanes{Bits(1), Bits(2), Bits(3), 0x7F800001u}));
  EXPECT_EQ(m.Regs[VFSlot(1)].LastRead, 1);
  EXPECT_EQ(m.Regs[VFSlot(3)].LastWrite, 1);
  EXPECT_EQ(m.Stall(VFSlot(3)), 4);
}

// Each lane takes the next one: x from y, y from z, z from w and w from x. Lanes are written one
// after another, so in place (1, 2, 3, 4) becomes (2, 3, 4, 2): x is already 2 when w reads it.
// The copy to VF03 must come first in the program, before the second line changes VF02.
TEST(LowerTransfers, VectorRotateWritesLanesInOrderFromTheCurrentSource) {
  auto machine = Load("NOP ROTV VF03, VF02\nNOP ROTV VF02, VF02\nNOP ROTV.YW VF05, VF04\n");
  TMachine& m = *machine;
  test::SetVF(m, 2, 1, 2, 3, 4);
  test::SetVF(m, 4, 1, 2, 3, 4);
  test::StepLines(m, 3);
  EXPECT_EQ(Lanes(m, VFSlot(3)), FloatLanes(2, 3, 4, 1));
  EXPECT_EQ(Lanes(m, VFSlot(2)), FloatLanes(2, 3, 4, 2));  // w takes the new x
  EXPECT_EQ(Lanes(m, VFSlot(5)), FloatLanes(0, 3, 0, 1));
  EXPECT_EQ(m.Regs[VFSlot(4)].LastRead, 2);
  EXPECT_EQ(m.Stall(VFSlot(5)), 4);
}

// Each case names the slot that is made to wait. The registers numbered 3 and R are the
// destinations among these instructions, which is why those three are compared.
TEST(LowerTransfers, ANotReadyOperandOneStallsWithoutChangingAnything) {
  struct {
    const char* Instruction;
    int SourceSlot;
  } const cases[] = {
      {"ITOV VF03, VI01", VISlot(1)}, {"PTOV VF03, P", kSlotP},        {"MOVV VF03, VF01", VFSlot(1)},
      {"ROTV VF03, VF01", VFSlot(1)}, {"VTOI VI03, VF01x", VFSlot(1)}, {"RTOV VF03, Rx", kSlotR},
      {"RSEED R, VF01x", VFSlot(1)},  {"RDRAW VF03, Rx", kSlotR},      {"RMIX R, VF01x", VFSlot(1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Instruction);
    auto machine = Load(std::string("NOP ") + c.Instruction + "\n");
    TMachine& m = *machine;
    // The sources get values other than 0, so that a result written too early would differ from
    // the empty destination.
    test::SetVF(m, 1, 1, 2, 3, 4);
    m.Regs[VISlot(1)].SetVI(5);
    m.Regs[kSlotR].X = Bits(1.5f);
    m.Regs[kSlotP].X = Bits(2.5f);
    m.SetStall(c.SourceSlot, 2);
    // Copied after the setup, so that a difference can come only from the call to Run.
    const TRegister vf3 = m.Regs[VFSlot(3)], vi3 = m.Regs[VISlot(3)], r = m.Regs[kSlotR];
    // The behaviour is called directly because StepLines carries on through the stalls until the
    // line is done, which would hide the first status and let the write happen.
    m.CurrentLine = 0;
    EXPECT_EQ(kBehaviours[m.Lines[0].DefIndex[kUnitLower]].Run(m, m.Lines[0], test::Engine()),
              kStatusStallParam2);
    // Compares the whole register, stamps included. The progress of the random numbers is not
    // compared, since a stalled draw uses one up, as the reseeding test shows.
    const auto unchanged = [&](const TRegister& before, int slot) {
      return std::memcmp(&before, &m.Regs[slot], sizeof(TRegister)) == 0;
    };
    EXPECT_TRUE(unchanged(vf3, VFSlot(3)));
    EXPECT_TRUE(unchanged(vi3, VISlot(3)));
    EXPECT_TRUE(unchanged(r, kSlotR));
  }
}

// R keeps its value in its X word, and the letter after R picks the lane of the destination, not a
// lane of R: Rz puts 1.75 into z and leaves the others at 0.
TEST(LowerTransfers, RToVectorWritesTheLaneOfItsFieldLetter) {
  auto machine = Load("NOP RTOV VF03, Rz\nNOP RTOV VF04, R\n");
  TMachine& m = *machine;
  m.Regs[kSlotR].X = Bits(1.75f);
  test::SetVF(m, 4, 6, 6, 6, 6);
  test::StepLines(m, 2);
  EXPECT_EQ(Lanes(m, VFSlot(3)), FloatLanes(0, 0, 1.75f, 0));
  EXPECT_EQ(m.Regs[kSlotR].LastRead, 1);
  // No field letter: no lane written, but stamped and counting down.
  EXPECT_EQ(Lanes(m, VFSlot(4)), FloatLanes(6, 6, 6, 6));
  EXPECT_EQ(m.Regs[VFSlot(4)].LastWrite, 1);
  EXPECT_EQ(m.Stall(VFSlot(4)), 4);
}

TEST(LowerTransfers, RandomNextDrawsValuesInOneToTwo) {
  auto machine = Load("NOP RDRAW VF05, Ry\nNOP RDRAW VF06, Rw\n");
  TMachine& m = *machine;
  m.Regs[kSlotR].LastWrite = m.Regs[kSlotR].LastRead = 9;
  test::StepLines(m, 1);
  const float first = Float(m.Regs[kSlotR].X);
  EXPECT_EQ(m.Regs[VFSlot(5)].Y, m.Regs[kSlotR].X);
  EXPECT_EQ(m.Regs[kSlotR].LastRead, 0);
  EXPECT_EQ(m.Regs[kSlotR].LastWrite, 0);
  EXPECT_EQ(m.Stall(kSlotR), 0);  // R gets no countdown
  EXPECT_EQ(m.Stall(VFSlot(5)), 4);
  test::StepLines(m, 1);
  const float second = Float(m.Regs[kSlotR].X);
  EXPECT_EQ(m.Regs[VFSlot(6)].W, m.Regs[kSlotR].X);
  for (float value : {first, second}) {
    EXPECT_GE(value, 1.0f);
    EXPECT_LE(value, 2.0f);
  }
  EXPECT_NE(first, second);
}

// Seeds from `clock`, then draws three values; the first draw waits `stall`
// cycles for R.
TLanes SeededSequence(TEngineContext::TClock clock, int stall) {
  auto machine = Load("NOP RSEED R, VF01x\nNOP RDRAW VF02, Rx\nNOP RDRAW VF02, Rx\nNOP RDRAW VF02, Rx\n");
  TMachine& m = *machine;
  // Has to be set before the first line runs, because RSEED takes its seed from this clock. Each
  // call sets its own clock, so the calls do not depend on one another.
  test::Engine().SeedClock = clock;
  test::SetVF(m, 1, 1.25f, 0, 0, 0);
  test::StepLines(m, 1);
  EXPECT_EQ(m.Regs[kSlotR].X, Bits(1.25f));
  EXPECT_EQ(m.Stall(kSlotR), 4);
  // Replaces the countdown of 4 that RSEED leaves, which would make the first draw stall and use
  // up numbers. With `stall` 0 the countdown of 1 runs out in time for the first try; with 1, one
  // try stalls first.
  m.SetStall(kSlotR, 1 + stall);  // ready in the first cycle of the next line, or later
  TLanes values;
  for (int i = 0; i < 3; ++i) {
    test::StepLines(m, 1);
    // Read from R because the three draws all write the same VF02, and R holds the latest number
    // too.
    values.push_back(m.Regs[kSlotR].X);
  }
  return values;
}

TEST(LowerTransfers, ReseedingWithinOneSecondRepeatsTheSequence) {
  // A clock that stands still, so that two seedings fall within the same second whatever the real
  // time is.
  const auto second = [] { return 1000u; };
  const TLanes values = SeededSequence(second, 0);
  EXPECT_EQ(SeededSequence(second, 0), values);
  EXPECT_NE(SeededSequence([] { return 1001u; }, 0), values);
  // A stalled try draws too: one cycle of stall uses up the first number.
  const TLanes stalled = SeededSequence(second, 1);
  // If the plain run gives a, b, c, the stalled try takes a, and the run that waited gives b, c
  // and one more. Its last value has no partner in `values` and is not compared.
  EXPECT_EQ(stalled[0], values[1]);
  EXPECT_EQ(stalled[1], values[2]);
}

TEST(LowerTransfers, RandomNextWithoutALaneLetterChangesOnlyR) {
  auto machine = Load("NOP RDRAW VF05, R\n");
  TMachine& m = *machine;
  test::SetVF(m, 5, 3, 3, 3, 3);
  // Cleared first, so that a value of at least 1.0 proves that a new number was drawn. The vector
  // register gets no value, yet its countdown still starts.
  m.Regs[kSlotR].X = 0;
  test::StepLines(m, 1);
  EXPECT_GE(Float(m.Regs[kSlotR].X), 1.0f);
  EXPECT_EQ(Lanes(m, VFSlot(5)), FloatLanes(3, 3, 3, 3));
  EXPECT_EQ(m.Regs[VFSlot(5)].LastWrite, 0);
  EXPECT_EQ(m.Stall(VFSlot(5)), 4);
}

// Without a letter R keeps its value and the source is not read, but R still gets the countdown of
// 4.
TEST(LowerTransfers, RandomSeedWithoutALaneLetterKeepsR) {
  auto machine = Load("NOP RSEED R, VF01\n");
  TMachine& m = *machine;
  test::SetVF(m, 1, 1.25f, 0, 0, 0);
  m.Regs[kSlotR].X = Bits(1.5f);
  test::StepLines(m, 1);
  EXPECT_EQ(m.Regs[kSlotR].X, Bits(1.5f));
  EXPECT_EQ(m.Stall(kSlotR), 4);
  EXPECT_EQ(m.Regs[kSlotR].LastWrite, 0);
  EXPECT_EQ(m.Regs[VFSlot(1)].LastRead, 0);
}

// VF01 is left at 0, so the first mix changes nothing in R. The second gives 0x3FC00000 ^
// 0x00400001 = 0x3F800001. RMIX gives R a countdown of 1, against 4 after RSEED.
TEST(LowerTransfers, RandomMixXorsTheLanePatternIntoR) {
  auto machine = Load("NOP RMIX R, VF01y\nNOP RMIX R, VF02z\n");
  TMachine& m = *machine;
  m.Regs[kSlotR].X = Bits(1.5f);
  m.Regs[VFSlot(2)].Z = 0x00400001u;
  // A value other than the clock's, so that the reseeding done by the mix can be seen.
  m.RandomState = 77;
  test::StepLines(m, 1);
  EXPECT_EQ(m.Regs[kSlotR].X, Bits(1.5f));
  EXPECT_EQ(m.Stall(kSlotR), 1);
  EXPECT_EQ(m.RandomState, 12345u);  // reseeded from the test clock
  test::StepLines(m, 1);
  EXPECT_EQ(m.Regs[kSlotR].X, Bits(1.5f) ^ 0x00400001u);
  EXPECT_EQ(m.Regs[kSlotR].LastWrite, 1);
  EXPECT_EQ(m.Regs[VFSlot(2)].LastRead, 1);
}

TEST(LowerTransfers, ILoadsTheFloatImmediate) {
  // FIMM is an upper definition without behaviour: it completes at once and
  // only carries the immediate for SETIU.
  auto machine = Load("NOP SETI 1.5\nFIMM 2.5 SETIU\n");
  TMachine& m = *machine;
  test::StepLines(m, 1);
  EXPECT_EQ(Float(m.Regs[kSlotI].X), 1.5f);
  EXPECT_EQ(m.Stall(kSlotI), 1);
  EXPECT_EQ(m.Regs[kSlotI].LastWrite, 0);
  test::TReportRecorder recorder(m);
  test::StepLines(m, 1);
  EXPECT_EQ(Float(m.Regs[kSlotI].X), 2.5f);
  EXPECT_EQ(m.Stall(kSlotI), 1);
  EXPECT_EQ(m.Regs[kSlotI].LastWrite, 1);
  EXPECT_EQ(m.Lines[1].LineCycles, 1);
  // No stalled entry may appear: the upper half without behaviour must not hold up the line, which
  // takes one cycle.
  EXPECT_EQ(recorder.Reports, (TReports{{0, 0}, {1, 0}, {2, 0}}));
}

}  // namespace
}  // namespace zarvik
