// The scheduler: known answers on small programs, and never a different
// final state on the bundled examples and on random straight-line programs.
#include "tuning/scheduler.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "test_support.h"

namespace zarvik {
namespace {

// The machine is built on the first call and kept for the whole test process, so the returned
// reference stays valid and the tests share one set of definitions. Code that changed these
// definitions would affect the tests that run later.
const TInstrDefs& BundledDefs() {
  static const std::unique_ptr<TMachine> machine = test::MakeMachine();
  return machine->InstrDefs;
}

// One row of the table. The source and the expected text are compared character for character, so
// the column spacing and comments inside the strings count too.
struct TScheduleCase {
  const char* Name;
  const char* Source;
  const char* Scheduled;  // the expected result ("": left as it was)
  // Cycle counts of the source and of the scheduled text. In the first case five lines come before
  // the end line and two dependent lines wait three cycles each, 5 + 6 = 11; two independent lines
  // moved into the first wait leave 5 + 1 + 3 = 9. In the loop case four rounds take nine cycles
  // after one opening line, 1 + 36 = 37; scheduled, a round takes seven and the three repeated
  // rounds wait one more for VF01, 1 + 28 + 3 = 32.
  uint64_t Before, After;
};

// Each result keeps the order its dependency asks for: the Q reader after
// the divide, the second divide after the first, the load after the store
// and its reader after it, the clip test between its two judgements, the
// delay slot after its branch, the label and the branch in their places.
const TScheduleCase kCases[] = {
    {"a chain of three dependent lines, independent work after it",
     "  ADDV VF01, VF00, VF00   NOP\n"
     "  ADDV VF02, VF01, VF01   NOP\n"
     "  MULV VF03, VF02, VF02   NOP\n"
     "  ADDV VF04, VF00, VF00   INTADDW VI01, VI00, 3\n"
     "  ADDV VF05, VF00, VF00   NOP\n"
     "  NOP[E]                  NOP\n",
     "  ADDV VF01, VF00, VF00   NOP\n"
     "  ADDV VF04, VF00, VF00   INTADDW VI01, VI00, 3\n"
     "  ADDV VF05, VF00, VF00   NOP\n"
     "  ADDV VF02, VF01, VF01   NOP\n"
     "  MULV VF03, VF02, VF02   NOP\n"
     "  NOP[E]                  NOP\n",
     11, 9},
    {"a Q wait",
     "  NOP                     DIVQ Q, VF00w, VF00w\n"
     "  MULVq VF01, VF00, Q     NOP\n"
     "  ADDV VF02, VF00, VF00   NOP\n"
     "  ADDV VF03, VF00, VF00   NOP\n"
     "  NOP[E]                  NOP\n",
     "  NOP                     DIVQ Q, VF00w, VF00w\n"
     "  ADDV VF02, VF00, VF00   NOP\n"
     "  ADDV VF03, VF00, VF00   NOP\n"
     "  MULVq VF01, VF00, Q     NOP\n"
     "  NOP[E]                  NOP\n",
     10, 8},
    {"an issue-counter stall",
     "  NOP                     DIVQ Q, VF00w, VF00w\n"
     "  NOP                     DIVQ Q, VF00w, VF00w\n"
     "  ADDV VF02, VF00, VF00   INTADDW VI01, VI00, 1\n"
     "  ADDV VF03, VF00, VF00   INTADDW VI02, VI00, 2\n"
     "  NOP[E]                  NOP\n",
     "  NOP                     DIVQ Q, VF00w, VF00w\n"
     "  ADDV VF02, VF00, VF00   INTADDW VI01, VI00, 1\n"
     "  ADDV VF03, VF00, VF00   INTADDW VI02, VI00, 2\n"
     "  NOP                     DIVQ Q, VF00w, VF00w\n"
     "  NOP[E]                  NOP\n",
     10, 8},
    {"a loop whose chain crosses the back edge",
     "        NOP                    INTADDW VI01, VI00, 4\n"
     "again:\n"
     "        ADDV VF02, VF01, VF00  INTSUBW VI01, VI01, 1\n"
     "        ADDV VF01, VF02, VF00  NOP\n"
     "        ADDV VF05, VF00, VF00  NOP\n"
     "        ADDV VF06, VF00, VF00  NOP\n"
     "        NOP                    BRGTZ VI01, again\n"
     "        NOP                    NOP\n"
     "        NOP[E]                 NOP\n",
     "        NOP                    INTADDW VI01, VI00, 4\n"
     "again:\n"
     "        ADDV VF02, VF01, VF00  INTSUBW VI01, VI01, 1\n"
     "        ADDV VF05, VF00, VF00  NOP\n"
     "        ADDV VF06, VF00, VF00  NOP\n"
     "        ADDV VF01, VF02, VF00  NOP\n"
     "        NOP                    BRGTZ VI01, again\n"
     "        NOP                    NOP\n"
     "        NOP[E]                 NOP\n",
     37, 32},
    {"a memory dependency that must stay",
     "  ADDVw VF01, VF00, VF00w NOP\n"
     "  NOP                     STOREVO VF01, 3(VI00)\n"
     "  NOP                     LOADVO VF02, 3(VI00)\n"
     "  ADDV VF03, VF02, VF02   NOP\n"
     "  ADDV VF04, VF00, VF00   NOP\n"
     "  ADDV VF05, VF00, VF00   NOP\n"
     "  NOP[E]                  NOP\n",
     "  ADDVw VF01, VF00, VF00w NOP\n"
     "  ADDV VF04, VF00, VF00   NOP\n"
     "  ADDV VF05, VF00, VF00   NOP\n"
     "  NOP                     STOREVO VF01, 3(VI00)\n"
     "  NOP                     LOADVO VF02, 3(VI00)\n"
     "  ADDV VF03, VF02, VF02   NOP\n"
     "  NOP[E]                  NOP\n",
     12, 10},
    {"a flag dependency",
     "  ADDVw VF01, VF00, VF00w NOP\n"
     "  CLIPw VF01xyz, VF00w    NOP\n"
     "  NOP                     CLTANY VI01, 0x3F\n"
     "  ADDV VF03, VF00, VF00   NOP\n"
     "  CLIPw VF00xyz, VF00w    NOP\n"
     "  ADDV VF04, VF00, VF00   NOP\n"
     "  NOP[E]                  NOP\n",
     "  ADDVw VF01, VF00, VF00w NOP\n"
     "  ADDV VF03, VF00, VF00   NOP\n"
     "  ADDV VF04, VF00, VF00   NOP\n"
     "  CLIPw VF01xyz, VF00w    NOP\n"
     "  NOP                     CLTANY VI01, 0x3F\n"
     "  CLIPw VF00xyz, VF00w    NOP\n"
     "  NOP[E]                  NOP\n",
     9, 7},
    {"a delay-slot line that waits stays in its slot",
     "        ADDVw VF01, VF00, VF00w INTADDW VI01, VI00, 2\n"
     "again:\n"
     "        ADDV VF02, VF01, VF01   INTSUBW VI01, VI01, 1\n"
     "        ADDV VF05, VF00, VF00   BRGTZ VI01, again\n"
     "        ADDV VF03, VF02, VF02   NOP        ; delay slot: waits for VF02\n"
     "        ADDV VF04, VF00, VF00   NOP\n"
     "        NOP[E]                  NOP\n",
     "", 0, 0},
};

// Runs the table with the default options. The proof must succeed for these programs, also for the
// one that cannot be improved, so an empty Problem is expected before the two kinds of row part.
TEST(Scheduler, KnownAnswers) {
  for (const TScheduleCase& c : kCases) {
    SCOPED_TRACE(c.Name);
    const TScheduleResult result = ScheduleSource(c.Source, BundledDefs());
    EXPECT_EQ(result.Problem, "");
    // A row without an expected text must come back untouched. Its cycle counts are placeholders,
    // so the loop moves on before they are compared.
    if (c.Scheduled[0] == '\0') {
      EXPECT_FALSE(result.Changed);
      EXPECT_EQ(result.Source, c.Source);
      continue;
    }
    EXPECT_TRUE(result.Changed);
    EXPECT_EQ(result.Source, c.Scheduled);
    EXPECT_EQ(result.CyclesBefore, c.Before);
    EXPECT_EQ(result.CyclesAfter, c.After);
  }
}

// What the proof refuses: a program that does not end, or stops with an
// error, is left as it was with the reason.
TEST(Scheduler, LeavesAProgramItCannotProveWithTheReason) {
  const struct {
    const char* Source;
    // A fragment of the reason, searched for inside the full Problem text. Its spelling has to
    // match what the parser and the scheduler write.
    const char* Problem;
  } cases[] = {
      {"again:\n  NOP  BRA again\n  NOP  NOP\n  NOP[E]  NOP\n", "does not reach its end"},
      {"  NOP  STOREVO VF00, 2000(VI00)\n  NOP[E]  NOP\n", "stops with an error"},
      {"  ADDV VF01, VF00  NOP\n", "Sintax error"},
  };
  for (const auto& c : cases) {
    TScheduleOptions options;
    // Bounds the run of the first program, which branches to itself without end. The limit turns
    // the endless loop into a refusal that the test can check.
    options.MaxSteps = 1000;
    const TScheduleResult result = ScheduleSource(c.Source, BundledDefs(), options);
    EXPECT_FALSE(result.Changed) << c.Source;
    // A refusal hands the caller's text back unchanged, so a caller may use Source without looking
    // at Problem first.
    EXPECT_EQ(result.Source, c.Source);
    EXPECT_NE(result.Problem.find(c.Problem), std::string::npos) << result.Problem;
  }
}

// Reads the file through its stream buffer in one go. A file that cannot be opened gives an empty
// string and no error here.
std::string ReadFile(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Runs the original and the result on their own and compares them: the
// scheduler's own proof is not taken on trust.
void ExpectSameFinalState(const std::string& original, const TScheduleResult& result,
                          const TScheduleOptions& options) {
  // Two separate machines, so that nothing left by the first run can reach the second. They live
  // on the heap and share the bundled definitions.
  auto before = std::make_unique<TMachine>();
  auto after = std::make_unique<TMachine>();
  TRunState first, second;
  std::string message;
  // A fatal assertion in a helper ends just the helper. The calling test goes on with its next
  // program.
  ASSERT_TRUE(RunSource(original, BundledDefs(), options, *before, first, message)) << message;
  ASSERT_TRUE(RunSource(result.Source, BundledDefs(), options, *after, second, message)) << message;
  // Both runs must stop in the same way, by error or by end, before equal registers and memory
  // mean anything.
  EXPECT_EQ(first.Error, second.Error);
  EXPECT_EQ(first.Ended, second.Ended);
  // The comparison answers with a description of the difference, and an empty one stands for equal
  // states.
  EXPECT_EQ(CompareFinalStates(*before, *after), "");
  // A changed program has to be strictly faster. A reordering that saves no cycle would fail here,
  // even with the same final state.
  if (result.Changed) {
    EXPECT_LT(second.Cycles, first.Cycles);
  }
}

TEST(Scheduler, NeverChangesTheFinalStateOfAnExample) {
  for (const auto& entry : std::filesystem::directory_iterator(test::SourcePath("examples"))) {
    // Skips files that are not programs, and the one long benchmark by its name.
    if (entry.path().extension() != ".zv" || entry.path().filename() == "bench_vector_loop_long.zv") continue;
    SCOPED_TRACE(entry.path().string());
    const std::string source = ReadFile(entry.path().string());
    const TScheduleResult result = ScheduleSource(source, BundledDefs());
    // The bundled examples must all pass the scheduler's proof. A refusal is a failure here,
    // unlike in the random test, where some are expected.
    EXPECT_EQ(result.Problem, "");
    ExpectSameFinalState(source, result, {});
  }
}

// Random straight-line programs over registers, ACC, I, Q, P, flags and a
// few memory words, every line taken from a menu of instruction forms.
class TProgramGenerator {
 public:
  // The seed fixes the sequence of picks. The state moves on with each pick, so repeated calls of
  // Program give different programs from one generator.
  explicit TProgramGenerator(uint32_t seed) : random_(seed) {}

  // Builds six lines that fill VF01 to VF06, a line that sets I, a body of 4 to 24 random lines
  // and the end marker. The body has no labels or branches, so control runs straight through it.
  std::string Program() {
    std::string text;
    // Nonzero, finite values to start from.
    for (int r = 1; r <= 6; ++r) text += "  ADDVw VF0" + std::to_string(r) + ", VF00, VF00w  NOP\n";
    text += "  NOP  SETI 0.5\n";
    const int lines = Pick(4, 24);
    // The order in which the two operands call Upper and Lower is left to the compiler, so the
    // same seed may give other programs elsewhere. The checks must therefore hold for whatever is
    // generated.
    for (int k = 0; k < lines; ++k) text += "  " + Upper() + "  " + Lower() + "\n";
    text += "  NOP[E]  NOP\n";
    return text;
  }

 private:
  // Both bounds are included: Pick(0, 9) has ten outcomes.
  int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  // Six registers for up to 24 lines make reads and writes collide often, which is what gives the
  // scheduler dependencies to respect. VF00 is not picked, so it appears as a source alone.
  std::string VF() { return "VF0" + std::to_string(Pick(1, 6)); }
  // Leaves out VI00, because the memory forms in Lower use it as their base and their addresses
  // must stay within the few chosen words.
  std::string VI() { return "VI0" + std::to_string(Pick(1, 5)); }
  std::string Upper() {
    // Nine forms and the default are equally likely, so one upper half in ten is a NOP. A new case
    // needs a higher upper bound here, or the default is no longer reached.
    switch (Pick(0, 9)) {
      case 0: return "ADDV " + VF() + ", " + VF() + ", " + VF();
      case 1: return "SUBV " + VF() + ", " + VF() + ", " + VF();
      case 2: return "MINV " + VF() + ", " + VF() + ", " + VF();
      case 3: return "MAXV " + VF() + ", " + VF() + ", " + VF();
      case 4: return "ADDVi " + VF() + ", " + VF() + ", I";
      case 5: return "MULVq " + VF() + ", " + VF() + ", Q";
      case 6: return "MULVA ACC, " + VF() + ", VF00";
      // Writes ACC, which the MADDV form below reads, so the pair tests a dependency that no VF
      // register shows.
      case 7: return "MADDV " + VF() + ", " + VF() + ", VF00";
      case 8: return "CLIPw " + VF() + "xyz, VF00w";
      default: return "NOP";
    }
  }
  std::string Lower() {
    // Thirteen forms and the default share fourteen outcomes. As in Upper, the bound and the case
    // numbers have to change together.
    switch (Pick(0, 13)) {
      case 0: return "INTADDW " + VI() + ", " + VI() + ", " + std::to_string(Pick(1, 9));
      case 1: return "INTADD " + VI() + ", " + VI() + ", " + VI();
      case 2: return "DIVQ Q, " + VF() + "x, VF00w";
      case 3: return "SQRTP P, VF00w";
      case 4: return "WAITQ";
      case 5: return "WAITP";
      case 6: return "PTOV.x " + VF() + ", P";
      // Stores and loads pick from the same four offsets, 0 to 3, so they often meet at one
      // address and their order matters. The STOREI form also writes at offset 0.
      case 7: return "STOREVO " + VF() + ", " + std::to_string(Pick(0, 3)) + "(VI00)";
      case 8: return "LOADVO " + VF() + ", " + std::to_string(Pick(0, 3)) + "(VI00)";
      case 9: return "CLTANY " + VI() + ", 0x3F";
      case 10: return "STOREI " + VI() + ", (VI00)";
      case 11: return "MOVV " + VF() + ", " + VF();
      case 12: return "SETI " + std::to_string(Pick(1, 4)) + ".0";
      default: return "NOP";
    }
  }
  std::mt19937 random_;
};

TEST(Scheduler, NeverChangesTheFinalStateOfARandomProgram) {
  // A fixed seed, so that a failure can be repeated with the same build. The trace below prints
  // the whole program for that purpose.
  TProgramGenerator generator(20261218);
  int improved = 0, refused = 0;
  uint64_t saved = 0;
  constexpr int kPrograms = 1000;
  for (int n = 0; n < kPrograms; ++n) {
    const std::string source = generator.Program();
    SCOPED_TRACE(source);
    const TScheduleResult result = ScheduleSource(source, BundledDefs());
    // A failed proof would be a dependency the scheduler missed.
    EXPECT_EQ(result.Problem.find("proof failed"), std::string::npos) << result.Problem;
    // A refused program came back unchanged and has no run to the end to compare. It is counted,
    // and the limit after the loop keeps refusals under one in five.
    if (!result.Problem.empty()) {
      ++refused;
      continue;
    }
    ExpectSameFinalState(source, result, {});
    if (result.Changed) {
      ++improved;
      // The subtraction is unsigned, so it makes sense just for a changed program, whose count
      // went down.
      saved += result.CyclesBefore - result.CyclesAfter;
    }
  }
  // A few programs stop with an error (a division by zero); most run.
  EXPECT_LT(refused, kPrograms / 5);
  // Reports two means over different totals. With 400 programs improved and 1000 cycles saved, the
  // first would read 1.00 and the second 2.50. The last argument avoids a division by zero when
  // nothing was improved.
  std::printf(
      "random programs: %d, improved %d (%.1f%%), mean cycles saved %.2f (over the improved %.2f), "
      "refused %d\n",
      kPrograms, improved, 100.0 * improved / kPrograms, static_cast<double>(saved) / kPrograms,
      improved > 0 ? static_cast<double>(saved) / improved : 0.0, refused);
}

}  // namespace
}  // namespace zarvik
