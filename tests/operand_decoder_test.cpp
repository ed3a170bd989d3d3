#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "asm/assembler.h"
#include "test_support.h"

namespace zarvik {
namespace {

// Definitions for the pattern kinds the bundled set does not use.
constexpr char kExtraDefs[] =
    "0\nACCD.DEST\n0\n1\nACC\n1\n0\n"
    "0\nACCR\n0\n1\nACC\n1\n0\n"
    "1\nOFFSET\n0\n1\nIMM11(VI)\n1\n0\n"
    "1\nFIXED\n0\n1\nVI01\n1\n0\n"
    "1\nODD\n0\n2\nBOGUS\nvi\n1\n0\n";

// The defaults stand for an empty operand. A refused case that stops at Kind therefore demands
// that register, mask and immediates read as zero or empty: "VF32" must leave Reg at 0, not 32.
struct TCase {
  const char* Token;  // the instruction, as LookupMnemonic takes it
  int Unit;
  int K;
  const char* Text;
  // The expected return value: 1 when the text fits the pattern, 0 when it does not, -1 when the
  // text or its field letters are too long to store.
  int Fit;
  // Compared for refused texts too, so the kind has to come from the instruction and not from a
  // successful read of the text.
  int Kind;
  int Reg = 0;
  const char* Mask = "";
  // Takes IMM5, IMM11 and the offset in front of (VI); the IMM12, IMM15 and IMM24 kinds put their
  // number in BigImm.
  int32_t SmallImm = 0;
  int32_t BigImm = 0;
  // The label expression in capitals, adjustment included: "loop-1" is kept as "LOOP-1" beside its
  // value 4. It stays empty for an undefined name and for the wide immediates, even where a label
  // gave the value.
  const char* LabelRef = "";
};

// Line 0 takes the instruction; labels LOOP (line 5) and "done" (line 7).
void Prepare(TMachine& machine, const TCase& c) {
  TMnemonicMatch match;
  ASSERT_TRUE(LookupMnemonic(machine.InstrDefs, c.Token, c.Unit, match)) << c.Token;
  TProgramLine& line = machine.Lines[0];
  // DecodeOperand gets a line, a unit, an operand number and a text, but no mnemonic, so the
  // instruction must stand in the line before the call.
  line.DefIndex[c.Unit] = match.DefIndex;
  line.VariantCode[c.Unit] = match.VariantCode;
  std::strcpy(line.DestMask[c.Unit], match.Mask);
  // One name in capitals and one in small letters tell the two label searches apart: "DONE" gives
  // 7 as a small immediate, which ignores case, but 0 as a wide one.
  std::strcpy(machine.Labels[0].Name, "LOOP");
  // A label's value is its line number, so "LOOP+2" becomes 5 + 2 = 7.
  machine.Labels[0].Line = 5;
  std::strcpy(machine.Labels[1].Name, "done");
  machine.Labels[1].Line = 7;
  machine.LabelCount = 2;
}

void Check(TMachine& machine, const std::vector<TCase>& cases) {
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Token) + " operand " + std::to_string(c.K) + " \"" + c.Text + "\"");
    Prepare(machine, c);
    EXPECT_EQ(DecodeOperand(machine, 0, c.Unit, c.K, c.Text), c.Fit);
    // The same slot serves every case with this unit and operand number, so it has to be read
    // after the decoding above and before the next case.
    const TOperand& op = machine.Lines[0].Operands[c.Unit][c.K];
    EXPECT_EQ(op.Kind, c.Kind);
    EXPECT_EQ(op.Reg, c.Reg);
    EXPECT_STREQ(op.Mask, c.Mask);
    EXPECT_EQ(op.SmallImm, c.SmallImm);
    EXPECT_EQ(op.BigImm, c.BigImm);
    // A refused operand can keep its label text: "LOOP+1(VI02" has no closing parenthesis and
    // leaves "LOOP+1" here while its number is 0.
    EXPECT_STREQ(op.LabelRef, c.LabelRef);
  }
}

// Rows are grouped by pattern kind. Mask holds seven letters: "VF01XYZWXYZ" fits and one more
// letter gives -1, whereas eight letters after R give 0. An added row needs a token that the
// bundled definitions know.
TEST(OperandDecoder, BundledPatternKinds) {
  auto machine = test::MakeMachine();
  const std::vector<TCase> cases = {
      // VF registers with field letters, checked against the instruction mask.
      {"ADDV.XYZ", 0, 0, "VF007", 1, kKindVFDest, 7},
      {"ADDV.XYZ", 0, 0, "VF", 1, kKindVFDest, 0},
      {"ADDV.XYZ", 0, 0, "VF00", 1, kKindVFDest, 0},
      {"ADDV.XYZ", 0, 0, "VF31", 1, kKindVFDest, 31},
      {"ADDV.XYZ", 0, 0, "VF32", 0, kKindVFDest},
      {"ADDV.XYZ", 0, 0, "VF-1", 0, kKindVFDest},
      {"ADDV.XYZ", 0, 0, "VI01", 0, kKindVFDest},
      {"ADDV.XYZ", 0, 0, "VF01ZYX", 1, kKindVFDest, 1, "ZYX"},
      {"ADDV.XYZ", 0, 0, "vf01.xyz", 1, kKindVFDest, 1, "XYZ"},
      {"ADDV.XYZ", 0, 0, "VF01XXYZ", 1, kKindVFDest, 1, "XXYZ"},
      {"ADDV.XYZ", 0, 0, "VF01XY", 0, kKindVFDest},
      {"ADDV.XYZ", 0, 1, "VF02XYZW", 0, kKindVFDest},
      {"ADDV.XYZ", 0, 2, "VF03W", 1, kKindVFDest, 3, "W"},  // last operand of a plain form: no test
      {"ADDV.XYZW", 0, 0, "VF01XYZWXYZ", 1, kKindVFDest, 1, "XYZWXYZ"},
      {"ADDV.XYZW", 0, 0, "VF01XYZWXYZW", -1, kKindVFDest},  // the field outgrows Mask
      // Broadcast forms: the last operand may name only the broadcast lane.
      {"ADDVY.XYZ", 0, 2, "VF02Y", 1, kKindVFDest, 2, "Y"},
      {"ADDVY.XYZ", 0, 2, "VF02X", 0, kKindVFDest},
      {"ADDVY.XYZ", 0, 2, "VF02", 1, kKindVFDest, 2},
      {"ADDVY.XYZ", 0, 1, "VF02Y", 0, kKindVFDest},
      {"ADDVAX.XYZ", 0, 2, "VF03X", 1, kKindVFDest, 3, "X"},
      {"ADDVAX.XYZ", 0, 2, "VF03Y", 0, kKindVFDest},
      // Accumulator, I and Q forms: the kind is overridden, the text is read
      // by the pattern and does not fit it.
      {"ADDVAX.XYZ", 0, 0, "ACC", 0, kKindAcc},
      {"ADDVA", 0, 0, "ACCXYZ", 0, kKindAcc},
      {"ADDVQ", 0, 0, "VF01", 1, kKindVFDest, 1},  // q keeps a register destination
      {"ADDVI", 0, 2, "I", 0, kKindI},
      {"ADDVQ", 0, 2, "Q", 0, kKindQ},
      {"ADDVAI", 0, 0, "ACC", 0, kKindAcc},
      {"ADDVAI", 0, 2, "I", 0, kKindI},
      {"ADDVAQ", 0, 1, "VF02", 1, kKindVFDest, 2},
      {"ADDVAQ", 0, 2, "Q", 0, kKindQ},
      // No DEST ending: any field text is stored; a plain VF or VI pattern
      // ignores it.
      {"VTOI", 1, 1, "VF02ABC", 1, kKindVFDest, 2, "ABC"},
      {"VTOI", 1, 0, "VI15", 1, kKindVI, 15},
      {"VTOI", 1, 0, "VI16", 0, kKindVI},
      {"VTOI", 1, 0, "VI7X", 1, kKindVI, 7},
      {"RTOV", 1, 0, "VF05XYZ", 1, kKindVF, 5},
      // Small immediates: labels in any case, adjustments, hexadecimal.
      {"BRA", 1, 0, "LOOP+2", 1, kKindImm11, 0, "", 7, 0, "LOOP+2"},
      {"BRA", 1, 0, "loop-1", 1, kKindImm11, 0, "", 4, 0, "LOOP-1"},
      {"BRA", 1, 0, "DONE", 1, kKindImm11, 0, "", 7, 0, "DONE"},
      {"BRA", 1, 0, "0x1F-1", 1, kKindImm11, 0, "", 30},
      {"BRA", 1, 0, "-3", 1, kKindImm11, 0, "", -3},
      {"BRA", 1, 0, "UNDEFINED", 1, kKindImm11},
      {"BRA", 1, 0, "UNDEFINED+4", 1, kKindImm11, 0, "", 4},
      {"INTADDS", 1, 2, "LOOP", 1, kKindImm5, 0, "", 5},  // no LabelRef for IMM5
      // Wide immediates: parentheses, exact label names, no adjustment.
      {"STATSET", 1, 0, "(0X20)", 1, kKindImm12, 0, "", 0, 32},
      {"STATSET", 1, 0, "0x20", 1, kKindImm12, 0, "", 0, 32},
      {"STATSET", 1, 0, "(LOOP)", 1, kKindImm12, 0, "", 0, 5},
      {"STATSET", 1, 0, "DONE", 1, kKindImm12},  // "done" is not found in capitals
      {"STATSET", 1, 0, "-5", 1, kKindImm12, 0, "", 0, -5},
      {"STATSET", 1, 0, "0X10+1", 1, kKindImm12, 0, "", 0, 0x1001},
      {"CLWRITE", 1, 0, "0XFFFFFF", 1, kKindImm24, 0, "", 0, 0xFFFFFF},
      {"INTADDW", 1, 2, "100", 1, kKindImm15, 0, "", 0, 100},
      // Offset(VI) with field letters.
      {"LOADIO.X", 1, 1, "8(VI03)", 1, kKindImm11VIDest, 3, "", 8},
      {"LOADIO.X", 1, 1, "8(VI03)X", 1, kKindImm11VIDest, 3, "X", 8},
      {"LOADIO.X", 1, 1, "8(VI03).X", 1, kKindImm11VIDest, 3, "X", 8},
      {"LOADIO.X", 1, 1, "8(VI03X)", 1, kKindImm11VIDest, 3, "X", 8},
      {"LOADIO.X", 1, 1, "8(VI03)Y", 0, kKindImm11VIDest},
      {"LOADIO", 1, 1, "8(VI03)X", 0, kKindImm11VIDest},
      {"LOADIO.X", 1, 1, "8(VI03", 0, kKindImm11VIDest},
      {"LOADIO.X", 1, 1, "8VI03)", 0, kKindImm11VIDest},
      {"LOADIO.X", 1, 1, "8(VF03)", 0, kKindImm11VIDest},
      {"LOADIO.X", 1, 1, "LOOP(VI02)", 1, kKindImm11VIDest, 2, "", 5, 0, "LOOP"},
      {"LOADIO.X", 1, 1, "LOOP+1(VI02", 0, kKindImm11VIDest, 0, "", 0, 0, "LOOP+1"},
      // (VI) with field letters, pre-decrement, post-increment.
      {"LOADI.X", 1, 1, "(VI05)", 1, kKindVIDestIndirect, 5},
      {"LOADI.X", 1, 1, "(VI05)X", 1, kKindVIDestIndirect, 5, "X"},
      {"LOADI.X", 1, 1, "(VI05.X)", 1, kKindVIDestIndirect, 5, "X"},
      {"LOADI.X", 1, 1, "(VI05)Y", 0, kKindVIDestIndirect},
      {"LOADI.X", 1, 1, "VI05)", 0, kKindVIDestIndirect},
      {"LOADI.X", 1, 1, "(VI05", 0, kKindVIDestIndirect},
      {"LOADVD", 1, 1, "(--VI03)", 1, kKindVIPreDecrement, 3},
      {"LOADVD", 1, 1, "(--VI03)JUNK", 1, kKindVIPreDecrement, 3},
      {"LOADVD", 1, 1, "(-VI03)", 0, kKindVIPreDecrement},
      {"LOADVD", 1, 1, "(--VI03", 0, kKindVIPreDecrement},
      {"LOADVP", 1, 1, "(VI04++)", 1, kKindVIPostIncrement, 4},
      {"LOADVP", 1, 1, "(VI04X++)", 1, kKindVIPostIncrement, 4, "X"},
      {"LOADVP", 1, 1, "(VI04)", 0, kKindVIPostIncrement},
      {"LOADVP", 1, 1, "++)", 0, kKindVIPostIncrement},
      // Fixed registers.
      {"ATANP", 1, 0, "P", 1, kKindP},
      {"ATANP", 1, 0, "PX", 0, kKindP},
      {"DIVQ", 1, 0, "q", 1, kKindQ},
      {"DIVQ", 1, 0, "P", 0, kKindQ},
      {"RSEED", 1, 0, "R", 1, kKindR},
      {"RSEED", 1, 0, "RX", 0, kKindR},
      // R with lane letters.
      {"RTOV", 1, 1, "R", 1, kKindRDest},
      {"RTOV", 1, 1, "RXY", 1, kKindRDest, 0, "XY"},
      {"RTOV", 1, 1, "r.xw", 1, kKindRDest, 0, "XW"},
      {"RTOV", 1, 1, "R.XYZWXYZ", 1, kKindRDest, 0, "XYZWXYZ"},
      {"RTOV", 1, 1, "RXYZWXYZW", 0, kKindRDest},
      {"RTOV", 1, 1, "RA", 0, kKindRDest},
      {"RTOV", 1, 1, "QX", 0, kKindRDest},
      {"RTOV", 1, 1, "", 0, kKindRDest},
      // Over the operand text limit.
      {"BRA", 1, 0, "123456789012345678901234567890123456789012345678901", -1, kKindImm11},
  };
  // The last row is 51 characters long and gives -1; the longest texts of HostileTextsStayInBounds
  // have 50 and so get past that limit.
  Check(*machine, cases);
}

// ACCD checks its letters against the instruction mask, ACCR stores them as they come, dot
// included. The unknown pattern BOGUS accepts any text with kind none, so a definition can carry
// it without failing the decoder.
TEST(OperandDecoder, OtherPatternKinds) {
  auto machine = test::MakeMachine();
  // The size leaves out the terminating zero of the literal. The load must succeed before the
  // cases run, as their lookups need these definitions.
  ASSERT_EQ(LoadInstrDefsFromText(machine->InstrDefs, kExtraDefs, sizeof kExtraDefs - 1), 1);
  const std::vector<TCase> cases = {
      {"ACCD.XYZ", 0, 0, "ACC", 1, kKindAcc},
      {"ACCD.XYZ", 0, 0, "ACCZYX", 1, kKindAcc, 0, "ZYX"},
      {"ACCD.XYZ", 0, 0, "ACC.XYZ", 0, kKindAcc},
      {"ACCD.XYZ", 0, 0, "ACCX", 0, kKindAcc},
      {"ACCD.XYZ", 0, 0, "AC", 0, kKindAcc},
      {"ACCR", 0, 0, "ACC.XYZ", 1, kKindAcc, 0, ".XYZ"},
      {"ACCR", 0, 0, "ACCABCDEFGH", -1, kKindAcc},
      {"OFFSET", 1, 0, "8(VI03)", 1, kKindImm11VI, 3, "", 8},
      {"OFFSET", 1, 0, "LOOP(VI03)XYZ", 1, kKindImm11VI, 3, "", 5, 0, "LOOP"},
      {"OFFSET", 1, 0, "8(VI03", 0, kKindImm11VI},
      {"FIXED", 1, 0, "vi01", 1, kKindVI01, 1},
      {"FIXED", 1, 0, "VI1", 0, kKindVI01},
      {"ODD", 1, 0, "anything at all", 1, kKindNone},
      {"ODD", 1, 1, "VI09", 1, kKindVI, 9},  // patterns are compared in capitals
  };
  Check(*machine, cases);
}

// Each text fits, even one that holds no number: reading stops at the first character that cannot
// go on, so "1,5" is 1 and "0X10" is 0. "1E39" is within the range of a double but beyond a float,
// and must give infinity.
TEST(OperandDecoder, FloatLiterals) {
  auto machine = test::MakeMachine();
  TCase seti{"SETI", 1, 0, "", 1, kKindFmm32};
  // Once is enough, as the instruction stays the same and only the text changes.
  Prepare(*machine, seti);
  const struct {
    const char* Text;
    float Value;
  } cases[] = {
      {"1.5", 1.5f},          {"-2E3", -2000.0f},  {"ABC", 0.0f}, {".5", 0.5f},     {"+4", 4.0f},
      {"0.1", 0.1f},          {"1.5E", 1.5f},      {"1,5", 1.0f}, {"0X10", 0.0f},   {"INF", 0.0f},
      {"NAN", 0.0f},          {"-", 0.0f},         {".", 0.0f},   {"1E-400", 0.0f}, {"1E400", HUGE_VALF},
      {"-1E400", -HUGE_VALF}, {"1E39", HUGE_VALF},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DecodeOperand(*machine, 0, 1, 0, c.Text), 1) << c.Text;
    // Bits are compared because 0.0 and -0.0 are equal as floats; the lone "-" has to give a
    // positive zero.
    EXPECT_EQ(test::Bits(machine->Lines[0].Operands[1][0].FloatImm), test::Bits(c.Value)) << c.Text;
  }
  // Called directly to show that leading blanks, a small e and trailing letters are accepted:
  // -7.25 times 10 is -72.5.
  EXPECT_EQ(test::Bits(ReadFloat("  \t-7.25e1x")), test::Bits(-72.5f));
}

// The results fit one rule: each character shifts the value by four bits, X starts again from 0,
// and another character that is no digit counts as 0. So "1G" is 0x10, "12X34" is 0x34, and of
// nine digits the first is shifted out.
TEST(NumberReaders, Hexadecimal) {
  const struct {
    const char* Text;
    uint32_t Value;
  } cases[] = {
      {"1G", 16}, {"ff", 255}, {"0x10", 16},    {"123456789", 0x23456789u},
      {"", 0},    {"0x", 0},   {"12X34", 0x34}, {"FFFFFFFF", 0xFFFFFFFFu},
      {"-1", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadHexadecimal(c.Text), c.Value) << c.Text;
}

// Fields are compared as sets of lanes, so order and repeats do not matter. An empty field fits
// any reference, which lets an operand omit its letters, but letters against an empty reference
// are refused.
TEST(NumberReaders, MatchesMask) {
  const struct {
    const char* Field;
    const char* Reference;
    bool Matches;
  } cases[] = {
      {"", "XYZ", true},    {"XYZ", "XYZ", true},   {"ZYX", "XYZ", true}, {"XXYZ", "XYZ", true},
      {"XY", "XYZ", false}, {"XYZW", "XYZ", false}, {"X", "", false},     {"", "", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MatchesMask(c.Field, c.Reference), c.Matches) << c.Field << "/" << c.Reference;
}

TEST(NumberReaders, RegisterFieldText) {
  char field[kMaxTokenLength + 1];
  EXPECT_EQ(ReadVFRegister("VFX", field), 0);  // no digits: register 0, the letters are the field
  EXPECT_STREQ(field, "X");
  // Only the dot right after the number is dropped; a later one stays in the field.
  EXPECT_EQ(ReadVFRegister("VF1.X.Y", field), 1);
  EXPECT_STREQ(field, "X.Y");
  EXPECT_EQ(ReadVIRegister("VF01", field), -1);
  // One letter more than the buffer can hold beside its terminator. The register number is valid,
  // so the -1 can only come from the field.
  const std::string longField = "VF01" + std::string(kMaxTokenLength + 1, 'X');
  EXPECT_EQ(ReadVFRegister(longField.c_str(), field), -1);
  // On failure the field is emptied and holds no cut-off text.
  EXPECT_STREQ(field, "");
}

// Texts that probe every boundary of every pattern: the decoder must stay in
// its fields whatever it is given.
TEST(OperandDecoder, HostileTextsStayInBounds) {
  auto machine = test::MakeMachine();
  const std::string texts[] = {
      "",
      "(",
      ")",
      "(--",
      "++)",
      "(((",
      "0x",
      "-",
      "+",
      "VI",
      "VF",
      "ACC",
      "R.",
      "VF99999999999999999999",
      std::string(50, '('),
      "ACC" + std::string(47, 'X'),
      "VF01" + std::string(46, 'X'),
      "(--VI01" + std::string(43, ')'),
      "(" + std::string(46, 'X') + "++)",
      std::string(50, '\xff'),
      "8(VI01)" + std::string(43, 'W'),
  };
  TProgramLine& line = machine->Lines[0];
  for (int def = 0; def < machine->InstrDefs.Count; ++def) {
    const int unit = machine->InstrDefs.Defs[def].Unit;
    line.DefIndex[unit] = def;
    // The codes are set directly, without LookupMnemonic, so a definition also meets variants that
    // no mnemonic may select. DestMask stays as MakeMachine left it.
    for (int variant = 0; variant < kVariantCount; ++variant) {
      line.VariantCode[unit] = variant;
      // Runs to the array limit whatever number of operands the definition has.
      for (int k = 0; k < kMaxOperands; ++k) {
        for (const std::string& text : texts) {
          const int fit = DecodeOperand(*machine, 0, unit, k, text.c_str());
          EXPECT_TRUE(fit >= -1 && fit <= 1);
          const TOperand& op = line.Operands[unit][k];
          // Without a terminator inside the array, strlen would run on and return at least its
          // size.
          EXPECT_LT(std::strlen(op.Mask), sizeof op.Mask);
          EXPECT_LT(std::strlen(op.LabelRef), sizeof op.LabelRef);
        }
      }
    }
  }
}

}  // namespace
}  // namespace zarvik
