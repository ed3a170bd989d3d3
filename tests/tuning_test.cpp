// The tuning assistant: what each held cycle waits for, the loops and the
// chains that bound them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "debugger/execution_history.h"
#include "debugger/session.h"
#include "present/debug_log.h"
#include "test_support.h"
#include "tuning/bottlenecks.h"
#include "tuning/stall_sources.h"
#include "tuning/tuning_run.h"

namespace zarvik {
namespace {

// A run of a source with the profile and the stall sources listening.
struct TTunedRun {
  // Session is built from references to the machine, log, front end and pool. Members are
  // initialised in declaration order and destroyed in reverse, so these four must stay above it to
  // outlive it.
  std::unique_ptr<TMachine> Machine = std::make_unique<TMachine>();
  TTextPool Pool;
  TNullLog Log;
  test::TQuietFrontEnd FrontEnd;
  TSession Session{*Machine, Log, FrontEnd, Pool};
  TProfileListener Profile;
  TStallSourceListener Sources;

  // The instruction table is loaded before the source that needs it, and both listeners are
  // attached before Run so that they see the run from its first cycle. A gtest ASSERT cannot be
  // used in a constructor, so a failed load is recorded and construction goes on.
  explicit TTunedRun(const std::string& source) {
    Session.Startup(test::SourcePath("data/instructions.txt"));
    EXPECT_TRUE(Session.LoadText("t.zv", source)) << Session.LoadMessage();
    Session.AddListener(&Profile);
    Session.AddListener(&Sources);
    Session.Run(2000000);
  }
  // Joins the two listeners' results after the run: the profile gives the cycles, the stall
  // sources say who waited for whom, and the back edges mark the loops. The reports are worked out
  // afresh on each call.
  std::vector<TLoopReport> Loops() const {
    return FindBottlenecks(*Machine, Profile.Profile(), Sources.Sources(), Sources.BackEdges());
  }
};

// A file that cannot be opened gives an empty string and no error, so a wrong path shows up later,
// as a failed load or comparison.
std::string ReadFile(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Every held cycle of every bundled example names the line it waits for,
// and a line's sources add up to the profile's held cycles of that line.
TEST(StallSources, AddUpToTheProfileOnEveryExample) {
  for (const auto& entry : std::filesystem::directory_iterator(test::SourcePath("examples"))) {
    if (entry.path().extension() != ".zv") continue;
    SCOPED_TRACE(entry.path().string());
    TTunedRun run(ReadFile(entry.path().string()));
    const TStallSources& sources = run.Sources.Sources();
    // Lines without held cycles are compared too, so a source charged to a line that was not held
    // also fails.
    for (int line = 0; line < run.Machine->LineCount; ++line) {
      EXPECT_EQ(sources.HeldCycles(line), run.Profile.Profile().Line(line).StallCycles()) << "line " << line;
    }
    for (const TStallSource& row : sources.Rows()) {
      EXPECT_GE(row.ProducerLine, 0) << "line " << row.WaitingLine;
      // An issue wait has no register behind it, so its slot is negative, and the register column
      // of its table row is empty, as in "1,0,,issue,6" below. The other kinds must carry a slot.
      EXPECT_EQ(row.Slot < 0, row.Kind == TWaitKind::Issue) << "line " << row.WaitingLine;
    }
  }
}

// Both expected texts are compared whole, so the header, the order of the rows and the rounding of
// the figures are part of each case.
struct TSourceCase {
  const char* Name;
  const char* Source;
  const char* Csv;    // the stall-source table
  const char* Loops;  // the bottleneck text
};

const TSourceCase kSourceCases[] = {
    {"a chain of three dependent lines",
     "  NOP                    NOP\n"
     "  ADDV VF01, VF00, VF00  NOP\n"
     "  ADDV VF02, VF01, VF01  NOP\n"
     "  MULV VF03, VF02, VF01  NOP\n"
     "  NOP[E]                 NOP\n",
     "waiting_line,producer_line,register,cause,cycles\n"
     "2,1,VF01,operand,3\n"
     "3,2,VF02,operand,3\n",
     "no loop: no backward branch was taken twice\n"},
    {"a Q read before it is fixed, and a wait for P",
     "  NOP                    SETI 2.0\n"
     "  ADDVi VF01, VF00, I    NOP\n"
     "  NOP                    DIVQ Q, VF01x, VF01w\n"
     "  MULVq VF02, VF01, Q    SQRTP P, VF01x\n"
     "  NOP                    WAITP\n"
     "  NOP[E]                 NOP\n",
     "waiting_line,producer_line,register,cause,cycles\n"
     "2,1,VF01,operand,3\n"
     "3,2,Q,Q,6\n"
     "4,3,P,wait,5\n",
     "no loop: no backward branch was taken twice\n"},
    {"an issue counter: the second divide waits for the first one's issue",
     "  NOP                    DIVQ Q, VF00w, VF00w\n"
     "  NOP                    DIVQ Q, VF00w, VF00w\n"
     "  NOP[E]                 NOP\n",
     "waiting_line,producer_line,register,cause,cycles\n"
     "1,0,,issue,6\n",
     "no loop: no backward branch was taken twice\n"},
    {"a loop whose chain crosses the back edge",
     "       NOP                    INTADDW VI01, VI00, 5\n"
     "again:\n"
     "       ADDV VF02, VF01, VF00  INTSUBW VI01, VI01, 1\n"
     "       NOP                    NOP\n"
     "       ADDV VF01, VF02, VF00  BRGTZ VI01, again\n"
     "       NOP                    NOP\n"
     "       NOP[E]                 NOP\n",
     "waiting_line,producer_line,register,cause,cycles\n"
     "1,3,VF01,operand,12\n"
     "3,1,VF02,operand,6\n",
     "loop, lines 1 to 4: 7.6 cycles per iteration, 3.6 held; chain line 1 → line 3 (VF02, 1.2 cycles) → "
     "line 1 (VF01, 2.4 cycles)\n"},
};

TEST(StallSources, KnownAnswers) {
  for (const TSourceCase& c : kSourceCases) {
    SCOPED_TRACE(c.Name);
    TTunedRun run(c.Source);
    EXPECT_EQ(run.Sources.Sources().Csv(), c.Csv);
    EXPECT_EQ(BottlenecksText(run.Loops(), *run.Machine), c.Loops);
  }
}

// The loop's figures are the profile's: its lines' cycles and held cycles
// over the runs of its branch.
TEST(Bottlenecks, FiguresAddUpToTheProfile) {
  TTunedRun run(ReadFile(test::SourcePath("examples/stall_chain.zv")));
  const auto loops = run.Loops();
  // This must stop the test on failure, because loops[0] is read next.
  ASSERT_EQ(loops.size(), 1u);
  const TLoopReport& loop = loops[0];
  uint64_t cycles = 0, held = 0;
  for (int line = loop.First; line <= loop.Last; ++line) {
    cycles += run.Profile.Profile().Line(line).Cycles;
    held += run.Profile.Profile().Line(line).StallCycles();
  }
  EXPECT_EQ(loop.Iterations, 100u);
  // The per-iteration figures are multiplied back by the 100 iterations and compared with
  // whole-cycle sums. The comparison allows for the last-bit rounding of the division.
  EXPECT_DOUBLE_EQ(loop.CyclesPerIteration * 100, static_cast<double>(cycles));
  EXPECT_DOUBLE_EQ(loop.HeldPerIteration * 100, static_cast<double>(held));
  double chain = 0;
  for (const TChainLink& link : loop.Chain) chain += link.Cycles;
  EXPECT_DOUBLE_EQ(chain, loop.ChainCycles);
  // The chain is made of held cycles, so it can explain at most all of the loop's held cycles.
  EXPECT_LE(loop.ChainCycles, loop.HeldPerIteration);
}

// What-if: the program again on a copy with one timing changed, each loop's
// cycles per iteration beside the old.
TEST(WhatIf, RerunsWithAThroughputOrALatencyChanged) {
  const std::string source = ReadFile(test::SourcePath("examples/stall_chain.zv"));
  const std::unique_ptr<TMachine> machine = test::MakeMachine();
  TTuningRun before;
  // Without a change this is the baseline, run once and shared by the cases below.
  RunForTuning(source, machine->InstrDefs, 1000000, std::nullopt, before);
  const struct {
    const char* Change;
    const char* Text;
  } cases[] = {
      {"DIVQ=1",
       "what if DIVQ's throughput were 1: the run 3006 cycles, now 2606\n"
       "  loop, lines 2 to 9: 30.0 cycles per iteration, now 26.0 (18.0 held)\n"},
      {"2:VF02=1",
       "what if line 2's VF02 were ready after 1 cycle: the run 3006 cycles, now 2706\n"
       "  loop, lines 2 to 9: 30.0 cycles per iteration, now 27.0 (19.0 held)\n"},
      {"NOSUCH=2", "what if NOSUCH's throughput were 2: no instruction is called NOSUCH\n"},
  };
  for (const auto& c : cases) {
    std::string error;
    const auto change = ParseTimingChange(c.Change, error);
    ASSERT_TRUE(change) << error;
    TTuningRun after;
    RunForTuning(source, machine->InstrDefs, 1000000, change, after);
    EXPECT_EQ(WhatIfText(before, after, *change), c.Text);
  }
  // The parser sees the text alone, without a program, so these must fail on form or range: no
  // value, a negative value, an unknown register, a line number of 1000, and a line that is not a
  // number.
  for (const char* wrong : {"DIVQ", "DIVQ=-1", "3:XX=1", "1000:VF01=1", "x:VF01=2"}) {
    std::string error;
    EXPECT_FALSE(ParseTimingChange(wrong, error)) << wrong;
    EXPECT_FALSE(error.empty());
  }
}

// A nonzero exit status fails the test but still returns the output, so the caller's comparison
// runs as well.
std::string Captured(const std::string& command) {
  const test::TShellResult result = test::RunShell(command);
  EXPECT_EQ(result.Status, 0) << command << "\n" << result.Err;
  return result.Out;
}

// The runner writes the same tables as the listeners give.
TEST(StallSources, TheRunnerWritesThem) {
  const std::string path = test::SourcePath("examples/stall_chain.zv");
  TTunedRun run(ReadFile(path));
  const std::string bottlenecks = test::TempFolder() + "bottlenecks.txt";
  // The "-" sends the stall table to standard output, which is captured here, while the
  // bottlenecks go to a file that is read back afterwards. Anything else printed to standard
  // output would break the exact comparison.
  const std::string csv =
      Captured(std::string(ZARVIK_CLI) + " run --stall-sources - --bottlenecks " + bottlenecks + " " + path);
  EXPECT_EQ(csv, run.Sources.Sources().Csv());
  EXPECT_EQ(ReadFile(bottlenecks), BottlenecksText(run.Loops(), *run.Machine));
}

}  // namespace
}  // namespace zarvik
