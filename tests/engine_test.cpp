/*
 * Assembles short programs, steps the machine line by line and compares the reports it sends with
 * the expected ones. A report is a pair: 0 for the upper half, 1 for the lower, 2 for the
 * completed line; then a code, where 0 is done, 1 held by the issue counter, 2 waiting for an
 * operand, 6 and 7 entry to and exit from a delay slot, and 999 the end. Tests clear the recorder
 * after preparing steps, so that the list holds the step in question.
 */
#include "engine/engine.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "core/status.h"
#include "test_support.h"

namespace zarvik {
namespace {

using Reports = std::vector<std::pair<int, int>>;

class Engine : public ::testing::Test {
 protected:
  void Load(const std::string& source) {
    std::string message;
    ASSERT_TRUE(test::Assemble(*machine, source, &message)) << message;
  }
  // Declared before the recorder, which is bound to it: members are built in this order and
  // destroyed in reverse.
  std::unique_ptr<TMachine> machine = test::MakeMachine();
  test::TReportRecorder recorder{*machine};
};

TEST_F(Engine, EndMarkerReportsAndExecutesNothing) {
  Load("NOP[E] NOP\n");
  // A mark to find again: a step on the end marker must leave the line's count alone.
  machine->Lines[0].LineCycles = 9;
  test::StepLine(*machine);
  test::StepLine(*machine);
  EXPECT_EQ(recorder.Reports, (Reports{{0, 999}, {0, 999}}));
  EXPECT_EQ(machine->CycleCount, 0);
  EXPECT_EQ(machine->CurrentLine, 0);
  EXPECT_EQ(machine->Lines[0].LineCycles, 9);
}

TEST_F(Engine, PastTheProgramReportsTheEnd) {
  Load("NOP NOP\n");
  test::StepLine(*machine);
  recorder.Reports.clear();
  test::StepLine(*machine);
  EXPECT_EQ(recorder.Reports, (Reports{{0, 999}}));
  // The line stays one past the last and no cycle is spent, just as on an end marker.
  EXPECT_EQ(machine->CurrentLine, 1);
  EXPECT_EQ(machine->CycleCount, 1);
}

TEST_F(Engine, LineOfTwoReadyHalvesTakesOneCycle) {
  Load("NOP NOP\nNOP[E] NOP\n");
  test::StepLine(*machine);
  EXPECT_EQ(recorder.Reports, (Reports{{0, 0}, {1, 0}, {2, 0}}));
  EXPECT_EQ(machine->Lines[0].LineCycles, 1);
  EXPECT_EQ(machine->CurrentLine, 1);
}

TEST_F(Engine, ResultCountdownOfFourCostsTheNextLineThreeStalls) {
  Load(
      "ADDVw VF01, VF00, VF00w NOP\n"
      "ADDV VF02, VF01, VF01 INTADD VI01, VI00, VI00\n");
  test::StepLine(*machine);
  recorder.Reports.clear();
  test::StepLine(*machine);
  // VF01 was written with a countdown of 4, so the upper half stalls in cycles 1 to 3 and runs in
  // cycle 4. The lower half is done in cycle 1 and is not tried again.
  EXPECT_EQ(recorder.Reports, (Reports{{0, 2}, {1, 0}, {0, 2}, {0, 2}, {0, 0}, {2, 0}}));
  EXPECT_EQ(machine->Lines[1].LineCycles, 4);
  // VF00 has 0 in x and 1 in w, so VF01.x is 0 + 1 and VF02.x is 1 + 1.
  EXPECT_EQ(machine->Regs[VFSlot(2)].X, test::Bits(2.0f));
  EXPECT_EQ(machine->Regs[VFSlot(2)].LastWrite, 1);
  EXPECT_EQ(machine->Stall(VFSlot(2)), 4);
}

TEST_F(Engine, LowerHalfWaitsForWhatTheUpperHalfWroteInTheSameCycle) {
  // One stall more than for a reader on the next line, 4 instead of 3, because the countdown has
  // not yet moved when the lower half first looks.
  Load("ADDVw VF01, VF00, VF00w VTOI VI01, VF01x\n");
  test::StepLine(*machine);
  // Upper completes in cycle 1 with countdown 4, seen by the lower try of
  // that same cycle: the lower half stalls in cycles 1 to 4.
  EXPECT_EQ(recorder.Reports, (Reports{{0, 0}, {1, 2}, {1, 2}, {1, 2}, {1, 2}, {1, 0}, {2, 0}}));
  EXPECT_EQ(machine->Lines[0].LineCycles, 5);
}

TEST_F(Engine, IssueCounterHoldsTheSameDefinitionAndVariant) {
  Load("NOP NOP\nNOP NOP\n");
  machine->InstrDefs.Defs[86].Throughput = 3;
  test::StepLine(*machine);
  recorder.Reports.clear();
  test::StepLine(*machine);
  EXPECT_EQ(recorder.Reports, (Reports{{0, 0}, {1, 1}, {1, 1}, {1, 0}, {2, 0}}));
  EXPECT_EQ(machine->Lines[1].LineCycles, 3);
}

TEST_F(Engine, ThroughputOfOneNeverBlocks) {
  Load("NOP NOP\nNOP NOP\n");
  machine->InstrDefs.Defs[86].Throughput = 1;
  test::StepLines(*machine, 2);
  EXPECT_EQ(machine->Lines[1].LineCycles, 1);
}

TEST_F(Engine, ResetKeepsCountdownsAndStampsSoTheNextRunStalls) {
  Load("ADDVw VF01, VF00, VF00w NOP\n");
  test::StepLine(*machine);
  ResetMachine(*machine);
  EXPECT_EQ(machine->Stall(VFSlot(1)), 4);
  EXPECT_EQ(machine->Regs[VFSlot(1)].X, 0u);
  // Loading a program leaves the countdown alone too: the new first line takes 3 stalls and 1
  // cycle to run.
  Load("ADDV VF02, VF01, VF01 NOP\n");
  recorder.Reports.clear();
  test::StepLine(*machine);
  EXPECT_EQ(machine->Lines[0].LineCycles, 4);
}

TEST_F(Engine, UpperDefinitionOutsideItsRangeCompletesWithNoEffect) {
  Load("FIMM 2.5 NOP\n");
  // Behaviours have indices 0 to 90, so 91 is the first without one.
  ASSERT_EQ(machine->Lines[0].DefIndex[0], 91);
  test::StepLine(*machine);
  EXPECT_EQ(recorder.Reports, (Reports{{0, 0}, {1, 0}, {2, 0}}));
}

TEST_F(Engine, TakenBranchRunsItsDelaySlotInsideTheStep) {
  Load(
      "NOP BRA 3\n"
      "NOP INTADDW VI01, VI00, 7\n"
      "NOP INTADDW VI02, VI00, 1\n"
      "NOP NOP\n");
  test::StepLine(*machine);
  // The delay slot's three reports stand between the branch's 6 and 7, and the branch line sends
  // no completion of its own.
  EXPECT_EQ(recorder.Reports, (Reports{{0, 0}, {1, 6}, {0, 0}, {1, 0}, {2, 0}, {1, 7}}));
  EXPECT_EQ(machine->CurrentLine, 3);
  EXPECT_EQ(machine->Regs[VISlot(1)].VI(), 7);
  EXPECT_EQ(machine->Regs[VISlot(1)].LastWrite, 1);  // stamped with the delay-slot line
  EXPECT_EQ(machine->Regs[VISlot(2)].VI(), 0);
  EXPECT_EQ(machine->CycleCount, 2);
  EXPECT_EQ(machine->Lines[0].LineCycles, 1);
  EXPECT_EQ(machine->Lines[1].LineCycles, 1);
}

TEST_F(Engine, UnfinishedUpperHalfOfABranchLineCompletesOnceOnItsOwnLine) {
  Load(
      "ADDVw VF01, VF00, VF00w NOP\n"
      "ADDV VF02, VF01, VF01 BRA 2\n"
      "NOP NOP\n"
      "NOP NOP\n");
  test::StepLine(*machine);
  recorder.Reports.clear();
  test::StepLine(*machine);
  // Cycle 1: upper stalls, branch taken (delay slot line 2 runs one cycle);
  // cycles 2 and 3 (the delay slot took one): the upper half finishes.
  EXPECT_EQ(recorder.Reports, (Reports{{0, 2}, {1, 6}, {0, 0}, {1, 0}, {2, 0}, {1, 7}, {0, 2}, {0, 0}}));
  EXPECT_EQ(machine->CurrentLine, 3);
  // The late write still carries the number of the branch line, not that of the delay slot or the
  // target.
  EXPECT_EQ(machine->Regs[VFSlot(2)].LastWrite, 1);
  EXPECT_EQ(machine->Regs[VFSlot(2)].X, test::Bits(2.0f));
}

TEST_F(Engine, BranchInADelaySlotIsReplacedByTheOuterTarget) {
  Load(
      "NOP BRA 5\n"
      "NOP BRA 10\n"
      "NOP INTADDW VI03, VI00, 3\n"
      "NOP NOP\nNOP NOP\nNOP NOP\n");
  test::StepLine(*machine);
  EXPECT_EQ(machine->CurrentLine, 5);
  EXPECT_EQ(machine->Regs[VISlot(3)].VI(), 3);
}

TEST_F(Engine, EndMarkerInTheDelaySlotStillBranches) {
  Load("NOP BRA 2\nNOP[E] NOP\nNOP NOP\n");
  test::StepLine(*machine);
  // The marker executes nothing and completes no line, but the exit from the delay slot is still
  // reported.
  EXPECT_EQ(recorder.Reports, (Reports{{0, 0}, {1, 6}, {0, 999}, {1, 7}}));
  EXPECT_EQ(machine->CurrentLine, 2);
}

TEST_F(Engine, ChainOfDelaySlotBranchesDoesNotExhaustTheStack) {
  std::string source;
  for (int i = 0; i < 999; ++i) source += "NOP BRA 1\n";
  source += "NOP[E] NOP\n";
  Load(source);
  test::StepLine(*machine);
  EXPECT_EQ(machine->CurrentLine, 1);
  EXPECT_EQ(machine->CycleCount, 999);
}

}  // namespace
}  // namespace zarvik
