/*
 * Feeds small definition texts to the reader and checks the table it fills, then the counters kept
 * beside the definitions. A definition is a run of lines, one field each: unit, mnemonic, variant
 * set, operand count, that many operand patterns, throughput and a spare number. Nothing marks
 * where a definition starts, so a line too many or too few shifts the fields after it. Loading
 * returns 1 when the text ends between definitions and 0 otherwise, with the reason in the detail.
 */
#include "core/defs.h"

#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace zarvik {
namespace {

// Both answers of one load: the return value, 1 or 0, and the detail that says what stopped the
// reader.
struct TRead {
  int Result;
  TDefsLoadResult Detail;
};

TRead Read(TInstrDefs& defs, const std::string& text) {
  TRead read{};
  // The length is passed along, so a text with NUL bytes inside reaches the reader whole.
  read.Result = LoadInstrDefsFromText(defs, text.data(), text.size(), &read.Detail);
  return read;
}

// GoogleTest builds a new fixture object per test, so a test starts with a table of its own.
class DefinitionsReader : public ::testing::Test {
 protected:
  TInstrDefs& defs() { return *defs_; }
  std::unique_ptr<TInstrDefs> defs_ = std::make_unique<TInstrDefs>();
};

TEST(BundledDefinitions, HoldEveryBehaviourInOrder) {
  auto machine = test::MakeMachine();
  const TInstrDefs& defs = machine->InstrDefs;
  // A shorter table has to stop the test here, before the loop looks at entries that were not
  // loaded.
  ASSERT_GE(defs.Count, 91);
  // The order matters because behaviours go by index: 0 to 19 belong to the upper unit, 20 to 90
  // to the lower. Definitions may follow after these 91.
  for (int d = 0; d < 91; ++d) EXPECT_EQ(defs.Defs[d].Unit, d < 20 ? 0 : 1) << d;
  EXPECT_STREQ(defs.Defs[2].Mnemonic, "CLIPW");
  EXPECT_STREQ(defs.Defs[84].Mnemonic, "WAITP");
  EXPECT_STREQ(defs.Defs[85].Mnemonic, "WAITQ");
}

TEST_F(DefinitionsReader, ReadsFieldsWithCommentsAndUpperCasesMnemonics) {
  // Comment lines give no field, even when indented. The second definition ends with the text
  // itself instead of a line end and must still count as complete.
  const TRead read = Read(defs(),
                          "# header\n"
                          "   # indented comment\n"
                          "1\n"
                          "madd.dest\n"
                          "2\n"
                          "4\n"
                          "VFDEST\nvf\nVF\nIMM11\n"
                          "3\n"
                          "7 cycles\n"
                          "0\nnop\n0\n0\n1\n0");  // no line end at the end
  EXPECT_EQ(read.Result, 1);
  ASSERT_EQ(defs().Count, 2);
  const TInstrDef& first = defs().Defs[0];
  EXPECT_EQ(first.Unit, 1);
  EXPECT_STREQ(first.Mnemonic, "MADD.DEST");
  EXPECT_EQ(first.VariantSet, 2);
  EXPECT_EQ(first.OperandCount, 4);
  EXPECT_STREQ(first.OperandPatterns[1], "vf");  // patterns keep their case
  EXPECT_EQ(first.Throughput, 3);
  // "7 cycles" reads as 7: the number ends at the first character that is no digit.
  EXPECT_EQ(first.SpareNumber, 7);
  EXPECT_STREQ(defs().Defs[1].Mnemonic, "NOP");
  EXPECT_EQ(defs().Defs[1].OperandCount, 0);
  EXPECT_EQ(defs().Defs[1].Throughput, 1);
}

TEST_F(DefinitionsReader, EmptyLinesAreFieldsAndNumbersReadLikeAtoi) {
  // Seven lines make one whole definition: unit and mnemonic empty, variant set "A7", one operand
  // with an empty pattern, then throughput and spare number empty. An empty number reads as 0.
  const TRead read = Read(defs(), "\n\nA7\n1\n\n\n\n");
  EXPECT_EQ(read.Result, 1);
  ASSERT_EQ(defs().Count, 1);
  const TInstrDef& def = defs().Defs[0];
  EXPECT_EQ(def.Unit, 0);
  EXPECT_STREQ(def.Mnemonic, "");
  EXPECT_EQ(def.VariantSet, 0);  // "A7" reads as 0
  EXPECT_EQ(def.OperandCount, 1);
  EXPECT_STREQ(def.OperandPatterns[0], "");
  EXPECT_EQ(ReadDecimal("7 word"), 7);
  EXPECT_EQ(ReadDecimal("  -12x"), -12);
  EXPECT_EQ(ReadDecimal("4294967295"), -1);  // narrowed like the C library's atoi
}

TEST_F(DefinitionsReader, EndInsideDefinitionKeepsCompleteOnes) {
  // The second definition breaks off after its variant set. The result is 0, yet A stays in the
  // table, so a failed load does not mean an empty one.
  const TRead read = Read(defs(), "0\nA\n0\n0\n1\n0\n1\nB\n0\n");
  EXPECT_EQ(read.Result, 0);
  EXPECT_EQ(read.Detail.Problem, TDefsProblem::EndsInsideDefinition);
  ASSERT_EQ(defs().Count, 1);
  EXPECT_STREQ(defs().Defs[0].Mnemonic, "A");
}

TEST_F(DefinitionsReader, OnlyCommentsIsCompleteAndEmpty) {
  // A text without definitions is no error.
  EXPECT_EQ(Read(defs(), "# a\n# b\n").Result, 1);
  EXPECT_EQ(defs().Count, 0);
  EXPECT_EQ(Read(defs(), "").Result, 1);
}

TEST_F(DefinitionsReader, A249CharacterLineGivesTwoFieldLines) {
  // Mnemonic field of 249 characters is refused as too long; a pattern of 249
  // is too. A 249-character number line followed by its line end gives the
  // number and then an empty field.
  std::string digits(248, '0');
  digits += "5";
  // The line end left over from the long line becomes the mnemonic, and the rest moves down by
  // one: NOP is the variant set, then 0 operands, throughput 0, spare number 1. The last 0 opens a
  // second definition that never ends.
  const TRead read = Read(defs(), digits + "\nNOP\n0\n0\n1\n0\n");
  // Fields: Unit=5 (249 chars), Mnemonic="" (the line end), VariantSet=NOP->0, ...
  EXPECT_EQ(defs().Count, 1);
  EXPECT_EQ(defs().Defs[0].Unit, 5);
  EXPECT_STREQ(defs().Defs[0].Mnemonic, "");
  EXPECT_EQ(read.Result, 0);  // the shifted fields leave the last definition incomplete
}

TEST_F(DefinitionsReader, RefusesFilesBeyondTheLimits) {
  struct TCase {
    const char* Name;
    std::string Text;
    TDefsProblem Problem;
    int KeptDefs;
  };
  const std::string good = "0\nOK\n0\n0\n1\n0\n";
  std::string many;
  // One more than the table takes: the first 200 are kept.
  for (int i = 0; i < 201; ++i) many += good;
  // Several texts stop right at the bad field, so the problem must be found when that field is
  // read; otherwise the end inside a definition would be reported instead.
  const TCase cases[] = {
      {"operand count 9", good + "1\nX\n0\n9\nVI\n", TDefsProblem::BadOperandCount, 1},
      {"negative operand count", good + "1\nX\n0\n-1\n", TDefsProblem::BadOperandCount, 1},
      {"300-char mnemonic", good + "1\n" + std::string(300, 'M') + "\n0\n0\n1\n0\n",
       TDefsProblem::MnemonicTooLong, 1},
      {"16-char mnemonic", good + "1\n" + std::string(16, 'M') + "\n", TDefsProblem::MnemonicTooLong, 1},
      {"long pattern", good + "1\nX\n0\n1\n" + std::string(50, 'P') + "\n", TDefsProblem::PatternTooLong, 1},
      {"negative throughput", good + "1\nX\n0\n0\n-3\n0\n", TDefsProblem::NegativeThroughput, 1},
      {"over 200 definitions", many, TDefsProblem::TooManyDefinitions, 200},
  };
  for (const TCase& c : cases) {
    // The cases share one table. The counts hold because a load starts from an empty table instead
    // of adding to the last one.
    const TRead read = Read(defs(), c.Text);
    EXPECT_EQ(read.Result, 0) << c.Name;
    EXPECT_EQ(read.Detail.Problem, c.Problem) << c.Name;
    EXPECT_EQ(defs().Count, c.KeptDefs) << c.Name;
  }
}

TEST_F(DefinitionsReader, BinaryAndNulBytesNeverOverrun) {
  using namespace std::string_literals;
  // The suffix s keeps the bytes after the NUL; a string built from the plain literal would end at
  // "A".
  std::string text = "0\nA\0BCDEFGHIJKLMNOPQRSTUVWXYZ\n0\n0\n1\n0\n"s;
  // 37 is odd, so its multiples run through all 256 byte values, NUL and line end among them, more
  // than twice in 600 steps.
  for (int i = 0; i < 600; ++i) text += static_cast<char>(i * 37);
  Read(defs(), text);
  EXPECT_LE(defs().Count, kMaxInstrDefs);
  EXPECT_STREQ(defs().Defs[0].Mnemonic, "A");  // the text after a NUL is lost
}

TEST_F(DefinitionsReader, MissingFileLeavesTableEmpty) {
  TDefsLoadResult detail;
  EXPECT_EQ(LoadInstrDefs(defs(), "/nonexistent/instructions.txt", &detail), 0);
  EXPECT_EQ(detail.Problem, TDefsProblem::CannotOpen);
  EXPECT_EQ(defs().Count, 0);
  // Linux lets a directory be opened for reading and fails at the read, so this case differs from
  // a missing path, but it is reported alike.
  EXPECT_EQ(LoadInstrDefs(defs(), "/tmp", &detail), 0);  // a directory
  EXPECT_EQ(detail.Problem, TDefsProblem::CannotOpen);
}

TEST(CleanLine, TrimsBlanksAndTurnsControlCharactersIntoBlanks) {
  // The inner tab turns into a blank and stays; blanks, tabs and line ends on either side go.
  char a[] = "\t  ab\tc \r\n";
  EXPECT_STREQ(CleanLine(a), "ab c");
  char b[] = "   ";
  EXPECT_STREQ(CleanLine(b), "");
  char c[] = "";
  EXPECT_STREQ(CleanLine(c), "");
}

TEST(IssueCounters, TickClearAndRunningList) {
  auto defs = std::make_unique<TInstrDefs>();
  Read(*defs, "0\nA\n2\n0\n3\n0\n0\nB\n0\n0\n1\n0\n");
  // A counter belongs to a definition and a variant: here variant 6 of A starts at 3 and variant 0
  // of B at 1.
  defs->SetIssueCounter(0, 6, 3);
  defs->SetIssueCounter(1, 0, 1);
  defs->TickIssueCounters();
  EXPECT_EQ(defs->IssueCounter(0, 6), 2);
  EXPECT_EQ(defs->IssueCounter(1, 0), 0);
  defs->TickIssueCounters();
  defs->TickIssueCounters();
  // The fourth tick on a counter of 3: it goes 2, 1, 0 and must not fall below.
  defs->TickIssueCounters();
  EXPECT_EQ(defs->IssueCounter(0, 6), 0);  // stays at 0
  EXPECT_FALSE(defs->HasRunningCounters());
  defs->SetIssueCounter(0, 1, 5);
  defs->ClearIssueCounters();
  EXPECT_EQ(defs->IssueCounter(0, 1), 0);
  // Clearing must also end the countdown: a tick afterwards finds nothing to lower, where a
  // leftover would show as something other than 0.
  defs->TickIssueCounters();
  EXPECT_EQ(defs->IssueCounter(0, 1), 0);
}

}  // namespace
}  // namespace zarvik
