// Operand texts that do not fit their kind load as register 0, 0 or 0.0 and
// are warned about; so are whole-program findings. A warning never changes
// what loads.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "asm/assembler.h"
#include "test_support.h"

namespace zarvik {
namespace {

// Loads short sources from memory and compares the problems reported with the expected line,
// column and cause. The first helper checks the loader's return value without stopping the test,
// so the detail is still returned and can be examined; the second turns a problem list into text
// for failure messages. Tests with several sources pass them through one machine in turn, each
// load replacing the store of the last. Some tests look at the stored operands instead of the
// warnings, and the last one calls the loader with options to go on after an error.
TLoadDetail Load(TMachine& machine, const std::string& source, int expected = 1) {
  TLoadDetail detail;
  char message[kMessageSize] = {};
  EXPECT_EQ(LoadSourceFromText(machine, source.data(), source.size(), message, &detail), expected)
      << source << "\n"
      << message;
  return detail;
}

// Gives one line per problem, such as "1:6: warning: ..." with line and column first, and an empty
// text for an empty list.
std::string Describe(const TProblems& problems) {
  std::string text;
  for (const TProblem& p : problems) {
    text += std::to_string(p.Line) + ":" + std::to_string(p.Column) + ": " + SeverityName(p.Severity) + ": " +
            p.Cause + "\n";
  }
  return text;
}

TEST(LoadWarnings, TextThatDoesNotFitLoadsAsZeroAndIsWarnedAt) {
  struct TCase {
    std::string Source;  // the first line is checked; "NOP[E] NOP" follows
    int Column;          // of the one warning expected on line 1
    const char* Cause;   // a part of its cause
  };
  // Columns count from 1 in the source line: after "ADDV " the first operand is at 6. A missing
  // operand is reported one past the end, so the 21 characters of "NOP INTADD VI01, VI02" give 22.
  // The two longest register numbers are 2^32 + 1 and 2^32 + 2, which would pass for registers 1
  // and 2 if cut to 32 bits. Operand text is quoted in upper case, whatever the source has.
  const TCase cases[] = {
      {"ADDV VF4294967297, VF02, VF03 NOP", 6, "\"VF4294967297\" is beyond the VF registers"},
      {"NOP INTADD VI4294967298, VI01, VI01", 12,
       "is beyond the VI registers (VI00 to VI15): it reads as VI00"},
      {"NOP INTADDW VI01, VI02, 99999999999", 25, "beyond the 32-bit range: it reads as the nearest end, -1"},
      {"NOP CLWRITE 99999999999", 13, "beyond the 32-bit range"},
      {"NOP BRA 4294967297", 9, "beyond the 32-bit range"},
      {"NOP CLWRITE 0x100000000", 13, "beyond the 32-bit range"},
      {"ADDV VF01, VF02, VI03 NOP", 18, "\"VI03\" is no VF register: it reads as VF00"},
      {"ADDV VF99, VF02, VF03 NOP", 6, "\"VF99\" is beyond the VF registers"},
      {"NOP BRGTZ VI01, nolabel", 17, "\"NOLABEL\" is no label and no number: it reads as 0"},
      {"ADDV.xy VF01xyz, VF02, VF03 NOP", 9, "field letters \"XYZ\" do not match the mask \"XY\""},
      {"ADDVx VF01, VF02, VF03y NOP", 19, "do not match the broadcast lane X"},
      {"NOP SETI abc", 10, "\"ABC\" is no number: it reads as 0.0"},
      {"ADDVi VF01, VF02, Q NOP", 19, "this form takes I here, found \"Q\""},
      {"NOP INTADD VI01, VI02", 22, "no VI register given: it reads as VI00"},
  };
  auto machine = test::MakeMachine();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Source);
    // The added line carries the end marker; without it the loader would add its own warning and
    // the count of one would fail.
    const TLoadDetail detail = Load(*machine, c.Source + "\nNOP[E] NOP\n");
    ASSERT_EQ(detail.Problems.size(), 1u) << Describe(detail.Problems);
    const TProblem& problem = detail.Problems[0];
    EXPECT_EQ(problem.Severity, TSeverity::Warning);
    EXPECT_EQ(problem.Kind, TProblemKind::Operand);
    EXPECT_EQ(problem.Line, 1);
    EXPECT_EQ(problem.Column, c.Column);
    // A substring search, so an entry needs to hold only the part of the cause that matters to it.
    EXPECT_NE(problem.Cause.find(c.Cause), std::string::npos) << problem.Cause;
  }
}

TEST(LoadWarnings, OutOfRangeTextReadsAsTheNearestEndOrRegisterZero) {
  auto machine = test::MakeMachine();
  Load(*machine,
       "ADDV VF4294967297, VF02, VF03 INTADD VI4294967298, VI01, VI01\n"
       "NOP INTADDW VI01, VI02, 99999999999\n"
       "NOP INTADDW VI01, VI02, -99999999999\n"
       "NOP CLWRITE 0x100000000\n"
       "NOP CLWRITE 0x0000000FF\n"
       "NOP[E] NOP\n");
  const TProgramLine* lines = machine->Lines;
  // 4294967297 is 2^32 + 1; cut to 32 bits it would have named register 1.
  EXPECT_EQ(lines[0].Operands[kUnitUpper][0].Reg, 0);
  EXPECT_EQ(lines[0].Operands[kUnitUpper][1].Reg, 2);
  EXPECT_EQ(lines[0].Operands[kUnitLower][0].Reg, 0);
  // The accepted range runs from the signed minimum to the unsigned maximum. 99999999999 stops at
  // 4294967295, whose 32 bits read as -1 in a signed field, while the negative number on the next
  // line stops at -2147483648.
  EXPECT_EQ(lines[1].Operands[kUnitLower][2].BigImm, -1);  // 4294967295
  EXPECT_EQ(lines[2].Operands[kUnitLower][2].BigImm, INT32_MIN);
  // 0x100000000 is one past the top. Dropping the high bits would have given 0, not the nearest
  // end.
  EXPECT_EQ(lines[3].Operands[kUnitLower][0].BigImm, -1);  // 0xFFFFFFFF
  // Nine hex digits, but the value is 255: the size of the number decides, not the count of
  // digits.
  EXPECT_EQ(lines[4].Operands[kUnitLower][0].BigImm, 0xFF);
}

TEST(LoadWarnings, FormsTakeTheirOwnOperandsWithoutAWord) {
  auto machine = test::MakeMachine();
  // A label with an offset counts as a use of that label, so loop brings no unused warning. The
  // NOP line after the branch keeps its delay slot free of branches, and the last line supplies
  // the end marker.
  const TLoadDetail detail = Load(*machine,
                                  "ADDVA ACC, VF01, VF02 NOP\n"
                                  "ADDVi VF01, VF02, I NOP\n"
                                  "ADDVq VF01, VF02, Q NOP\n"
                                  "ADDVAx ACC, VF01, VF02x NOP\n"
                                  "loop:\n"
                                  "NOP BRA loop-1\n"
                                  "NOP NOP\n"
                                  "NOP[E] NOP\n");
  EXPECT_TRUE(detail.Problems.empty()) << Describe(detail.Problems);
}

TEST(LoadWarnings, WholeProgramFindings) {
  struct TCase {
    const char* Name;
    std::string Source;
    std::vector<std::string> Expected;  // "LINE:COLUMN: part of the cause"
  };
  const TCase cases[] = {
      {"no end marker", "NOP NOP\n  NOP NOP\n", {"2:3: no line carries the end marker"}},
      {"unused label",
       "start:\nNOP NOP\n unused:\nNOP[E] NOP\n",
       {"1:1: label \"start\" is never used", "3:2: label \"unused\" is never used"}},
      {"label twice",
       "here:\nNOP BRA here\nNOP NOP\nhere:\nNOP[E] NOP\n",
       {"4:1: label \"here\" is defined twice: every reference goes to the first one, on line 1"}},
      {"code after the end",
       "NOP BRA 3\nNOP NOP\nNOP[E] NOP\nNOP[E] NOP\nNOP NOP\n",
       {"5:1: this line after the end marker is never reached"}},
      {"two lines after the end",
       "NOP NOP\nNOP[E] NOP\nNOP NOP\nNOP NOP\n",
       {"3:1: these 2 lines after the end marker are never reached"}},
      {"reached through a jump register", "NOP JMPR VI01\nNOP NOP\nNOP[E] NOP\nNOP NOP\n", {}},
      {"branch in a delay slot",
       "top:\nNOP BRA top\nNOP   BRA top\nNOP[E] NOP\n",
       {"3:7: a branch in the delay slot of the branch on line 2"}},
  };
  auto machine = test::MakeMachine();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TLoadDetail detail = Load(*machine, c.Source);
    std::vector<std::string> found;
    for (const TProblem& p : detail.Problems) {
      EXPECT_EQ(p.Severity, TSeverity::Warning);
      found.push_back(std::to_string(p.Line) + ":" + std::to_string(p.Column) + ": " + p.Cause);
    }
    // Checked with ASSERT first, because the loop uses one index for both lists.
    ASSERT_EQ(found.size(), c.Expected.size()) << Describe(detail.Problems);
    for (std::size_t i = 0; i < found.size(); ++i) {
      // Matches from the start of the text, so position and opening words must agree while the
      // rest of the cause is free.
      EXPECT_EQ(found[i].rfind(c.Expected[i], 0), 0u) << found[i];
    }
  }
}

// The bundled examples are clean, and a warning changes nothing: the store
// of a source with warnings is the store the same text loads to anyway.
TEST(LoadWarnings, TheExamplesLoadWithoutWarnings) {
  auto machine = test::MakeMachine();
  for (const auto& entry : std::filesystem::directory_iterator(test::SourcePath("examples"))) {
    if (entry.path().extension() != ".zv") continue;
    SCOPED_TRACE(entry.path().string());
    // Read as raw bytes, then loaded through the same in-memory path as the other sources here.
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    const TLoadDetail detail = Load(*machine, text);
    EXPECT_TRUE(detail.Problems.empty()) << Describe(detail.Problems);
  }
}

TEST(LoadWarnings, AKeptGoingLoadReportsEveryErrorAndLoadsNothing) {
  auto machine = test::MakeMachine();
  const std::string source = "BOGUS NOP\nNOP NOP\nNOP WRONG\nmissing\n";
  TLoadDetail detail;
  char message[kMessageSize] = {};
  TLoadOptions options;
  // Without this the load ends at its first error, as the refusal message for a single line shows.
  options.KeepGoing = true;
  options.Index = true;
  EXPECT_EQ(LoadSourceWith(*machine, nullptr, source.data(), source.size(), message, detail, options), 0);
  // The message still holds the first error alone; the later ones are found in the problem list.
  EXPECT_STREQ(message, "Sintax error in line 1\n\"BOGUS NOP\"");
  ASSERT_EQ(detail.Problems.size(), 3u) << Describe(detail.Problems);
  EXPECT_EQ(detail.Problems[1].Line, 3);
  EXPECT_EQ(detail.Problems[1].Column, 5);
  EXPECT_EQ(detail.Problems[2].Line, 4);
  // The good second line is not kept either.
  EXPECT_EQ(machine->LineCount, 0);
  // The index is filled even though the load was refused.
  EXPECT_FALSE(detail.Index.Tokens.empty());
}

}  // namespace
}  // namespace zarvik
