/*
 * Feeds short source texts to the loader and compares the stored lines, labels, operands and
 * messages with values worked out by hand. Most tests go through Load, which collects the result,
 * the message and the detail of one call; SyntaxError builds the expected message and
 * ExpectEmptyStore checks that a failed load left nothing behind. Several tests load repeatedly
 * into one machine, so they also depend on each load replacing the one before. Lines and operands
 * are indexed by half, 0 for the upper instruction and 1 for the lower. The mnemonic lookup is
 * tested apart from the loader, on a small definition table of its own.
 */
#include "asm/assembler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/behaviour_table.h"
#include "test_support.h"

namespace zarvik {
namespace {

struct TLoaded {
  int Result = 0;
  std::string Message;
  TLoadDetail Detail;
};

// The buffer starts zeroed, so Message is empty when the loader writes none. Source goes in by
// pointer and size, which lets NUL bytes inside the text reach the loader.
TLoaded Load(TMachine& machine, const std::string& source) {
  TLoaded loaded;
  char message[kMessageSize] = {};
  loaded.Result = LoadSourceFromText(machine, source.data(), source.size(), message, &loaded.Detail);
  loaded.Message = message;
  return loaded;
}

// Messages are compared exactly, spelling and quotes included. The line number counts the pieces
// of an overlong line separately, so it can be higher than the line in the file.
std::string SyntaxError(int line, const std::string& text) {
  return "Sintax error in line " + std::to_string(line) + "\n\"" + text + "\"";
}

std::string Repeat(const std::string& text, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += text;
  return out;
}

// The counts alone could be zero over stale data, so the first line, one of its lower operands and
// the first label are looked at too. No label is -1, because 0 is a valid label index.
void ExpectEmptyStore(const TMachine& machine) {
  EXPECT_EQ(machine.LineCount, 0);
  EXPECT_EQ(machine.LabelCount, 0);
  EXPECT_EQ(machine.Lines[0].DefIndex[0], 0);
  EXPECT_EQ(machine.Lines[0].LabelIndex, -1);
  EXPECT_STREQ(machine.Lines[0].DestMask[0], "");
  EXPECT_EQ(machine.Lines[0].Operands[1][0].Kind, 0);
  EXPECT_STREQ(machine.Labels[0].Name, "");
}

TEST(SourceLoader, SyntaxErrorNamesPhysicalLineAndPreparedText) {
  auto machine = test::MakeMachine();
  const TLoaded loaded = Load(*machine,
                              "; heading\n"
                              "\n"
                              "   \t ; blanks and a comment\n"
                              "start:\n"
                              "NOP NOP\n"
                              "\t BOGUS   VF01 ; trailing comment\r\n"
                              "NOP NOP\n");
  EXPECT_EQ(loaded.Result, 0);
  EXPECT_EQ(loaded.Message, SyntaxError(6, "BOGUS   VF01"));
  EXPECT_EQ(loaded.Detail.Failure, TLoadFailure::SyntaxError);
  EXPECT_EQ(loaded.Detail.Line, 6);
  ExpectEmptyStore(*machine);  // the line stored before the error is gone too
}

TEST(SourceLoader, LongPhysicalLinesAreReadInPieces) {
  auto machine = test::MakeMachine();
  // A comment goes on over every piece of its line.
  TLoaded loaded =
      Load(*machine, ";" + std::string(299, 'a') + "\nNOP NOP ;" + std::string(600, 'b') + "\nNOP[E] NOP\n");
  EXPECT_EQ(loaded.Result, 1) << loaded.Message;
  // Had the second piece of either comment been read as source, the run of letters would have been
  // a syntax error.
  EXPECT_EQ(machine->LineCount, 2);
  // A valid line padded to 300 characters: the blank rest is an empty line,
  // counted in the message; the diagnostic names the file's line.
  loaded = Load(*machine, "NOP NOP" + std::string(293, ' ') + "\nBAD\n");
  // A piece holds up to 249 characters, so the 300 characters make two pieces, of 249 and 51. BAD
  // is then the third line by the message's count and the second in the file.
  EXPECT_EQ(loaded.Message, SyntaxError(3, "BAD"));
  ASSERT_FALSE(loaded.Detail.Problems.empty());
  EXPECT_EQ(loaded.Detail.Problems[0].Line, 2);
  // The rest of a long instruction line is a line of its own: its error names
  // the file's line, the column where it was cut, and says so.
  loaded = Load(*machine, "NOP NOP" + std::string(300, ' ') + "BAD\n");
  EXPECT_EQ(loaded.Message, SyntaxError(2, "BAD"));
  ASSERT_EQ(loaded.Detail.Problems.size(), 1u);
  const TProblem& problem = loaded.Detail.Problems[0];
  EXPECT_EQ(problem.Line, 1);
  // BAD follows 7 + 300 = 307 characters, so it starts at column 308 counted from 1. Within its
  // own piece, which begins at column 250, it would be at 59.
  EXPECT_EQ(problem.Column, 308);
  EXPECT_NE(problem.Cause.find("longer than 249 characters and was cut at column 250"), std::string::npos)
      << problem.Cause;
}

TEST(SourceLoader, EmptySourcesLoad) {
  auto machine = test::MakeMachine();
  for (const std::string source : {"", "; only\n\n  ; comments\n", "\n\n\n"}) {
    EXPECT_EQ(Load(*machine, source).Result, 1);
    EXPECT_EQ(machine->LineCount, 0);
  }
}

// A label stores the index of the next instruction line, counted from 0 over instructions only.
// Comments, blank lines and other labels do not move it.
TEST(SourceLoader, LabelsNumberTheFollowingInstructionLine) {
  auto machine = test::MakeMachine();
  const TLoaded loaded = Load(*machine,
                              "first:\n"
                              "NOP NOP\n"
                              "second:\n"
                              "; between\n"
                              "third:\n"
                              "NOP NOP\n"
                              "  Mixed Case :  \n"
                              "NOP NOP\n"
                              "end:\n");
  ASSERT_EQ(loaded.Result, 1) << loaded.Message;
  EXPECT_EQ(machine->LineCount, 3);
  ASSERT_EQ(machine->LabelCount, 5);
  const struct {
    const char* Name;
    int Line;
  } labels[] = {{"first", 0}, {"second", 1}, {"third", 1}, {"Mixed Case ", 2}, {"end", 3}};
  // "Mixed Case " keeps the blank before its colon and its letter case; only the blanks in front
  // of the name are dropped.
  for (int i = 0; i < 5; ++i) {
    EXPECT_STREQ(machine->Labels[i].Name, labels[i].Name);
    EXPECT_EQ(machine->Labels[i].Line, labels[i].Line);
  }
  EXPECT_EQ(machine->Lines[0].LabelIndex, 0);
  EXPECT_EQ(machine->Lines[1].LabelIndex, 2);  // the second of two labels
  EXPECT_EQ(machine->Lines[2].LabelIndex, 3);
  // This slot is one past the last stored line: LineCount is 3, yet the label at the end is still
  // recorded here.
  EXPECT_EQ(machine->Lines[3].LabelIndex, 4);  // after the last instruction
  EXPECT_EQ(machine->Lines[4].LabelIndex, -1);
}

TEST(SourceLoader, DuplicateLabelsResolveToTheFirst) {
  auto machine = test::MakeMachine();
  const TLoaded loaded = Load(*machine,
                              "NOP BRA loop\n"  // names a label written later
                              "loop:\n"
                              "NOP NOP\n"
                              "loop:\n"
                              "NOP BRA loop+1\n");
  ASSERT_EQ(loaded.Result, 1) << loaded.Message;
  EXPECT_EQ(machine->LabelCount, 2);
  EXPECT_EQ(machine->Labels[1].Line, 2);
  // The line under the second label also records index 0, the first entry of that name, and not 1.
  EXPECT_EQ(machine->Lines[2].LabelIndex, 0);
  EXPECT_EQ(machine->Lines[0].Operands[1][0].SmallImm, 1);
  EXPECT_STREQ(machine->Lines[0].Operands[1][0].LabelRef, "LOOP");
  EXPECT_EQ(machine->Lines[2].Operands[1][0].SmallImm, 2);
  EXPECT_STREQ(machine->Lines[2].Operands[1][0].LabelRef, "LOOP+1");
}

// The lone colon makes a label with an empty name, and an operand that is a plain number has an
// empty LabelRef. The two must not be matched, or the label's line would replace the -3.
TEST(SourceLoader, AnEmptyLabelNameIsNoTargetForNumbers) {
  auto machine = test::MakeMachine();
  ASSERT_TRUE(test::Assemble(*machine, "NOP NOP\n:\nNOP BRA -3\nNOP STATSET ()\n"));
  EXPECT_EQ(machine->LabelCount, 1);
  EXPECT_EQ(machine->Lines[1].LabelIndex, 0);
  EXPECT_EQ(machine->Lines[1].Operands[1][0].SmallImm, -3);
  EXPECT_STREQ(machine->Lines[1].Operands[1][0].LabelRef, "");
  EXPECT_EQ(machine->Lines[2].Operands[1][0].BigImm, 0);
}

TEST(SourceLoader, LabelSharingALineWithAnInstructionIsAnError) {
  auto machine = test::MakeMachine();
  // The colon does not end the line, so this is no label, and the text is quoted whole without its
  // leading blanks.
  EXPECT_EQ(Load(*machine, "NOP NOP\n  loop: NOP NOP\n").Message, SyntaxError(2, "loop: NOP NOP"));
}

TEST(LineSplitter, StoresBothHalves) {
  auto machine = test::MakeMachine();
  const TLoaded loaded = Load(*machine,
                              "addv.zyx vf01, vf02,vf03   intadd VI04,VI05,   VI06 trailing words\n"
                              "ADDV[e].xyz VF01, VF02, VF03 NOP\n"
                              "NOP NOP[E]\n"
                              "CLIPW VF01xyz, VF02w LOADIO.w VI01, 8(VI02)\n"
                              "MADDVAx.xy ACC, VF02, VF03x NOP\n"
                              "NOP[E] NOP\n");
  ASSERT_EQ(loaded.Result, 1) << loaded.Message;
  ASSERT_EQ(machine->LineCount, 6);
  const TProgramLine* lines = machine->Lines;
  // The first source line mixes letter case and uneven blanks and ends in two extra words. Names
  // and masks are stored in upper case, and the words after the last lower operand are ignored.
  EXPECT_EQ(lines[0].DefIndex[0], 1);
  EXPECT_STREQ(lines[0].DestMask[0], "ZYX");  // kept in the order written
  EXPECT_EQ(lines[0].Operands[0][2].Reg, 3);
  EXPECT_EQ(lines[0].DefIndex[1], 48);
  EXPECT_EQ(lines[0].Operands[1][1].Reg, 5);
  EXPECT_EQ(lines[0].Operands[1][2].Reg, 6);
  EXPECT_EQ(lines[0].Marker, 0);
  EXPECT_EQ(lines[1].Marker, 'E');
  EXPECT_STREQ(lines[1].DestMask[0], "XYZ");
  EXPECT_EQ(lines[2].Marker, 0);  // only the upper token marks a line
  EXPECT_EQ(lines[3].DefIndex[0], 2);
  // The final W of the mnemonic is reported as the variant, although the source shows no separate
  // suffix.
  EXPECT_EQ(lines[3].VariantCode[0], kVariantW);
  EXPECT_STREQ(lines[3].DestMask[1], "W");
  EXPECT_EQ(lines[3].Operands[1][1].SmallImm, 8);
  EXPECT_EQ(lines[4].DefIndex[0], 11);
  // The suffix Ax is one combined variant. The x after VF03 is a different thing and is kept as
  // that operand's mask.
  EXPECT_EQ(lines[4].VariantCode[0], kVariantAX);
  EXPECT_EQ(lines[4].Operands[0][0].Kind, kKindAcc);
  EXPECT_STREQ(lines[4].Operands[0][2].Mask, "X");
  EXPECT_EQ(lines[5].Marker, 'E');
  // The lower NOP has a definition of its own, at 86, because the two halves are looked up by
  // unit.
  EXPECT_EQ(lines[5].DefIndex[1], 86);
}

TEST(LineSplitter, RejectedLines) {
  auto machine = test::MakeMachine();
  const char* rejected[] = {
      "NOP",                               // a single word
      "ADDV VF01, VF02, VF03",             // no lower instruction
      "ADDV.xyz VF01 VF02 VF03 NOP",       // the first operand takes the rest of the line
      "NOP ADDV VF01, VF02, VF03",         // upper mnemonic in the lower half
      "INTADD VI01, VI02, VI03 NOP",       // lower mnemonic in the upper half
      "ADDV.xyz[E] VF01, VF02, VF03 NOP",  // a marker after the mask lands in the mask
      "ADDV.xx VF01, VF02, VF03 NOP",      // repeated mask letter
      "ADDV.xa VF01, VF02, VF03 NOP",      // not a mask letter
      "NOP.x NOP",                         // a mask where the definition takes none
      "ADDVQQ VF01, VF02, VF03 NOP",       // no such variant
      "MAXVq VF01, VF02, VF03 NOP",        // variant set 1 takes no q
  };
  for (const char* line : rejected) EXPECT_EQ(Load(*machine, line).Message, SyntaxError(1, line));
}

// Bad operand text is not a load error, unlike the bad mnemonics and masks above. VF01xy as a
// destination leaves register 0 and no mask instead of register 1, and VI99 still gets the kind
// kKindVI.
TEST(LineSplitter, OperandTextThatDoesNotFitStillLoads) {
  auto machine = test::MakeMachine();
  const TLoaded loaded = Load(*machine, "ADDV.xyz VF01xy, VF40, Q INTADD VI01, X, VI99\n");
  ASSERT_EQ(loaded.Result, 1) << loaded.Message;
  EXPECT_EQ(machine->Lines[0].Operands[0][0].Reg, 0);
  EXPECT_STREQ(machine->Lines[0].Operands[0][0].Mask, "");
  EXPECT_EQ(machine->Lines[0].Operands[1][2].Kind, kKindVI);
}

// The first definition that fits wins, which is why MAXVI finds entry 0 with variant i and never
// entry 1. The variant codes used below are 0 for none, 1 to 6 for I, X, Y, Z, W and Q, 7 for A, 8
// for AI, 9 for AQ and 13 for AW.
TEST(MnemonicLookup, Rules) {
  auto defs = std::make_unique<TInstrDefs>();
  constexpr char kDefs[] =
      "0\nMAXV\n1\n0\n1\n0\n"       // 0: variant set 1
      "0\nMAXVI\n0\n0\n1\n0\n"      // 1: hidden behind 0 with variant i
      "0\nMADD\n2\n0\n1\n0\n"       // 2: variant set 2
      "0\nMSUB\n3\n0\n1\n0\n"       // 3: variant set 3 acts as 1
      "0\nFIX.XY\n1\n0\n1\n0\n"     // 4: fixed mask
      "0\nMOVE.DEST\n0\n0\n1\n0\n"  // 5: any mask
      "0\nPLAIN\n0\n0\n1\n0\n"      // 6: no mask
      "1\nPLAIN\n0\n0\n1\n0\n"      // 7: the same name in the lower unit
      "0\nCLIPW\n0\n0\n1\n0\n";     // 8
  // The size leaves out the NUL that ends the literal.
  ASSERT_EQ(LoadInstrDefsFromText(*defs, kDefs, sizeof kDefs - 1), 1);
  // A case that must fail gives only the token, the unit and -1. Entry 4 demands exactly its own
  // mask, so FIX, FIX.X and FIX.YX all fail, while entry 5 takes any order of distinct letters or
  // no mask. A marker counts only in front of the mask, and an unclosed bracket gives none.
  const struct {
    const char* Token;
    int Unit;
    int Def;  // -1: the lookup fails
    int Variant = 0;
    const char* Mask = "";
    char Marker = 0;
  } cases[] = {
      {"MAXV", 0, 0, 0, "", 0},
      {"MAXVI", 0, 0, 1, "", 0},
      {"MAXVX", 0, 0, 2, "", 0},
      {"MAXVW", 0, 0, 5, "", 0},
      {"MAXVQ", 0, -1},
      {"MAXVA", 0, -1},
      {"MAXVAX", 0, -1},
      {"MAXV", 1, -1},
      {"MADDI", 0, 2, 1, "", 0},
      {"MADDQ", 0, 2, 6, "", 0},
      {"MADDA", 0, 2, 7, "", 0},
      {"MADDAI", 0, 2, 8, "", 0},
      {"MADDAQ", 0, 2, 9, "", 0},
      {"MADDAW", 0, 2, 13, "", 0},
      {"MADDAV", 0, -1},
      {"MSUBZ", 0, 3, 4, "", 0},
      {"MSUBQ", 0, -1},
      {"FIX.XY", 0, 4, 0, "XY", 0},
      {"FIXY.XY", 0, 4, 3, "XY", 0},
      {"FIX.YX", 0, -1},
      {"FIX", 0, -1},
      {"FIX.X", 0, -1},
      {"MOVE", 0, 5, 0, "", 0},
      {"MOVE.WZYX", 0, 5, 0, "WZYX", 0},
      {"MOVE.XYZWX", 0, -1},
      {"MOVE.XA", 0, -1},
      {"MOVE[E].XY", 0, 5, 0, "XY", 'E'},
      {"MOVE.XY[E]", 0, -1},
      {"MOVE[", 0, 5, 0, "", 0},
      {"MAXVI[B]", 0, 0, 1, "", 'B'},
      {"PLAIN.X", 0, -1},
      {"PLAIN", 0, 6, 0, "", 0},
      {"PLAIN", 1, 7, 0, "", 0},
      {"CLIPW", 0, 8, 5, "", 0},
      {"CLIPW[E]", 0, 8, 5, "", 'E'},
      {"", 0, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Token) + " unit " + std::to_string(c.Unit));
    TMnemonicMatch match;
    const bool found = LookupMnemonic(*defs, c.Token, c.Unit, match);
    ASSERT_EQ(found, c.Def >= 0);
    // After an expected failure the contents of match are not checked.
    if (!found) continue;
    EXPECT_EQ(match.DefIndex, c.Def);
    EXPECT_EQ(match.VariantCode, c.Variant);
    EXPECT_STREQ(match.Mask, c.Mask);
    EXPECT_EQ(match.Marker, c.Marker);
  }
}

TEST(SourceLoader, LineAndLabelLimits) {
  auto machine = test::MakeMachine();
  // 1000 lines and a label after them load; the label names no stored line.
  TLoaded loaded = Load(*machine, Repeat("NOP NOP\n", 1000) + "end:\n");
  ASSERT_EQ(loaded.Result, 1) << loaded.Message;
  EXPECT_EQ(machine->LineCount, 1000);
  // The label's line equals LineCount, one past the last valid index.
  EXPECT_EQ(machine->Labels[0].Line, 1000);
  loaded = Load(*machine, Repeat("NOP NOP\n", 1000) + "NOP[E] NOP\n");
  EXPECT_EQ(loaded.Message, SyntaxError(1001, "NOP[E] NOP"));

  std::string labels;
  for (int i = 0; i < 501; ++i) labels += "L" + std::to_string(i) + ":\nNOP NOP\n";
  // Cutting in front of L500 leaves the labels L0 to L499, exactly 500.
  loaded = Load(*machine, labels.substr(0, labels.find("L500:")));
  ASSERT_EQ(loaded.Result, 1) << loaded.Message;
  EXPECT_EQ(machine->LabelCount, 500);
  loaded = Load(*machine, labels);
  EXPECT_EQ(loaded.Message, SyntaxError(1001, "L500"));
  ExpectEmptyStore(*machine);
  // Even when it repeats a name the table holds.
  labels.replace(labels.find("L500:"), 5, "L0:");
  // A repeated name takes up an entry as well, so the full table refuses it too. The message
  // quotes a label without its colon.
  EXPECT_EQ(Load(*machine, labels).Message, SyntaxError(1001, "L0"));
}

TEST(SourceLoader, TextLengthLimits) {
  auto machine = test::MakeMachine();
  const std::string name51(51, 'n');
  EXPECT_EQ(Load(*machine, name51 + ":\nNOP NOP\n").Result, 1);
  EXPECT_STREQ(machine->Labels[0].Name, name51.c_str());
  // The comments give the length that is being tested. A token, for instance, is "NOP[" with 4
  // characters, 45 letters and the closing bracket, 50 in all. The field text is what follows the
  // register number, so VF01XYZWXYZ has 7 characters and one more letter is refused.
  const struct {
    std::string Line;
    bool Loads;
  } cases[] = {
      {name51 + "n:", false},                            // label name of 52
      {"NOP[" + std::string(45, 'E') + "] NOP", true},   // token of 50
      {"NOP[" + std::string(55, 'E') + "] NOP", false},  // token of 60
      {"NOP BRA " + std::string(50, 'A'), true},         // operand text of 50
      {"NOP BRA " + std::string(51, 'A'), false},        // operand text of 51
      {"NOP BRA " + std::string(9992, 'A'), false},      // a line of 10,000
      {"NOP MOVV.xyzw VF01XYZWXYZ, VF02", true},         // field text of 7
      {"NOP MOVV.xyzw VF01XYZWXYZW, VF02", false},       // field text of 8
      {"NOP VTOI VI01, VF02ABCDEFGH", false},            // the same without a check
      {"NOP LOADI.x VI01, (VI02)XXXXXXXX", false},
      {"NOP LOADVP.x VF01, (VI02XXXXXXXX++)", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Line.substr(0, 60));
    const TLoaded loaded = Load(*machine, c.Line + "\n");
    EXPECT_EQ(loaded.Result, c.Loads ? 1 : 0);
    if (!c.Loads) {
      // Builds the quoted text: a label loses its colon, and a long line is quoted only up to its
      // first piece of 249 characters, as in the case with 10,000.
      const std::string text = c.Line.back() == ':' ? c.Line.substr(0, c.Line.size() - 1) : c.Line;
      EXPECT_EQ(loaded.Message, SyntaxError(1, text.substr(0, 249)));
    }
  }
}

// Arbitrary bytes (NUL, control and non-ASCII bytes, long lines) give a load
// or a syntax error, never a write out of bounds.
TEST(SourceLoader, HostileBytes) {
  auto machine = test::MakeMachine();
  const std::string pieces[] = {
      "NOP ", "ADDV.xyz ", "VF01", ", ", "(VI02++)",           "8(",       ")",  "LOOP:", "loop", "\n", "\t",
      ";",    ":",         "[E]",  ".",  std::string(1, '\0'), "\xff\xfe", "ACC"};
  // The fixed seed gives the same 300 sources on every run. Taking remainders instead of using a
  // distribution keeps them the same across standard libraries too.
  std::mt19937 random(20240611);
  for (int round = 0; round < 300; ++round) {
    std::string source;
    const int length = static_cast<int>(random() % 3000);
    while (static_cast<int>(source.size()) < length) {
      // About a third of the steps add a random byte. The others add real fragments, so that some
      // sources get past the first check and reach labels, masks and operands.
      if (random() % 3 == 0) {
        source += static_cast<char>(random() % 256);
      } else {
        source += pieces[random() % std::size(pieces)];
      }
    }
    const TLoaded loaded = Load(*machine, source);
    EXPECT_LT(loaded.Message.size(), static_cast<std::size_t>(kMessageSize));
    // Whichever line fails, the lines and labels stored before it must be gone.
    if (loaded.Result == 0) {
      EXPECT_EQ(machine->LineCount, 0);
      EXPECT_EQ(machine->LabelCount, 0);
    }
  }
}

TEST(SourceLoader, Files) {
  auto machine = test::MakeMachine();
  const std::filesystem::path path = std::filesystem::path(test::TempFolder()) / "assembler_test_source.txt";
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // LoadSource opens it.
  std::ofstream(path) << "start:\nADDV.xyz VF01, VF02, VF03 NOP\nNOP[E] NOP";  // no final line end
  char message[kMessageSize] = "untouched";
  TLoadDetail detail;
  ASSERT_EQ(LoadSource(*machine, path.c_str(), message, &detail), 1);
  EXPECT_EQ(detail.Failure, TLoadFailure::None);
  EXPECT_EQ(machine->LineCount, 2);
  EXPECT_EQ(machine->Lines[1].Marker, 'E');
  // Removing the file here turns the same path into the missing file of the loop below.
  std::filesystem::remove(path);

  // A missing file and a directory: no message, the reason, a reset machine.
  for (const std::string& bad : {path.string(), test::TempFolder()}) {
    SCOPED_TRACE(bad);
    // Puts one line into the machine first, so that the reset after the failed load can be seen.
    // The 8 is the length of the text with its line end.
    ASSERT_EQ(LoadSourceFromText(*machine, "NOP NOP\n", 8, message), 1);
    EXPECT_EQ(LoadSource(*machine, bad.c_str(), message, &detail), 0);
    EXPECT_STREQ(message, "untouched");
    EXPECT_EQ(detail.Failure, TLoadFailure::CannotOpen);
    EXPECT_FALSE(detail.Reason.empty());
    ExpectEmptyStore(*machine);
  }
}

TEST(SourceLoader, EveryDispatchedHandlerNeedsABehaviour) {
  auto machine = test::MakeMachine();
  TBehaviourEntry table[kHandlerCount];
  // Works on a copy, because the entry cleared below must stay intact in the table that other
  // tests use.
  std::copy(std::begin(kBehaviours), std::end(kBehaviours), table);
  table[48].Run = nullptr;  // INTADD
  std::string message;
  // FIMM lies outside the upper unit's range: it is not dispatched, so not checked.
  ASSERT_TRUE(test::Assemble(*machine, "FIMM 1.5 NOP\n"));
  EXPECT_TRUE(CheckBehavioursBuilt(*machine, table, message));
  ASSERT_TRUE(test::Assemble(*machine, "NOP NOP\nNOP INTADD VI01, VI02, VI03\n"));
  EXPECT_FALSE(CheckBehavioursBuilt(*machine, table, message));
  // The line number here is the index of the stored instruction, counted from 0: the INTADD stands
  // on the second source line and is reported as 1. A syntax error counts from 1.
  EXPECT_EQ(message, "Instruction line 1 uses INTADD (" + std::string(kBehaviours[48].Name) +
                         "), whose behaviour is not built yet");
}

}  // namespace
}  // namespace zarvik
