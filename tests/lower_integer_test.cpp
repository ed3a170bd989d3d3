// Integer arithmetic and logic of the lower unit: 16-bit wrap-around, low 16
// bits of immediates, readiness of the sources, stamps and countdown.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "core/status.h"
#include "engine/behaviour_table.h"
#include "engine/engine.h"
#include "test_support.h"

namespace zarvik {
namespace {

// A machine with `source` assembled after `padding` lines of NOP NOP, so the
// first instruction of `source` is line `padding` (the load resets the
// machine: set registers afterwards).
std::unique_ptr<TMachine> Load(const std::string& source, int padding = 0) {
  auto machine = test::MakeMachine();
  std::string text;
  for (int i = 0; i < padding; ++i) text += "NOP NOP\n";
  std::string message;
  EXPECT_TRUE(test::Assemble(*machine, text + source, &message)) << message;
  return machine;
}

// One try of the lower half of line `index`.
int32_t Try(TMachine& machine, int index) {
  // Nothing here ticks a countdown, so calling this again on one index repeats the try in whatever
  // state the test has set.
  machine.CurrentLine = static_cast<uint16_t>(index);
  const TProgramLine& line = machine.Lines[index];
  return kBehaviours[line.DefIndex[kUnitLower]].Run(machine, line, test::Engine());
}

struct TArithmeticCase {
  const char* Name;
  const char* Instruction;  // destination VI03, sources VI01 and VI02 or an immediate
  uint16_t A;
  uint16_t B;
  uint16_t Expected;
  // False for the immediate forms. VI02 is loaded with B even then, and its read stamp has to stay
  // 0.
  bool ReadsB;
};

// The case's name and instruction, in place of its bytes, in test listings and failures.
void PrintTo(const TArithmeticCase& c, std::ostream* out) { *out << c.Name << ": " << c.Instruction; }

class LowerIntegerArithmetic : public ::testing::TestWithParam<TArithmeticCase> {};

TEST_P(LowerIntegerArithmetic, WritesLow16BitsStampsAndCountsDownOne) {
  const TArithmeticCase& c = GetParam();
  auto machine = Load(std::string("NOP ") + c.Instruction + "\n", 7);
  TMachine& m = *machine;
  m.Regs[VISlot(1)].SetVI(c.A);
  m.Regs[VISlot(2)].SetVI(c.B);
  // Fills the upper half of X with a marker and the lower half with zero. A sum such as 0xFFFF + 2
  // = 0x10001 must store 1 and not carry into the upper half.
  m.Regs[VISlot(3)].X = 0xABCD0000u;

  ASSERT_EQ(Try(m, 7), kStatusCompleted);

  const TRegister& d = m.Regs[VISlot(3)];
  EXPECT_EQ(d.VI(), c.Expected);
  EXPECT_EQ(d.X >> 16, 0xABCDu) << "only the low half of X holds the VI value";
  EXPECT_EQ(d.LastWrite, 7);
  EXPECT_EQ(m.Stall(VISlot(3)), 1);
  EXPECT_EQ(m.Regs[VISlot(1)].LastRead, 7);
  // A stamp of 7 on VI02 is right only when the instruction names it as a source.
  EXPECT_EQ(m.Regs[VISlot(2)].LastRead, c.ReadsB ? 7 : 0);
}

// Results wrap modulo 65536 and do not saturate: 32767 + 1 is 0x8000. Immediates are cut to 16
// bits first, so 65541, which is 0x10005, adds 5 and 10 becomes 15. In the last row -65538 is cut
// to 0xFFFE, which is -2, and 1 - (-2) = 3.
INSTANTIATE_TEST_SUITE_P(
    Cases, LowerIntegerArithmetic,
    ::testing::Values(TArithmeticCase{"AddWrapsToMinimum", "INTADD VI03, VI01, VI02", 32767, 1, 0x8000, true},
                      TArithmeticCase{"AddWrapsPastTop", "INTADD VI03, VI01, VI02", 0xFFFF, 2, 1, true},
                      TArithmeticCase{"SubtractBelowZero", "INTSUB VI03, VI01, VI02", 0, 1, 0xFFFF, true},
                      TArithmeticCase{"SubtractNegative", "INTSUB VI03, VI01, VI02", 5, 0xFFFD, 8, true},
                      TArithmeticCase{"And", "INTAND VI03, VI01, VI02", 0xF0F0, 0x3C3C, 0x3030, true},
                      TArithmeticCase{"Or", "INTOR VI03, VI01, VI02", 0xF000, 0x00F1, 0xF0F1, true},
                      TArithmeticCase{"AddSmallNegative", "INTADDS VI03, VI01, -3", 2, 0, 0xFFFF, false},
                      TArithmeticCase{"AddSmallUsesLow16Bits", "INTADDS VI03, VI01, 0x10001", 2, 0, 3, false},
                      TArithmeticCase{"AddWideUsesLow16Bits", "INTADDW VI03, VI01, 65541", 10, 0, 15, false},
                      TArithmeticCase{"AddWideWraps", "INTADDW VI03, VI01, 0x8000", 0x8000, 0, 0, false},
                      TArithmeticCase{"SubtractWide", "INTSUBW VI03, VI01, 5", 7, 0, 2, false},
                      TArithmeticCase{"SubtractWideInParentheses", "INTSUBW VI03, VI01, (5)", 7, 0, 2, false},
                      TArithmeticCase{"SubtractWideWraps", "INTSUBW VI03, VI01, 1", 0, 0, 0xFFFF, false},
                      TArithmeticCase{"SubtractWideNegative", "INTSUBW VI03, VI01, -65538", 1, 0, 3, false}),
    [](const ::testing::TestParamInfo<TArithmeticCase>& param) { return std::string(param.param.Name); });

TEST(LowerIntegerReadiness, RegisterFormStallsOnEachSourceAndChangesNothing) {
  auto machine = Load("NOP INTADD VI03, VI01, VI02\n", 4);
  TMachine& m = *machine;
  m.Regs[VISlot(1)].SetVI(1);
  m.Regs[VISlot(2)].SetVI(2);
  m.Regs[VISlot(3)].SetVI(99);
  m.Regs[VISlot(3)].LastWrite = 1;
  // The destination gets a value, a stamp and a countdown of its own, so the checks at the end can
  // show that neither stalled try touched them.
  m.SetStall(VISlot(3), 3);

  // Only the second source is held back for this try. The next one holds back both, and the report
  // changes to the first source.
  m.SetStall(VISlot(2), 2);
  EXPECT_EQ(Try(m, 4), kStatusStallParam3);
  m.SetStall(VISlot(1), 1);
  EXPECT_EQ(Try(m, 4), kStatusStallParam2) << "the first source is tested first";

  const TRegister& d = m.Regs[VISlot(3)];
  EXPECT_EQ(d.VI(), 99);
  EXPECT_EQ(d.LastWrite, 1);
  EXPECT_EQ(m.Stall(VISlot(3)), 3);
  EXPECT_EQ(m.Regs[VISlot(1)].LastRead, 0);
  EXPECT_EQ(m.Regs[VISlot(2)].LastRead, 0);
}

TEST(LowerIntegerReadiness, SecondSourceStallsEveryCycleUntilReady) {
  auto machine = Load("NOP INTSUB VI03, VI01, VI02\n");
  TMachine& m = *machine;
  m.Regs[VISlot(1)].SetVI(9);
  m.Regs[VISlot(2)].SetVI(4);
  m.SetStall(VISlot(2), 3);
  // By the third try this has run down to 1, so the instruction completes while its destination is
  // still counting.
  m.SetStall(VISlot(3), 4);  // the destination is not tested
  test::TReportRecorder recorder(m);
  test::StepLine(m);
  // VI02's countdown of 3 is seen as 2, 1 and 0 by successive tries, because the engine ticks
  // before each one. Two tries therefore stall with status 3, the third completes with 0, and the
  // result is 9 - 4 = 5.
  const std::vector<std::pair<int, int>> expected = {{0, 0}, {1, 3}, {1, 3}, {1, 0}, {2, 0}};
  EXPECT_EQ(recorder.Reports, expected);
  EXPECT_EQ(m.Regs[VISlot(3)].VI(), 5);
  EXPECT_EQ(m.Stall(VISlot(3)), 1);
}

TEST(LowerIntegerReadiness, ImmediateFormTestsOnlyItsRegisterSource) {
  auto machine = Load("NOP INTADDW VI03, VI01, 5\n");
  TMachine& m = *machine;
  // An immediate operand never stalls, whatever its Reg happens to name.
  m.Lines[0].Operands[kUnitLower][2].Reg = 2;
  // VI02 is the register that the altered Reg names. Were it tested, the second try below could
  // not complete, as its countdown is still 4 then.
  m.SetStall(VISlot(2), 4);
  m.SetStall(VISlot(1), 1);
  EXPECT_EQ(Try(m, 0), kStatusStallParam2);
  EXPECT_EQ(m.Stall(VISlot(3)), 0);
  m.SetStall(VISlot(1), 0);
  EXPECT_EQ(Try(m, 0), kStatusCompleted);
  // VI01 is 0 after the load, so the sum is the immediate itself.
  EXPECT_EQ(m.Regs[VISlot(3)].VI(), 5);
}

TEST(LowerIntegerStamps, DestinationThatIsAlsoASourceEndsWithBothStamps) {
  auto machine = Load("NOP INTADD VI01, VI01, VI01\n", 9);
  TMachine& m = *machine;
  m.Regs[VISlot(1)].SetVI(21);
  ASSERT_EQ(Try(m, 9), kStatusCompleted);
  const TRegister& r = m.Regs[VISlot(1)];
  // Both sources are read before the destination is written, so 21 + 21 gives 42, and the write
  // must not wipe out the read stamp on the same register.
  EXPECT_EQ(r.VI(), 42);
  EXPECT_EQ(r.LastRead, 9);
  EXPECT_EQ(r.LastWrite, 9);
  EXPECT_EQ(m.Stall(VISlot(1)), 1);
}

TEST(LowerIntegerStamps, VI00IsAnOrdinaryDestination) {
  auto machine = Load("NOP INTADDS VI00, VI00, 7\n");
  ASSERT_EQ(Try(*machine, 0), kStatusCompleted);
  // VI00 is not held at zero: it takes the sum 0 + 7 and gets a countdown like the other
  // registers.
  EXPECT_EQ(machine->Regs[VISlot(0)].VI(), 7);
  EXPECT_EQ(machine->Stall(VISlot(0)), 1);
}

TEST(LowerIntegerTiming, ResultIsReadyForTheNextLine) {
  auto machine = Load(
      "NOP INTADDS VI03, VI00, 5\n"
      "NOP INTADD VI04, VI03, VI03\n");
  // The first line leaves VI03 with a countdown of 1. The tick that opens the second line takes it
  // to 0 before the sources are tested, so 5 + 5 is computed with no stall.
  test::StepLines(*machine, 2);
  EXPECT_EQ(machine->Lines[0].LineCycles, 1);
  EXPECT_EQ(machine->Lines[1].LineCycles, 1) << "countdown 1 has run out when the next line starts";
  EXPECT_EQ(machine->Regs[VISlot(4)].VI(), 10);
  EXPECT_EQ(machine->CurrentLine, 2);
}

}  // namespace
}  // namespace zarvik
