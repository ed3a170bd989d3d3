// Branches and jumps: targets, links, the delay slot run from inside the
// branch, conditions, reports and deep nesting of delay slots.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

#include "core/behaviour_table.h"
#include "core/engine.h"
#include "core/status.h"
#include "test_support.h"

namespace zarvik {
namespace {

using TReports = std::vector<std::pair<int, int>>;

constexpr int kUpperNop = 16;
constexpr int kLowerNop = 86;
constexpr int kBranch = 20, kBranchAndLink = 21, kBranchIfEqual = 52, kBranchIfNotNegative = 53,
              kBranchIfPositive = 54, kBranchIfNotPositive = 55, kBranchIfNegative = 56,
              kBranchIfNotEqual = 57;
constexpr int kAdd = 48, kAddSmall = 49;
constexpr int kJumpAndLink = 65, kJump = 66;

TOperand VIOperand(int reg) {
  TOperand op;
  op.Kind = kKindVI;
  op.Reg = reg;
  return op;
}

TOperand Relative(int32_t offset) {
  TOperand op;
  op.Kind = kKindImm11;
  op.SmallImm = offset;
  return op;
}

// A label target: the assembler has already put the label's line in SmallImm.
TOperand Label(const char* name, int32_t line) {
  TOperand op = Relative(line);
  std::strcpy(op.LabelRef, name);
  return op;
}

TOperand SmallImmOperand(int32_t value) {
  TOperand op;
  op.Kind = kKindImm5;
  op.SmallImm = value;
  return op;
}

// A program of `count` lines of NOP NOP; lines are then given lower halves.
struct TProgram {
  std::unique_ptr<TMachine> Machine = test::MakeMachine();

  explicit TProgram(int count) {
    Machine->LineCount = count;
    for (int i = 0; i < count; ++i) Set(i, kLowerNop, {});
  }
  TProgramLine& Set(int index, int handler, std::initializer_list<TOperand> operands) {
    TProgramLine& line = Machine->Lines[index];
    line.DefIndex[kUnitUpper] = kUpperNop;
    line.DefIndex[kUnitLower] = handler;
    int k = 0;
    for (const TOperand& op : operands) line.Operands[kUnitLower][k++] = op;
    return line;
  }
  // Line `index` counts its executions in VI `reg`.
  void Counter(int index, int reg) {
    Set(index, kAddSmall, {VIOperand(reg), VIOperand(reg), SmallImmOperand(1)});
  }
  TRegister& VI(int n) { return Machine->Regs[VISlot(n)]; }
  int32_t Try(int index) {
    Machine->CurrentLine = static_cast<uint16_t>(index);
    const TProgramLine& line = Machine->Lines[index];
    return kBehaviours[line.DefIndex[kUnitLower]].Run(*Machine, line);
  }
  void StepFrom(int index) {
    Machine->CurrentLine = static_cast<uint16_t>(index);
    StepLine(*Machine);
  }
};

TEST(LowerBranch, RelativeTargetRunsTheDelaySlotThenContinuesAtTheTarget) {
  TProgram p(10);
  p.Set(4, kBranch, {Relative(3)});
  p.Counter(5, 1);
  p.Counter(6, 2);
  p.StepFrom(4);
  EXPECT_EQ(p.Machine->CurrentLine, 7);
  EXPECT_EQ(p.VI(1).VI(), 1) << "the delay slot ran";
  EXPECT_EQ(p.VI(2).VI(), 0) << "the line after the delay slot was skipped";
  EXPECT_EQ(p.VI(1).LastWrite, 5) << "the delay slot stamps with its own line";
  EXPECT_EQ(p.Machine->Lines[4].LineCycles, 1);
  EXPECT_EQ(p.Machine->Lines[5].LineCycles, 1);
  EXPECT_EQ(p.Machine->CycleCount, 2);
}

TEST(LowerBranch, NegativeRelativeAndLabelTargets) {
  TProgram back(10);
  back.Set(6, kBranch, {Relative(-4)});
  back.StepFrom(6);
  EXPECT_EQ(back.Machine->CurrentLine, 2);

  TProgram label(10);
  label.Set(6, kBranch, {Label("AHEAD", 9)});
  label.StepFrom(6);
  EXPECT_EQ(label.Machine->CurrentLine, 9) << "a label target is absolute, not relative to the branch";
}

TEST(LowerBranch, LabelAtLineZeroWrapsThroughTheTopLine) {
  TProgram p(5);
  p.Set(3, kBranch, {Label("START", 0)});
  EXPECT_EQ(p.Try(3), kStatusBranchTaken);
  EXPECT_EQ(p.Machine->CurrentLine, 65535) << "one before the target, in 16 bits";
  p.StepFrom(3);
  EXPECT_EQ(p.Machine->CurrentLine, 0);
}

TEST(LowerBranch, OffsetZeroReturnsToItself) {
  TProgram p(4);
  p.Set(2, kBranch, {Relative(0)});
  p.Counter(3, 1);
  p.StepFrom(2);
  EXPECT_EQ(p.Machine->CurrentLine, 2);
  StepLine(*p.Machine);
  EXPECT_EQ(p.Machine->CurrentLine, 2);
  EXPECT_EQ(p.VI(1).VI(), 2);
}

TEST(LowerBranch, TakenBranchReportSequence) {
  TProgram p(3);
  p.Set(0, kBranch, {Relative(2)});
  test::TReportRecorder recorder(*p.Machine);
  p.StepFrom(0);
  // Upper half of line 0; entry; line 1 in full with its completion; exit;
  // and no completion report for the branch line.
  const TReports expected = {{0, 0}, {1, 6}, {0, 0}, {1, 0}, {2, 0}, {1, 7}};
  EXPECT_EQ(recorder.Reports, expected);
  EXPECT_EQ(p.Machine->CurrentLine, 2);
}

TEST(LowerBranch, BranchLineUpperHalfStillBusyCompletesOnceOnItsOwnLine) {
  // An upper definition with no behaviour, held back by its issue counter:
  // it completes in the branch line's second cycle, after the branch.
  constexpr int kHeldUpper = 91;
  TProgram p(6);
  ASSERT_GT(p.Machine->InstrDefs.Count, kHeldUpper);
  p.Set(0, kBranch, {Label("L4", 4)});
  p.Machine->Lines[0].DefIndex[kUnitUpper] = kHeldUpper;
  p.Machine->InstrDefs.SetIssueCounter(kHeldUpper, 0, 3);
  test::TReportRecorder recorder(*p.Machine);
  p.StepFrom(0);
  const TReports expected = {{0, 1}, {1, 6}, {0, 0}, {1, 0}, {2, 0}, {1, 7}, {0, 0}};
  EXPECT_EQ(recorder.Reports, expected);
  EXPECT_EQ(p.Machine->CurrentLine, 4);
  EXPECT_EQ(p.Machine->Lines[0].LineCycles, 2);
}

TEST(LowerBranchAndLink, LinkIsWrittenBeforeTheDelaySlotWithCountdownTwo) {
  TProgram p(25);
  p.Set(10, kBranchAndLink, {VIOperand(5), Label("FAR", 20)});
  p.Set(11, kAdd, {VIOperand(6), VIOperand(5), VIOperand(0)});
  test::TReportRecorder recorder(*p.Machine);
  p.StepFrom(10);
  // Line 11 stalls once on the link register, then reads 12.
  const TReports expected = {{0, 0}, {1, 6}, {0, 0}, {1, 2}, {1, 0}, {2, 0}, {1, 7}};
  EXPECT_EQ(recorder.Reports, expected);
  EXPECT_EQ(p.VI(5).VI(), 12);
  EXPECT_EQ(p.VI(5).LastWrite, 10);
  EXPECT_EQ(p.VI(6).VI(), 12);
  EXPECT_EQ(p.Machine->Lines[11].LineCycles, 2);
  EXPECT_EQ(p.Machine->CurrentLine, 20);
}

TEST(LowerBranchAndLink, CountdownIsTwo) {
  TProgram p(3);
  p.Set(0, kBranchAndLink, {VIOperand(5), Relative(0)});
  p.Machine->Lines[1].Marker = 'E';  // the delay slot passes no cycle
  p.Try(0);
  EXPECT_EQ(p.VI(5).Stall, 2);
  EXPECT_EQ(p.VI(5).VI(), 2);
}

TEST(LowerJump, ThroughRegisterWithLinkReadsTargetAfterTheLink) {
  TProgram same(10);
  same.Set(2, kJumpAndLink, {VIOperand(3), VIOperand(3)});
  same.VI(3).SetVI(8);
  same.StepFrom(2);
  EXPECT_EQ(same.VI(3).VI(), 4);
  EXPECT_EQ(same.Machine->CurrentLine, 4) << "one register as link and target jumps to the return line";

  TProgram apart(10);
  apart.Set(2, kJumpAndLink, {VIOperand(4), VIOperand(3)});
  apart.VI(3).SetVI(8);
  apart.StepFrom(2);
  EXPECT_EQ(apart.VI(4).VI(), 4);
  EXPECT_EQ(apart.VI(4).LastWrite, 2);
  EXPECT_EQ(apart.VI(3).LastRead, 2);
  EXPECT_EQ(apart.Machine->CurrentLine, 8);
}

TEST(LowerJump, ThroughRegisterReadsTargetAfterTheDelaySlot) {
  TProgram p(12);
  p.Set(1, kJump, {VIOperand(4)});
  p.Counter(2, 4);
  p.VI(4).SetVI(8);
  p.StepFrom(1);
  EXPECT_EQ(p.Machine->CurrentLine, 9);
}

TEST(LowerJump, TargetsTestNoReadiness) {
  TProgram p(12);
  p.Set(1, kJump, {VIOperand(4)});
  p.VI(4).SetVI(6);
  p.Machine->SetStall(VISlot(4), 3);
  EXPECT_EQ(p.Try(1), kStatusBranchTaken);
  EXPECT_EQ(p.Machine->CurrentLine, 5);
}

TEST(LowerBranch, BranchInTheDelaySlotIsOverriddenByTheOuterTarget) {
  TProgram p(10);
  p.Set(0, kBranch, {Label("OUTER", 5)});
  p.Set(1, kBranch, {Label("INNER", 8)});
  p.Counter(2, 1);
  test::TReportRecorder recorder(*p.Machine);
  p.StepFrom(0);
  const TReports expected = {{0, 0}, {1, 6}, {0, 0}, {1, 6}, {0, 0}, {1, 0}, {2, 0}, {1, 7}, {1, 7}};
  EXPECT_EQ(recorder.Reports, expected);
  EXPECT_EQ(p.VI(1).VI(), 1) << "the inner delay slot (line 2) ran";
  EXPECT_EQ(p.Machine->CurrentLine, 5);
}

TEST(LowerBranch, EndMarkerInTheDelaySlotIsNotExecuted) {
  TProgram p(5);
  p.Set(0, kBranch, {Label("ON", 3)});
  p.Counter(1, 1);
  p.Machine->Lines[1].Marker = 'E';
  test::TReportRecorder recorder(*p.Machine);
  p.StepFrom(0);
  const TReports expected = {{0, 0}, {1, 6}, {0, 999}, {1, 7}};
  EXPECT_EQ(recorder.Reports, expected);
  EXPECT_EQ(p.VI(1).VI(), 0);
  EXPECT_EQ(p.Machine->CurrentLine, 3);
  EXPECT_EQ(p.Machine->CycleCount, 1);
}

TEST(LowerBranch, ThousandNestedDelaySlots) {
  // Every line branches, so each branch sits in the previous one's delay
  // slot; the last one's delay slot lies past the program.
  TProgram p(kMaxLines);
  p.Set(0, kBranch, {Label("MIDDLE", 500)});
  for (int i = 1; i < kMaxLines; ++i) p.Set(i, kBranch, {Relative(0)});
  test::TReportRecorder recorder(*p.Machine);
  p.StepFrom(0);
  EXPECT_EQ(p.Machine->CurrentLine, 500);
  EXPECT_EQ(p.Machine->CycleCount, kMaxLines);
  TReports expected;
  for (int i = 0; i < kMaxLines; ++i) {
    expected.emplace_back(0, 0);
    expected.emplace_back(1, 6);
  }
  expected.emplace_back(0, 999);
  for (int i = 0; i < kMaxLines; ++i) expected.emplace_back(1, 7);
  EXPECT_EQ(recorder.Reports, expected);
}

struct TConditionCase {
  const char* Name;
  int Handler;
  uint32_t A;  // X of VI01: only the low 16 bits count
  uint16_t B;
  bool Taken;
};

class LowerConditionalBranch : public ::testing::TestWithParam<TConditionCase> {};

TEST_P(LowerConditionalBranch, TakenOrNot) {
  const TConditionCase& c = GetParam();
  const bool compares = c.Handler == kBranchIfEqual || c.Handler == kBranchIfNotEqual;
  TProgram p(10);
  if (compares) {
    p.Set(3, c.Handler, {VIOperand(1), VIOperand(2), Label("T", 7)});
  } else {
    p.Set(3, c.Handler, {VIOperand(1), Label("T", 7)});
  }
  p.Counter(4, 9);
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
  EXPECT_EQ(p.VI(2).LastRead, compares ? 3 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LowerConditionalBranch,
    ::testing::Values(TConditionCase{"NotNegativeAtZero", kBranchIfNotNegative, 0, 0, true},
                      TConditionCase{"NotNegativeAtMinimum", kBranchIfNotNegative, 0x8000, 0, false},
                      TConditionCase{"NotNegativeHighHalfIgnored", kBranchIfNotNegative, 0xFFFF0001u, 0,
                                     true},
                      TConditionCase{"PositiveAtZero", kBranchIfPositive, 0, 0, false},
                      TConditionCase{"PositiveAtOne", kBranchIfPositive, 1, 0, true},
                      TConditionCase{"PositiveAtMinimum", kBranchIfPositive, 0x8000, 0, false},
                      TConditionCase{"NotPositiveAtZero", kBranchIfNotPositive, 0, 0, true},
                      TConditionCase{"NotPositiveAtMinimum", kBranchIfNotPositive, 0x8000, 0, true},
                      TConditionCase{"NotPositiveAtMaximum", kBranchIfNotPositive, 0x7FFF, 0, false},
                      TConditionCase{"NegativeAtMinimum", kBranchIfNegative, 0x8000, 0, true},
                      TConditionCase{"NegativeAtZero", kBranchIfNegative, 0, 0, false},
                      TConditionCase{"NegativeAtMaximum", kBranchIfNegative, 0x7FFF, 0, false},
                      TConditionCase{"EqualAtMinimum", kBranchIfEqual, 0x8000, 0x8000, true},
                      TConditionCase{"EqualLow16BitsOnly", kBranchIfEqual, 0x00050005u, 5, true},
                      TConditionCase{"EqualAllBitsCount", kBranchIfEqual, 1, 0x8001, false},
                      TConditionCase{"NotEqualDiffering", kBranchIfNotEqual, 0, 0x8000, true},
                      TConditionCase{"NotEqualSame", kBranchIfNotEqual, 5, 5, false}),
    [](const ::testing::TestParamInfo<TConditionCase>& param) { return std::string(param.param.Name); });

TEST(LowerConditionalBranchTiming, ConditionIsSettledBeforeTheDelaySlot) {
  TProgram p(10);
  p.Set(3, kBranchIfNotEqual, {VIOperand(1), VIOperand(2), Relative(4)});
  p.Counter(4, 1);  // makes VI01 equal to VI02 in the delay slot
  p.VI(2).SetVI(1);
  p.StepFrom(3);
  EXPECT_EQ(p.VI(1).VI(), 1);
  EXPECT_EQ(p.Machine->CurrentLine, 7);
}

TEST(LowerConditionalBranchTiming, StallsBeforeAnyDelaySlot) {
  TProgram p(10);
  p.Set(3, kBranchIfEqual, {VIOperand(1), VIOperand(2), Relative(4)});
  p.Machine->SetStall(VISlot(2), 1);
  EXPECT_EQ(p.Try(3), kStatusStallParam3);
  p.Machine->SetStall(VISlot(1), 1);
  EXPECT_EQ(p.Try(3), kStatusStallParam2);
  EXPECT_EQ(p.VI(1).LastRead, 0);
  EXPECT_EQ(p.VI(2).LastRead, 0);
  EXPECT_EQ(p.Machine->CurrentLine, 3);

  p.Machine->SetStall(VISlot(2), 0);
  p.Machine->SetStall(VISlot(1), 3);
  test::TReportRecorder recorder(*p.Machine);
  p.StepFrom(3);
  const TReports expected = {{0, 0}, {1, 2}, {1, 2}, {1, 6}, {0, 0}, {1, 0}, {2, 0}, {1, 7}};
  EXPECT_EQ(recorder.Reports, expected);
  EXPECT_EQ(p.Machine->CurrentLine, 7);
}

}  // namespace
}  // namespace zarvik
