// Branches and jumps: targets, links, the delay slot run from inside the
// branch, conditions, reports and deep nesting of delay slots.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/status.h"
#include "engine/behaviour_table.h"
#include "engine/engine.h"
#include "test_support.h"

namespace zarvik {
namespace {

using TReports = std::vector<std::pair<int, int>>;

// A source of `count` lines, NOP NOP unless an upper or lower instruction is
// given for the line; labels are written before the lines they name and the
// lines in Ends carry the end marker.
struct TSource {
  // The keys are line numbers in the machine's store, counted from 0. Label lines in the text do
  // not count.
  std::map<int, std::string> Lower;
  std::map<int, std::string> Labels;
  std::map<int, std::string> Upper;
  std::set<int> Ends;

  std::string Text(int count) const {
    std::string text;
    for (int i = 0; i < count; ++i) {
      if (auto label = Labels.find(i); label != Labels.end()) text += label->second + ":\n";
      auto upper = Upper.find(i);
      text += upper != Upper.end() ? upper->second : std::string("NOP");
      // The marker belongs directly behind the upper instruction, before the blank that separates
      // the two halves.
      if (Ends.count(i) != 0) text += "[E]";
      auto lower = Lower.find(i);
      text += " " + (lower != Lower.end() ? lower->second : std::string("NOP")) + "\n";
    }
    return text;
  }
};

// The line's counter instruction: counts its executions in a VI.
std::string Counter(int reg) {
  // The fixed "VI0" limits reg to one digit; 10 would give VI010.
  const std::string vi = "VI0" + std::to_string(reg);
  return "INTADDS " + vi + ", " + vi + ", 1";
}

struct TProgram {
  std::unique_ptr<TMachine> Machine = test::MakeMachine();

  // Assembles the generated text and confirms that the store has the expected number of lines, so
  // the line numbers used in the tests hold. EXPECT is used because ASSERT cannot return from a
  // constructor.
  TProgram(const TSource& source, int count) {
    std::string message;
    EXPECT_TRUE(test::Assemble(*Machine, source.Text(count), &message)) << message;
    EXPECT_EQ(Machine->LineCount, count);
  }
  TRegister& VI(int n) { return Machine->Regs[VISlot(n)]; }
  int32_t StallVI(int n) const { return Machine->Stall(VISlot(n)); }
  int32_t StallVF(int n) const { return Machine->Stall(VFSlot(n)); }
  // Runs the lower half's behaviour once and returns its status, with no upper half, no cycle
  // counted for the line itself and no retry on a stall. After a taken branch CurrentLine is still
  // one before the target, as the step has yet to advance it. The line is set first because
  // branches work out relative targets and links from it.
  int32_t Try(int index) {
    Machine->CurrentLine = static_cast<uint16_t>(index);
    const TProgramLine& line = Machine->Lines[index];
    return kBehaviours[line.DefIndex[kUnitLower]].Run(*Machine, line, test::Engine());
  }
  // Runs the line as a full step: stalls are waited out, delay slots run inside it and CurrentLine
  // ends on the next line to execute.
  void StepFrom(int index) {
    Machine->CurrentLine = static_cast<uint16_t>(index);
    test::StepLine(*Machine);
  }
};

TEST(LowerBranch, RelativeTargetRunsTheDelaySlotThenContinuesAtTheTarget) {
  TSource source;
  source.Lower = {{4, "BRA 3"}, {5, Counter(1)}, {6, Counter(2)}};
  TProgram p(source, 10);
  p.StepFrom(4);
  EXPECT_EQ(p.Machine->CurrentLine, 7);
  EXPECT_EQ(p.VI(1).VI(), 1) << "the delay slot ran";
  EXPECT_EQ(p.VI(2).VI(), 0) << "the line after the delay slot was skipped";
  EXPECT_EQ(p.VI(1).LastWrite, 5) << "the delay slot stamps with its own line";
  EXPECT_EQ(p.Machine->Lines[4].LineCycles, 1);
  EXPECT_EQ(p.Machine->Lines[5].LineCycles, 1);
  // One cycle for the branch line and one for its delay slot.
  EXPECT_EQ(p.Machine->CycleCount, 2);
}

TEST(LowerBranch, NegativeRelativeAndLabelTargets) {
  TSource back;
  back.Lower = {{6, "BRA -4"}};
  TProgram backward(back, 10);
  backward.StepFrom(6);
  EXPECT_EQ(backward.Machine->CurrentLine, 2);

  TSource ahead;
  ahead.Labels = {{8, "ahead"}};
  ahead.Lower = {{6, "BRA ahead+1"}};
  TProgram label(ahead, 10);
  label.StepFrom(6);
  EXPECT_EQ(label.Machine->CurrentLine, 9) << "a label target is absolute, not relative to the branch";
}

TEST(LowerBranch, LabelAtLineZeroWrapsThroughTheTopLine) {
  TSource source;
  source.Labels = {{0, "start"}};
  source.Lower = {{3, "BRA start"}};
  TProgram p(source, 5);
  EXPECT_EQ(p.Try(3), kStatusBranchTaken);
  EXPECT_EQ(p.Machine->CurrentLine, 65535) << "one before the target, in 16 bits";
  p.StepFrom(3);
  EXPECT_EQ(p.Machine->CurrentLine, 0);
}

TEST(LowerBranch, OffsetZeroReturnsToItself) {
  TSource source;
  source.Lower = {{2, "BRA 0"}, {3, Counter(1)}};
  TProgram p(source, 4);
  p.StepFrom(2);
  EXPECT_EQ(p.Machine->CurrentLine, 2);
  test::StepLine(*p.Machine);
  EXPECT_EQ(p.Machine->CurrentLine, 2);
  EXPECT_EQ(p.VI(1).VI(), 2);
}

TEST(LowerBranch, TakenBranchReportSequence) {
  TSource source;
  source.Lower = {{0, "BRA 2"}};
  TProgram p(source, 3);
  // Created after the program is loaded and before the step, so the list starts with the reports
  // of this step. In each pair 0 is the upper half, 1 the lower half and 2 the line's completion;
  // 6 and 7 in the lower half mark entering and leaving a delay slot.
  test::TReportRecorder recorder(*p.Machine);
  p.StepFrom(0);
  // Upper half of line 0; entry; line 1 in full with its completion; exit;
  // and no completion report for the branch line.
  const TReports expected = {{0, 0}, {1, 6}, {0, 0}, {1, 0}, {2, 0}, {1, 7}};
  EXPECT_EQ(recorder.Reports, expected);
  EXPECT_EQ(p.Machine->CurrentLine, 2);
}

TEST(LowerBranch, BranchLineUpperHalfStillBusyCompletesOnItsOwnLine) {
  TSource source;
  source.Labels = {{4, "on"}};
  source.Upper = {{0, "ADDV VF01, VF02, VF03"}};
  source.Lower = {{0, "BRA on"}};
  TProgram p(source, 6);
  test::SetVF(*p.Machine, VFSlot(2), 1, 2, 3, 4);
  // A countdown of 2 is 1 in the branch line's first cycle, which stalls the upper half. The delay
  // slot's cycle brings it to 0, so the second try succeeds.
  p.Machine->SetStall(VFSlot(2), 2);
  test::TReportRecorder recorder(*p.Machine);
  p.StepFrom(0);
  // The upper half stalls in the branch line's first cycle and completes in
  // its second, after the delay slot.
  const TReports expected = {{0, 2}, {1, 6}, {0, 0}, {1, 0}, {2, 0}, {1, 7}, {0, 0}};
  EXPECT_EQ(recorder.Reports, expected);
  EXPECT_EQ(p.Machine->CurrentLine, 4);
  EXPECT_EQ(p.Machine->Lines[0].LineCycles, 2);
  EXPECT_EQ(p.Machine->Regs[VFSlot(1)].LastWrite, 0) << "stamped with the branch line";
  EXPECT_EQ(p.Machine->Regs[VFSlot(1)].LaneFloat(3), 4.0f);
}

TEST(LowerBranchAndLink, LinkIsWrittenBeforeTheDelaySlotWithCountdownTwo) {
  TSource source;
  source.Labels = {{20, "far"}};
  source.Lower = {{10, "BRAL VI05, far"}, {11, "INTADD VI06, VI05, VI00"}};
  TProgram p(source, 25);
  test::TReportRecorder recorder(*p.Machine);
  p.StepFrom(10);
  // Line 11 stalls once on the link register, then reads 12.
  const TReports expected = {{0, 0}, {1, 6}, {0, 0}, {1, 2}, {1, 0}, {2, 0}, {1, 7}};
  EXPECT_EQ(recorder.Reports, expected);
  EXPECT_EQ(p.VI(5).VI(), 12);
  EXPECT_EQ(p.VI(5).LastWrite, 10);
  EXPECT_EQ(p.VI(6).VI(), 12);
  // One cycle lost to the stall and one that executes.
  EXPECT_EQ(p.Machine->Lines[11].LineCycles, 2);
  EXPECT_EQ(p.Machine->CurrentLine, 20);
}

TEST(LowerBranchAndLink, CountdownIsTwo) {
  TSource source;
  source.Lower = {{0, "BRAL VI05, 0"}};
  source.Ends = {1};  // the delay slot passes no cycle
  TProgram p(source, 2);
  // Try adds no cycle of its own and the delay slot holds the end marker, so the countdown is seen
  // exactly as the link wrote it.
  EXPECT_EQ(p.Try(0), kStatusBranchTaken);
  EXPECT_EQ(p.StallVI(5), 2);
  EXPECT_EQ(p.VI(5).VI(), 2);
}

TEST(LowerJump, ThroughRegisterWithLinkReadsTargetAfterTheLink) {
  TSource same;
  // The link 2 + 2 = 4 overwrites the 8 in VI03 before the target is read, so the jump goes to 4.
  same.Lower = {{2, "JMPRL VI03, VI03"}};
  TProgram one(same, 10);
  one.VI(3).SetVI(8);
  one.StepFrom(2);
  EXPECT_EQ(one.VI(3).VI(), 4);
  EXPECT_EQ(one.Machine->CurrentLine, 4) << "one register as link and target jumps to the return line";

  TSource apart;
  // With separate registers the target survives the link, and the jump goes to 8.
  apart.Lower = {{2, "JMPRL VI04, VI03"}};
  TProgram two(apart, 10);
  two.VI(3).SetVI(8);
  two.StepFrom(2);
  EXPECT_EQ(two.VI(4).VI(), 4);
  EXPECT_EQ(two.VI(4).LastWrite, 2);
  EXPECT_EQ(two.VI(3).LastRead, 2);
  EXPECT_EQ(two.Machine->CurrentLine, 8);
}

TEST(LowerJump, ThroughRegisterReadsTargetAfterTheDelaySlot) {
  TSource source;
  // The delay slot raises VI04 from 8 to 9 and the jump goes to 9, so the register is read after
  // the slot has run.
  source.Lower = {{1, "JMPR VI04"}, {2, Counter(4)}};
  TProgram p(source, 12);
  p.VI(4).SetVI(8);
  p.StepFrom(1);
  EXPECT_EQ(p.Machine->CurrentLine, 9);
}

TEST(LowerJump, TargetsTestNoReadiness) {
  TSource source;
  source.Lower = {{1, "JMPR VI04"}};
  TProgram p(source, 12);
  p.VI(4).SetVI(6);
  p.Machine->SetStall(VISlot(4), 3);
  EXPECT_EQ(p.Try(1), kStatusBranchTaken);
  EXPECT_EQ(p.Machine->CurrentLine, 5);
}

TEST(LowerBranch, BranchInTheDelaySlotIsOverriddenByTheOuterTarget) {
  TSource source;
  source.Labels = {{5, "outer"}, {8, "inner"}};
  source.Lower = {{0, "BRA outer"}, {1, "BRA inner"}, {2, Counter(1)}};
  TProgram p(source, 10);
  test::TReportRecorder recorder(*p.Machine);
  p.StepFrom(0);
  const TReports expected = {{0, 0}, {1, 6}, {0, 0}, {1, 6}, {0, 0}, {1, 0}, {2, 0}, {1, 7}, {1, 7}};
  EXPECT_EQ(recorder.Reports, expected);
  EXPECT_EQ(p.VI(1).VI(), 1) << "the inner delay slot (line 2) ran";
  EXPECT_EQ(p.Machine->CurrentLine, 5);
}

TEST(LowerBranch, EndMarkerInTheDelaySlotIsNotExecuted) {
  TSource source;
  source.Labels = {{3, "on"}};
  source.Lower = {{0, "BRA on"}, {1, Counter(1)}};
  source.Ends = {1};
  TProgram p(source, 5);
  test::TReportRecorder recorder(*p.Machine);
  p.StepFrom(0);
  const TReports expected = {{0, 0}, {1, 6}, {0, 999}, {1, 7}};
  EXPECT_EQ(recorder.Reports, expected);
  EXPECT_EQ(p.VI(1).VI(), 0);
  EXPECT_EQ(p.Machine->CurrentLine, 3);
  // The branch's own cycle; the line with the marker adds none.
  EXPECT_EQ(p.Machine->CycleCount, 1);
}

TEST(LowerBranch, ThousandNestedDelaySlots) {
  // Every line branches, so each branch sits in the previous one's delay
  // slot; the last one's delay slot lies past the program.
  TSource source;
  source.Labels = {{500, "middle"}};
  source.Lower = {{0, "BRA middle"}};
  for (int i = 1; i < kMaxLines; ++i) source.Lower[i] = "BRA 0";
  TProgram p(source, kMaxLines);
  test::TReportRecorder recorder(*p.Machine);
  p.StepFrom(0);
  EXPECT_EQ(p.Machine->CurrentLine, 500);
  EXPECT_EQ(p.Machine->CycleCount, kMaxLines);
  TReports expected;
  // On the way in, each line reports its upper half and then the entry into the next delay slot.
  // The exits come together at the end, since no branch can finish before the one inside it.
  for (int i = 0; i < kMaxLines; ++i) {
    expected.emplace_back(0, 0);
    expected.emplace_back(1, 6);
  }
  // Past the last line the engine reports the end of the program, just as it does for an end
  // marker.
  expected.emplace_back(0, 999);
  for (int i = 0; i < kMaxLines; ++i) expected.emplace_back(1, 7);
  EXPECT_EQ(recorder.Reports, expected);
}

struct TConditionCase {
  const char* Name;
  const char* Instruction;  // tests VI01 (and VI02), target label "t" at line 7
  uint32_t A;               // X of VI01: only the low 16 bits count
  // Goes into VI02; the instructions that test a single register do not look at it.
  uint16_t B;
  bool Taken;
};

// The case's name and instruction, in place of its bytes, in test listings and failures.
void PrintTo(const TConditionCase& c, std::ostream* out) { *out << c.Name << ": " << c.Instruction; }

class LowerConditionalBranch : public ::testing::TestWithParam<TConditionCase> {};

TEST_P(LowerConditionalBranch, TakenOrNot) {
  const TConditionCase& c = GetParam();
  // Taken from the instruction text, so the table needs no column for it. It decides whether VI02
  // should be stamped as read.
  const bool compares = std::string(c.Instruction).find("VI02") != std::string::npos;
  TSource source;
  source.Labels = {{7, "t"}};
  source.Lower = {{3, c.Instruction}, {4, Counter(9)}};
  TProgram p(source, 10);
  // Written to the raw 32-bit lane, because the high half has to be set in some cases. 0xFFFF0001
  // is negative as 32 bits, but its low half is 1.
  p.VI(1).X = c.A;
  p.VI(2).SetVI(c.B);
  test::TReportRecorder recorder(*p.Machine);
  p.StepFrom(3);
  EXPECT_EQ(p.Machine->CurrentLine, c.Taken ? 7 : 4);
  EXPECT_EQ(p.VI(9).VI(), c.Taken ? 1 : 0) << "the delay slot runs only when taken";
  const TReports notTaken = {{0, 0}, {1, 0}, {2, 0}};
  if (!c.Taken) {
    EXPECT_EQ(recorder.Reports, notTaken);
  }
  EXPECT_EQ(p.VI(1).LastRead, 3);
  // An instruction that does not name VI02 must leave its read stamp at 0.
  EXPECT_EQ(p.VI(2).LastRead, compares ? 3 : 0);
}

// The low 16 bits are compared as signed numbers: 0x8000 is -32768, the minimum, and 0x7FFF is
// 32767, the maximum. The pair 1 and 0x8001 differs in the top bit alone and must count as
// unequal. The last argument makes each case name a part of the test name, so names must be unique
// and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, LowerConditionalBranch,
    ::testing::Values(TConditionCase{"NotNegativeAtZero", "BRGEZ VI01, t", 0, 0, true},
                      TConditionCase{"NotNegativeAtMinimum", "BRGEZ VI01, t", 0x8000, 0, false},
                      TConditionCase{"NotNegativeHighHalfIgnored", "BRGEZ VI01, t", 0xFFFF0001u, 0, true},
                      TConditionCase{"PositiveAtZero", "BRGTZ VI01, t", 0, 0, false},
                      TConditionCase{"PositiveAtOne", "BRGTZ VI01, t", 1, 0, true},
                      TConditionCase{"PositiveAtMinimum", "BRGTZ VI01, t", 0x8000, 0, false},
                      TConditionCase{"NotPositiveAtZero", "BRLEZ VI01, t", 0, 0, true},
                      TConditionCase{"NotPositiveAtMinimum", "BRLEZ VI01, t", 0x8000, 0, true},
                      TConditionCase{"NotPositiveAtMaximum", "BRLEZ VI01, t", 0x7FFF, 0, false},
                      TConditionCase{"NegativeAtMinimum", "BRLTZ VI01, t", 0x8000, 0, true},
                      TConditionCase{"NegativeAtZero", "BRLTZ VI01, t", 0, 0, false},
                      TConditionCase{"NegativeAtMaximum", "BRLTZ VI01, t", 0x7FFF, 0, false},
                      TConditionCase{"EqualAtMinimum", "BREQ VI01, VI02, t", 0x8000, 0x8000, true},
                      TConditionCase{"EqualLow16BitsOnly", "BREQ VI01, VI02, t", 0x00050005u, 5, true},
                      TConditionCase{"EqualAllBitsCount", "BREQ VI01, VI02, t", 1, 0x8001, false},
                      TConditionCase{"NotEqualDiffering", "BRNE VI01, VI02, t", 0, 0x8000, true},
                      TConditionCase{"NotEqualSame", "BRNE VI01, VI02, t", 5, 5, false}),
    [](const ::testing::TestParamInfo<TConditionCase>& param) { return std::string(param.param.Name); });

TEST(LowerConditionalBranchTiming, ConditionIsSettledBeforeTheDelaySlot) {
  TSource source;
  // VI01 starts at 0 and VI02 at 1, so the branch is taken. The delay slot then makes them equal,
  // and the target 3 + 4 = 7 must still hold.
  source.Lower = {{3, "BRNE VI01, VI02, 4"}, {4, Counter(1)}};  // makes VI01 equal to VI02
  TProgram p(source, 10);
  p.VI(2).SetVI(1);
  p.StepFrom(3);
  EXPECT_EQ(p.VI(1).VI(), 1);
  EXPECT_EQ(p.Machine->CurrentLine, 7);
}

TEST(LowerConditionalBranchTiming, StallsBeforeAnyDelaySlot) {
  TSource source;
  source.Lower = {{3, "BREQ VI01, VI02, 4"}};
  TProgram p(source, 10);
  p.Machine->SetStall(VISlot(2), 1);
  // VI02 alone is busy here, which gives the status for the third parameter. Once VI01 is busy as
  // well, its status comes first.
  EXPECT_EQ(p.Try(3), kStatusStallParam3);
  p.Machine->SetStall(VISlot(1), 1);
  EXPECT_EQ(p.Try(3), kStatusStallParam2);
  // A stalled try leaves no read stamp; a completed read would have stored 3.
  EXPECT_EQ(p.VI(1).LastRead, 0);
  EXPECT_EQ(p.VI(2).LastRead, 0);
  EXPECT_EQ(p.Machine->CurrentLine, 3);

  p.Machine->SetStall(VISlot(2), 0);
  // The countdown drops at the start of each cycle: 2 and 1 stall, 0 lets the branch run. That
  // makes two stall reports before the entry into the delay slot.
  p.Machine->SetStall(VISlot(1), 3);
  test::TReportRecorder recorder(*p.Machine);
  p.StepFrom(3);
  const TReports expected = {{0, 0}, {1, 2}, {1, 2}, {1, 6}, {0, 0}, {1, 0}, {2, 0}, {1, 7}};
  EXPECT_EQ(recorder.Reports, expected);
  EXPECT_EQ(p.Machine->CurrentLine, 7);
}

}  // namespace
}  // namespace zarvik
