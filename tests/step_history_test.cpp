// Step back: the state before each step comes back exactly, across stalls,
// a taken branch with its delay slot, the divider and the random generator.
#include "engine/step_history.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "session/session.h"
#include "test_support.h"

namespace zarvik {
namespace {

// Everything a step may change, as plain values that compare.
struct TStateImage {
  std::vector<uint64_t> Registers;  // lanes, stamps and countdown of every slot
  std::vector<uint32_t> Memory;
  std::vector<int32_t> Counters;  // every issue counter of every definition
  std::vector<int32_t> LineCycles;
  std::vector<uint32_t> Scalars;  // line, cycles, flags, random state

  explicit TStateImage(const TMachine& machine) {
    for (int slot = 0; slot < kRegisterCount; ++slot) {
      const TRegister& r = machine.Regs[slot];
      Registers.insert(Registers.end(),
                       {r.X, r.Y, r.Z, r.W, static_cast<uint64_t>(r.LastRead),
                        static_cast<uint64_t>(r.LastWrite), static_cast<uint64_t>(machine.Stall(slot))});
    }
    for (const TQuadword& q : machine.DataMemory)
      Memory.insert(Memory.end(), std::begin(q.Words), std::end(q.Words));
    for (int d = 0; d < machine.InstrDefs.Count; ++d) {
      for (int v = 0; v < kIssueCounterCount; ++v) Counters.push_back(machine.InstrDefs.IssueCounter(d, v));
    }
    for (int i = 0; i < machine.LineCount; ++i) LineCycles.push_back(machine.Lines[i].LineCycles);
    Scalars = {machine.CurrentLine,
               static_cast<uint32_t>(machine.CycleCount),
               machine.ClipFlags[0],
               machine.ClipFlags[1],
               machine.ClipFlags[2],
               machine.ClipFlags[3],
               machine.StatusFlags,
               static_cast<uint8_t>(machine.MacFlags[0]),
               static_cast<uint8_t>(machine.MacFlags[3]),
               machine.RandomState};
  }
  bool operator==(const TStateImage&) const = default;
};

// A front end with views that notes the machine at every refresh.
class TViewsFrontEnd : public TFrontEnd {
 public:
  void ShowMessage(const std::string& text) override { Messages.push_back(text); }
  void ShowError(const std::string& text) override { Errors.push_back(text); }
  bool HasViews() const override { return true; }
  void FillFastGrids() override {
    if (Machine != nullptr) Shown = std::make_unique<TStateImage>(*Machine);
  }
  std::vector<std::string> Messages, Errors;
  const TMachine* Machine = nullptr;
  std::unique_ptr<TStateImage> Shown;
};

// A loop of three rounds: a divide with its wait, a dependent multiply that
// stalls, a store, a random draw, and a taken branch with a delay slot that
// itself stores and restarts the divider's issue counter.
constexpr const char* kLoopSource =
    "        ADDVw VF01, VF00, VF00w      INTADDW VI01, VI00, 3\n"
    "        NOP                          RSEED R, VF00w\n"
    "again:\n"
    "        MULV VF02, VF01, VF01        DIVQ Q, VF01x, VF00w\n"
    "        ADDV VF01, VF02, VF00        WAITQ\n"
    "        NOP                          STOREVP VF01, (VI02++)\n"
    "        NOP                          RDRAW VF03, Rx\n"
    "        NOP                          INTSUBW VI01, VI01, 1\n"
    "        NOP                          BRGTZ VI01, again\n"
    "        CLIPw VF01xyz, VF00w         STOREVP VF03, (VI02++)\n"
    "        NOP[E]                       NOP\n";

class StepBack : public ::testing::Test {
 protected:
  StepBack() {
    session.Startup(test::SourcePath("data/instructions.txt"));
    session.Engine().SeedClock = [] { return 12345u; };
  }
  bool LoadSource(const std::string& text) {
    // ctest runs the tests side by side: one file per test.
    const std::string path = test::TempFolder() + "step_back_" +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".zv";
    std::ofstream(path) << text;
    return session.Load(path);
  }
  std::unique_ptr<TMachine> machine = std::make_unique<TMachine>();
  TTextPool pool;
  TLogStore log{pool};
  TViewsFrontEnd frontEnd;
  TSession session{*machine, log, frontEnd, pool};
};

TEST_F(StepBack, EveryStepOfALoopIsUndoneExactlyAndRedoneTheSame) {
  ASSERT_TRUE(LoadSource(kLoopSource));
  std::vector<TStateImage> before;
  while (machine->Lines[machine->CurrentLine].Marker != 'E') {
    before.emplace_back(*machine);
    ASSERT_EQ(session.Step(), TStepOutcome::Completed);
  }
  const TStateImage end(*machine);
  ASSERT_GT(before.size(), 15u);  // three rounds of the loop
  EXPECT_NE(machine->DataMemory[5].Words[0], 0u);

  for (std::size_t i = before.size(); i-- > 0;) {
    ASSERT_TRUE(session.StepBack()) << "step " << i;
    ASSERT_EQ(TStateImage(*machine), before[i]) << "step " << i;
    EXPECT_EQ(log.Line(log.Count() - 1), "Stepped back to line " + std::to_string(machine->CurrentLine));
  }
  EXPECT_FALSE(session.StepBack());
  EXPECT_FALSE(session.CanStepBack());

  for (std::size_t i = 0; i < before.size(); ++i) {
    ASSERT_EQ(TStateImage(*machine), before[i]) << "step " << i;
    session.Step();
  }
  EXPECT_EQ(TStateImage(*machine), end);
}

// Far more steps than lie between two whole copies: most are rebuilt by
// running again from the nearest copy.
TEST_F(StepBack, ALongRunIsUndoneExactlyStepByStep) {
  std::string source = kLoopSource;
  source.replace(source.find("VI00, 3"), 7, "VI00, 40");
  source.replace(source.find("VF01, VF01 "), 10, "VF01, VF00");  // bounded values
  ASSERT_TRUE(LoadSource(source));
  std::vector<TStateImage> before;
  while (machine->Lines[machine->CurrentLine].Marker != 'E') {
    before.emplace_back(*machine);
    ASSERT_EQ(session.Step(), TStepOutcome::Completed);
  }
  ASSERT_GT(before.size(), 3 * std::size_t{TStepHistory::kCheckpointInterval});
  for (std::size_t i = before.size(); i-- > 0;) {
    ASSERT_TRUE(session.StepBack()) << "step " << i;
    ASSERT_EQ(TStateImage(*machine), before[i]) << "step " << i;
  }
  EXPECT_FALSE(session.CanStepBack());
}

// Edits between steps: stepping back to before the step that followed an
// edit gives the edited machine; stepping back over it gives the machine
// before the edit, memory included.
TEST_F(StepBack, EditsBetweenStepsAreKeptAndUndoneInTheirPlace) {
  ASSERT_TRUE(LoadSource(kLoopSource));
  for (int i = 0; i < 5; ++i) session.Step();
  const TStateImage beforeEdit(*machine);
  ASSERT_TRUE(session.StepBack());
  const TStateImage beforeLastStep(*machine);
  session.Step();
  session.NoteMemoryEdit(7);
  machine->DataMemory[7].Words[2] = 0x12345678u;
  machine->Regs[VFSlot(5)].X = 0x3F800000u;
  session.NoteRegisterEdit();
  const TStateImage edited(*machine);
  std::vector<TStateImage> after;
  for (int i = 0; i < 10; ++i) {
    after.emplace_back(*machine);
    session.Step();
  }
  for (int i = 9; i >= 0; --i) {
    ASSERT_TRUE(session.StepBack());
    ASSERT_EQ(TStateImage(*machine), after[static_cast<std::size_t>(i)]) << "step " << i;
  }
  EXPECT_EQ(TStateImage(*machine), edited);
  ASSERT_TRUE(session.StepBack());
  EXPECT_EQ(TStateImage(*machine), beforeLastStep);
  EXPECT_NE(TStateImage(*machine), beforeEdit);
}

// A run refreshes its views only when they can be seen; when an error ends
// it, they show the machine as the last completed step left it, while the
// machine keeps what the failed step did.
TEST_F(StepBack, ARunThatFailsShowsTheStateBeforeTheFailedStep) {
  ASSERT_TRUE(
      LoadSource("        NOP INTADDW VI01, VI00, 100\n"
                 "again:\n"
                 "        NOP INTSUBW VI01, VI01, 1\n"
                 "        NOP BRGTZ VI01, again\n"
                 "        NOP NOP\n"
                 "        NOP INTADDW VI02, VI00, 2000\n"
                 "        NOP STOREI VI02, (VI02)\n"
                 "        NOP[E] NOP\n"));
  frontEnd.Machine = machine.get();
  std::unique_ptr<TStateImage> beforeFailure;
  // The same steps one by one give the expected states.
  {
    auto referenceMachine = std::make_unique<TMachine>();
    TTextPool referencePool;
    TNullLog referenceLog;
    TViewsFrontEnd referenceFront;
    TSession reference(*referenceMachine, referenceLog, referenceFront, referencePool);
    reference.Startup(test::SourcePath("data/instructions.txt"));
    ASSERT_TRUE(
        reference.Load(test::TempFolder() + "step_back_ARunThatFailsShowsTheStateBeforeTheFailedStep.zv"));
    while (reference.Step() != TStepOutcome::Error)
      beforeFailure = std::make_unique<TStateImage>(*referenceMachine);
    EXPECT_EQ(session.Run(), TRunOutcome::Error);
    EXPECT_EQ(TStateImage(*machine), TStateImage(*referenceMachine));
  }
  ASSERT_NE(frontEnd.Shown, nullptr);
  EXPECT_EQ(*frontEnd.Shown, *beforeFailure);
  EXPECT_EQ(frontEnd.Errors.size(), 1u);
}

TEST_F(StepBack, TheCodeViewShowsTheRestoredCyclesAndSelection) {
  ASSERT_TRUE(LoadSource("ADDVw VF01, VF00, VF00w NOP\nADDV VF02, VF01, VF01 NOP\nNOP[E] NOP\n"));
  session.Step();
  session.Step();
  EXPECT_NE(session.Code().Cell(TCodeView::kColumnCycles, 2), "0");
  ASSERT_TRUE(session.StepBack());
  EXPECT_EQ(session.Code().Cell(TCodeView::kColumnCycles, 2), "0");
  EXPECT_EQ(session.Code().SelectedRow(), 2);
}

TEST_F(StepBack, AStepThatAnErrorEndedIsUndoneToo) {
  ASSERT_TRUE(LoadSource("NOP INTADDW VI01, VI00, 2000\nNOP STOREI VI01, (VI01)\nNOP[E] NOP\n"));
  session.Step();
  const TStateImage before(*machine);
  EXPECT_EQ(session.Step(), TStepOutcome::Error);
  ASSERT_TRUE(session.StepBack());
  EXPECT_EQ(TStateImage(*machine), before);
}

TEST_F(StepBack, LoadResetAndRestartForgetTheSteps) {
  ASSERT_TRUE(LoadSource(kLoopSource));
  session.Step();
  EXPECT_TRUE(session.CanStepBack());
  session.Restart();
  EXPECT_FALSE(session.CanStepBack());
  session.Step();
  session.Reset();
  EXPECT_FALSE(session.CanStepBack());
  EXPECT_FALSE(session.StepBack());
}

TEST(StepHistory, KeepsTheNewestStepsUpToItsCapacity) {
  auto machine = test::MakeMachine();
  ASSERT_TRUE(test::Assemble(*machine, "NOP INTADDW VI01, VI01, 1\nNOP BRA -1\nNOP NOP\n"));
  TStepHistory history(3);
  TEngineContext engine;
  std::vector<uint16_t> values;
  for (int step = 0; step < 7; ++step) {
    values.push_back(machine->Regs[VISlot(1)].VI());
    history.Begin(*machine, engine);
    StepLine(*machine, engine);
    history.End(engine);
  }
  EXPECT_EQ(history.Size(), 3u);
  for (int back = 6; back >= 4; --back) {
    ASSERT_TRUE(history.Restore(*machine, engine));
    EXPECT_EQ(machine->Regs[VISlot(1)].VI(), values[static_cast<std::size_t>(back)]);
  }
  EXPECT_FALSE(history.Restore(*machine, engine));
}

}  // namespace
}  // namespace zarvik
