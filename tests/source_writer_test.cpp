/*
 * Checks that a program written out as source text and loaded again gives the same store. Most
 * tests hand source to RoundTripSource, which assembles it and passes the machine to
 * ExpectRoundTrip; that writes the text, loads it into a second machine with the same definitions,
 * compares the two stores field by field and writes once more to see that the text has settled.
 * Other tests start from example files, random programs or operands set by hand, and the last one
 * checks what is reported when no source can give the store.
 */
#include "asm/source_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "asm/assembler.h"
#include "test_support.h"

namespace zarvik {
namespace {

// Stops at the first zero byte or at the end of the array, so a field filled to its last character
// needs no terminator, and bytes behind a terminator do not count in a comparison.
template <std::size_t N>
std::string_view Text(const char (&field)[N]) {
  return std::string_view(field, strnlen(field, N));
}

void ExpectSameOperand(const TOperand& a, const TOperand& b) {
  EXPECT_EQ(a.Kind, b.Kind);
  EXPECT_EQ(a.Reg, b.Reg);
  EXPECT_EQ(Text(a.Mask), Text(b.Mask));
  EXPECT_EQ(a.BigImm, b.BigImm);
  EXPECT_EQ(a.SmallImm, b.SmallImm);
  // Compared as bits because float equality would take -0.0 for 0.0 and would call a NaN different
  // from itself.
  EXPECT_EQ(std::bit_cast<uint32_t>(a.FloatImm), std::bit_cast<uint32_t>(b.FloatImm));
  EXPECT_EQ(Text(a.LabelRef), Text(b.LabelRef));
}

// Every field the loader fills, of every line and label.
void ExpectSameStore(const TMachine& a, const TMachine& b) {
  // A failed ASSERT leaves this function only, before the loops index the other store by counts
  // that do not match; the calling test goes on.
  ASSERT_EQ(a.LineCount, b.LineCount);
  ASSERT_EQ(a.LabelCount, b.LabelCount);
  for (int i = 0; i < a.LabelCount; ++i) {
    SCOPED_TRACE("label " + std::to_string(i));
    EXPECT_EQ(Text(a.Labels[i].Name), Text(b.Labels[i].Name));
    EXPECT_EQ(a.Labels[i].Line, b.Labels[i].Line);
  }
  for (int i = 0; i < a.LineCount; ++i) {
    SCOPED_TRACE("line " + std::to_string(i));
    const TProgramLine& x = a.Lines[i];
    const TProgramLine& y = b.Lines[i];
    EXPECT_EQ(x.Marker, y.Marker);
    EXPECT_EQ(x.LabelIndex, y.LabelIndex);
    EXPECT_EQ(x.Breakpoint, y.Breakpoint);
    EXPECT_EQ(x.LineCycles, y.LineCycles);
    for (int unit = kUnitUpper; unit <= kUnitLower; ++unit) {
      SCOPED_TRACE("unit " + std::to_string(unit));
      EXPECT_EQ(x.DefIndex[unit], y.DefIndex[unit]);
      EXPECT_EQ(x.VariantCode[unit], y.VariantCode[unit]);
      EXPECT_EQ(Text(x.DestMask[unit]), Text(y.DestMask[unit]));
      for (int k = 0; k < kMaxOperands; ++k) {
        SCOPED_TRACE("operand " + std::to_string(k));
        ExpectSameOperand(x.Operands[unit][k], y.Operands[unit][k]);
      }
    }
  }
  // The slot behind the last line can carry a label index too, as when a source ends in a label. A
  // full store has no such slot, hence the bound.
  if (a.LineCount < kMaxLines) {
    EXPECT_EQ(a.Lines[a.LineCount].LabelIndex, b.Lines[b.LineCount].LabelIndex);
  }
}

// A fresh machine with the definitions of `model`.
std::unique_ptr<TMachine> MachineLike(const TMachine& model) {
  auto machine = std::make_unique<TMachine>();
  machine->InstrDefs = model.InstrDefs;
  ResetMachine(*machine);
  return machine;
}

// Writes the program of `original`, loads the text into a fresh machine and
// compares the stores; returns the text.
std::string ExpectRoundTrip(const TMachine& original) {
  const std::string text = ProgramSource(original);
  SCOPED_TRACE(text);
  // The writer puts this phrase in a comment when it cannot express a line. The loader would still
  // take such a text, so it has to be looked for separately.
  EXPECT_EQ(text.find("Not written exactly"), std::string::npos);
  auto copy = MachineLike(original);
  std::string message;
  // EXPECT and not ASSERT, since a function that returns a value cannot use ASSERT. After a failed
  // load the comparison below still runs and adds its own failures.
  EXPECT_TRUE(test::Assemble(*copy, text, &message)) << message;
  ExpectSameStore(original, *copy);
  // Writing the copy must give the same text again, which also catches differences that show in
  // the text but in no compared field.
  EXPECT_EQ(ProgramSource(*copy), text);
  return text;
}

// withDefs serves only as a model for the definitions and is not changed; null means the
// definitions MakeMachine supplies. The source must load, so each line passed in has to be one the
// loader accepts, however odd it looks.
std::string RoundTripSource(const std::string& source, TMachine* withDefs = nullptr) {
  auto machine = withDefs != nullptr ? MachineLike(*withDefs) : test::MakeMachine();
  std::string message;
  EXPECT_TRUE(test::Assemble(*machine, source, &message)) << message << "\n" << source;
  return ExpectRoundTrip(*machine);
}

TEST(SourceWriter, EveryExampleRoundTrips) {
  int examples = 0;
  for (const auto& entry : std::filesystem::directory_iterator(test::SourcePath("examples"))) {
    if (entry.path().extension() != ".zv") continue;
    SCOPED_TRACE(entry.path().string());
    ++examples;
    auto original = test::MakeMachine();
    char message[kMessageSize] = {};
    ASSERT_EQ(LoadSource(*original, entry.path().c_str(), message), 1) << message;
    // The process id keeps test runs that share the temporary folder from overwriting each other's
    // files.
    const std::string saved =
        test::TempFolder() + "saved_" + std::to_string(getpid()) + "_" + entry.path().filename().string();
    std::string error;
    ASSERT_TRUE(WriteProgramSourceFile(*original, saved, error)) << error;
    auto copy = test::MakeMachine();
    ASSERT_EQ(LoadSource(*copy, saved.c_str(), message), 1) << message;
    ExpectSameStore(*original, *copy);
    std::ifstream in(saved);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    // The file must hold exactly what ProgramSource returns, so the string-based tests below speak
    // for saved files as well.
    EXPECT_EQ(text, ProgramSource(*original));
    EXPECT_EQ(text.find("Not written exactly"), std::string::npos) << text;
  }
  // Without this, a folder with no matching files would let the test pass without checking
  // anything.
  EXPECT_GT(examples, 0);
}

TEST(SourceWriter, VariantsMarkersAndMasks) {
  // Lines whose fields contradict the mask must load too. What counts is that the stored mismatch
  // comes back unchanged, not that the written text looks like this one.
  RoundTripSource(
      "NOP SETI 1.0\n"
      "ADDVi VF01, VF00, I  NOP\n"
      "ADDVx.xyz VF02, VF02, VF01x  NOP\n"
      "ADDVAw.xw ACCxw, VF03, VF04w NOP\n"  // ACC text in an accumulator form
      "ADDVA VF05, VF01, VF02  NOP\n"       // a register written there instead
      "ADDVq.y VF01y, VF02y, Q NOP\n"
      "ADDVAi ACC, VF01, I NOP\n"
      "ADDVAq ACC, VF01, Q NOP\n"
      "ADDVAx ACC, VF01, VF02x NOP\n"
      "ADDVAy ACC, VF01, VF02y NOP\n"
      "ADDVAz ACC, VF01, VF02z NOP\n"
      "MADDVy.zyx VF01zyx, VF02xyz, VF03y NOP\n"
      "MAXVw VF01, VF02, VF03w NOP\n"
      "MINVi VF01, VF02, I NOP\n"
      "MSUBV.xy VF01xyz, VF02, VF03 NOP\n"  // field against the mask: fails
      "ADDVi VF01, VF02, VF03 NOP\n"        // a register where I stands
      "CLIPw VF03xyz, VF00w  NOP\n"
      "CLIPW[E] VF01, VF02 NOP\n"
      "ADDVx[B].xyz VF02, VF02, VF01x  NOP\n"
      "absv.w vf07W, vf08  nop\n"
      "NOP[E]  NOP\n");
}

TEST(SourceWriter, LabelsAndLabelReferences) {
  // END is used before its label appears and undefined has no label at all, yet both lines must
  // load and keep their operand fields through the round trip.
  RoundTripSource(
      "start:\n"
      "Start:\n"  // two labels before one line: it records the second
      "  NOP BRA start\n"
      "  NOP BRA Start+2\n"
      "loop :\n"  // a blank before the ':' belongs to the name
      "  NOP BRGTZ VI02, Loop-1\n"
      "a:\n"
      "  NOP NOP\n"
      "a:\n"  // the same name again: the line records the first
      "  NOP BRA a+1\n"
      "5:\n"
      "  NOP BRA 5\n"   // names label 5
      "  NOP BRA +5\n"  // the number 5
      "  NOP BRA 0x1F-1\n"
      "  NOP BRAL VI01, -3\n"
      "  NOP BRNE VI01, VI00, END\n"
      "  NOP BRA undefined+4\n"
      "Loop:\n"
      ":\n"
      "two:\n"
      "end:\n");
  // No lines and no labels, then a label with no line: with a line count of 0, the label's index
  // can only be checked in the slot behind the last line.
  RoundTripSource("");
  RoundTripSource("only:\n");
}

TEST(SourceWriter, ImmediatesANameWouldCapture) {
  const std::string text = RoundTripSource(
      "64:\n"
      "0X40:\n"
      "  NOP INTADDW VI02, VI00, 064\n"  // the number 64: "64" and "0x40" name labels
      "  NOP INTADDW VI02, VI00, 64\n"   // names label 64
      "  NOP INTSUBW VI01, VI01, -5\n"
      "  NOP CLTANY VI04, 0x3F\n"
      "  NOP CLWRITE (0xFFFFFF)\n"
      "  NOP CLTALL VI01, 0x80000000\n"
      "  NOP STATSET 4095\n"
      "  NOP INTADDS VI01, VI02, -16\n"
      "  NOP INTADDS VI01, VI02, 64\n"  // a label's value, not its name
      "  NOP INTADDS VI01, VI02, 2147483647+1\n");
  // Both 64 and 0x40 would be read as labels here, the latter because case is ignored. The leading
  // zero avoids both names and is still read as decimal 64, not as octal 52.
  EXPECT_NE(text.find("INTADDW VI02, VI00, 064\n"), std::string::npos) << text;
  EXPECT_NE(text.find("INTADDW VI02, VI00, 0\n"), std::string::npos) << text;
  EXPECT_NE(text.find("CLTANY VI04, 0x3F\n"), std::string::npos) << text;
  // 2147483647+1 wraps around in 32 bits to -2147483648, and that is the value written.
  EXPECT_NE(text.find("INTADDS VI01, VI02, -2147483648\n"), std::string::npos) << text;
  // With a label called 7, the plus sign is what keeps the number 7 from being read as the name.
  EXPECT_NE(RoundTripSource("7:\nNOP BRA +7\nNOP BRA 7\n").find("BRA +7\n"), std::string::npos);
}

TEST(SourceWriter, MemoryOperandForms) {
  // Field letters stand behind the bracket, inside it after a dot, or directly after the register,
  // as in (VI04x++). Two lines leave out the closing bracket and must still load.
  RoundTripSource(
      "NOP LOADIO.x VI01, 8(VI02)x\n"
      "NOP LOADIO.xy VI01, 8(VI02.yx)\n"
      "NOP STOREIO.w VI03, loop+1(VI04)w\n"
      "NOP LOADVO.xyz VF01, loop(VI03\n"  // no ")": only the label reference is kept
      "NOP LOADVO.xyz VF01, loop(VI03)xy\n"
      "NOP LOADVO VF01, 0x10(VI03)\n"
      "NOP STOREVO.xyzw VF01, -4(VI00)\n"
      "NOP LOADI.y VI01, (VI02)y\n"
      "NOP STOREI VI03, (VI00)\n"
      "NOP LOADVD VF03, (--VI01)\n"
      "NOP STOREVP VF02, (VI01++)\n"
      "NOP LOADVP.x VF02x, (VI04x++)\n"
      "NOP LOADVP.x VF02x, (VI04++\n"
      "Loop:\n"
      "NOP[E] NOP\n");
}

TEST(SourceWriter, FloatImmediatesKeepTheirBits) {
  // Values at the edges of a single: 1e39 is too large, 1e-45 is subnormal, 1e-50 is too small,
  // and 16777217 is 2^24+1, which has no exact single. The long 1.0000000596... lies just above
  // the midpoint between 1 and the next single, so rounding it to double first would lose the
  // excess and end at 1.
  const std::string text = RoundTripSource(
      "NOP SETI 0.1\n"
      "NOP SETI -0.0\n"
      "NOP SETI 1e39\n"
      "NOP SETI -1e39\n"
      "NOP SETI 1e-45\n"
      "NOP SETI 3.4028235e38\n"
      "NOP SETI abc\n"
      "NOP SETI 16777217\n"
      "NOP SETI 1.00000005960464477539062500001\n"
      "NOP SETI 1e-50\n"
      "NOP SETI 7\n"
      "FIMM 2.5 NOP\n");
  // The text is a short decimal that gives the same bits back, the sign of zero is kept, and a
  // whole number gets a fraction, so 7 becomes 7.0.
  EXPECT_NE(text.find("SETI 0.1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("SETI -0.0\n"), std::string::npos) << text;
  EXPECT_NE(text.find("SETI 7.0\n"), std::string::npos) << text;

  // Every kind of single there is, through the operand itself.
  auto machine = test::MakeMachine();
  ASSERT_TRUE(test::Assemble(*machine, "NOP SETI 0\n"));
  machine->LineCount = kMaxLines;
  uint32_t state = 7;
  for (int i = 0; i < kMaxLines; ++i) {
    machine->Lines[i] = machine->Lines[0];
    // Unsigned arithmetic wraps at 32 bits, and the fixed start value gives the same bit patterns
    // on each run.
    state = state * 1664525u + 1013904223u;
    uint32_t bits = state;
    // An exponent of all ones means NaN or infinity. Clearing its lowest bit makes the number
    // finite: 0x7F800000 becomes 0x7F000000.
    if ((bits & 0x7F800000u) == 0x7F800000u) bits &= 0xFF7FFFFFu;  // no NaN or infinity
    // Clears the eight exponent bits and keeps sign and fraction, which leaves a subnormal, or a
    // zero if the fraction is zero.
    if (i % 7 == 0) bits &= 0x807FFFFFu;                           // subnormals
    machine->Lines[i].Operands[kUnitLower][0].FloatImm = std::bit_cast<float>(bits);
  }
  ExpectRoundTrip(*machine);
}

TEST(SourceWriter, FieldTextsAsTheyWereStored) {
  // The loader takes all of these, even VI99 and the empty operand between two commas, so the
  // writer has to reproduce them and must not tidy them.
  RoundTripSource(
      "NOP DIVQ Q, VF01x y , VF02w\n"  // blanks inside a field before the last operand
      "NOP VTOI VI01, VF02.5\n"        // a field that begins with a digit
      "NOP VTOI VI01, VF02..x\n"
      "NOP VTOI VI01, VF02: ignored\n"  // the line must not end in ':'
      "NOP VTOI VI01x, VFx\n"
      "NOP RTOV VF01, Rx\n"
      "NOP RDRAW VF02, R.yz\n"
      "NOP RSEED R, VF01x\n"
      "NOP RMIX RX, VF01\n"
      "NOP INTADD VI01, VI02, VI99\n"
      "ADDV VF01, VF02, VF03junk NOP\n"
      "NOP PTOV.x VF01x, P\n"
      "NOP MOVV.xyz VF01, VF02zyx\n"
      "NOP DIVQ X, VF01, VF02\n"
      "NOP MOVV.xyz VF01,,VF02\n");
}

// Programs of random lines: every definition with suffixes, masks and
// markers, operands from texts that fit, texts that do not and random
// characters, labels a number would collide with.
TEST(SourceWriter, RandomProgramsRoundTrip) {
  auto machine = test::MakeMachine();
  const TInstrDefs& defs = machine->InstrDefs;
  // The seed is fixed and values are drawn with %, not with a library distribution, whose results
  // may differ between implementations; a failing program can thus be produced again.
  std::mt19937 random(20261218);
  // The list must not be empty, or the remainder would divide by zero.
  const auto pick = [&random](const std::vector<std::string>& texts) {
    return texts[random() % texts.size()];
  };
  const std::vector<std::string> operands = {"VF01",
                                             "VF1x",
                                             "vf7zyx",
                                             "VF",
                                             "VFx",
                                             "VF32",
                                             "VI01",
                                             "VI1x",
                                             "VI16",
                                             "ACC",
                                             "ACCxyz",
                                             "ACC.x",
                                             "I",
                                             "Q",
                                             "P",
                                             "R",
                                             "Rx",
                                             "R.yz",
                                             "0",
                                             "-3",
                                             "+7",
                                             "0x1F",
                                             "0X1f-1",
                                             "loop",
                                             "LOOP+2",
                                             "64",
                                             "0x40",
                                             "(0x20)",
                                             "007",
                                             "8(VI02)x",
                                             "loop+1(VI03)w",
                                             "loop(VI03",
                                             "(VI02)y",
                                             "(--VI01)",
                                             "(VI04x++)",
                                             "(VI04++",
                                             "1.5",
                                             "-0.0",
                                             "1e39",
                                             "abc",
                                             "1e-45",
                                             "VF01:",
                                             "VF02.5",
                                             "VF01x y ",
                                             ":",
                                             "a:b"};
  // 64, 0X40 and 0 are also spelled as numbers among the operands, so a written number may be
  // captured by a label.
  const std::vector<std::string> labels = {
      "loop:", "64:", "0X40:", "L(:", "0:", ":", "lo op:", "a:b:", "5+1:"};
  constexpr char kAlphabet[] = "VFIACQPRX0123456789.+-()xyzwLOPlop:,[]E \x80";
  int loaded = 0;
  // Stops after the first failing program, so that its trace is not buried under later ones.
  for (int program = 0; program < 1000 && !HasFailure(); ++program) {
    std::string source = "loop:\n";
    for (int l = 1 + static_cast<int>(random() % 4); l > 0; --l) {
      for (int unit = kUnitUpper; unit <= kUnitLower; ++unit) {
        int d = 0;
        // Draws until the definition belongs to the wanted unit; this ends only because both units
        // have definitions.
        do {
          d = static_cast<int>(random() % static_cast<unsigned>(defs.Count));
        } while (defs.Defs[d].Unit != unit);
        const TInstrDef& def = defs.Defs[d];
        const std::string mnemonic = def.Mnemonic;
        // Keeps the part before the dot: ACCOP.DEST would give ACCOP. Without a dot, find returns
        // npos and substr takes the whole name. The dot also decides below whether a mask may
        // follow.
        source += mnemonic.substr(0, mnemonic.find('.'));
        if (def.VariantSet == 1) source += pick({"", "i", "x", "w"});
        if (def.VariantSet == 2) source += pick({"", "q", "A", "Ai", "Ay"});
        if (unit == kUnitUpper && random() % 4 == 0) source += "[E]";
        if (mnemonic.find('.') != std::string::npos) source += pick({"", ".x", ".xyz", ".zyx"});
        for (int k = 0; k < def.OperandCount; ++k) {
          std::string text = pick(operands);
          if (random() % 2 != 0) {
            text.clear();
            // Lengths run from 0 to 11, so empty operands occur as well. The -1 keeps the
            // terminating zero of the alphabet out of the draw.
            for (int n = static_cast<int>(random() % 12); n > 0; --n)
              text += kAlphabet[random() % (sizeof kAlphabet - 1)];
          }
          const bool last = k == def.OperandCount - 1;
          // A blank inside the last operand would end the instruction there and spill the rest
          // into what follows, so such a text is replaced.
          if (last && text.find(' ') != std::string::npos) text = "VF03";
          source += (k == 0 ? " " : ", ") + text;
        }
        source += "  ";
      }
      source += "\n";
      if (random() % 3 == 0) source += pick(labels) + "\n";
    }
    // Many random programs are refused, which is no failure here; only accepted ones have a store
    // to compare.
    if (!test::Assemble(*machine, source)) continue;
    ++loaded;
    SCOPED_TRACE(source);
    ExpectRoundTrip(*machine);
  }
  // Of the 1000 programs more than a quarter must load, or the generator has drifted too far from
  // valid source to test much.
  EXPECT_GT(loaded, 250);
}

// Definitions with the patterns the bundled set does not use, and with four
// immediates a half, for lines the writer must squeeze.
std::unique_ptr<TMachine> MachineWithExtraDefinitions() {
  std::ifstream in(test::SourcePath("data/instructions.txt"));
  std::string defs((std::istreambuf_iterator<char>(in)), {});
  // Each record gives the unit, the name and, on its fourth line, the number of operand patterns
  // that follow: three for ACCOP, four for ULONG. The text is appended directly, so the file has
  // to end with a line break.
  defs +=
      "0\nACCOP.DEST\n0\n3\nACC\nI\nVF\n1\n4\n"
      "1\nIDXOP\n0\n3\nIMM11(VI)\nVI01\nFOO\n1\n4\n"
      "0\nULONG\n0\n4\nIMM11\nIMM11\nIMM11\nIMM11\n1\n4\n"
      "1\nLLONG\n0\n4\nIMM11\nIMM11\nIMM11\nIMM11\n1\n4\n";
  auto machine = test::MakeMachine();
  EXPECT_EQ(LoadInstrDefsFromText(machine->InstrDefs, defs.data(), defs.size()), 1);
  return machine;
}

TEST(SourceWriter, PatternsOfOtherDefinitionSets) {
  auto defs = MachineWithExtraDefinitions();
  RoundTripSource(
      "ACCOP.xy ACCyx, I, VF01 NOP\n"
      "ACCOP.xy ACC.xy, IX, VF01 NOP\n"  // fails against the mask
      "ACCOP.xy ACCz, J, VF01 NOP\n"
      "ACCOP ACC.xy, I, VF01 NOP\n"
      "loop:\n"
      "NOP IDXOP 4(VI02), VI01, anything\n"
      "NOP IDXOP loop-2(VI03)junk, VI1, x\n"
      "NOP IDXOP loop(VI99), VI00, x\n",
      defs.get());

  const std::string name = "abcdefghijklmnopqrstuvwxyz";
  // Eight operands of 28 characters, six commas, the two mnemonics with their blanks and the line
  // break make 244 characters. A blank after each comma would make 250, one more than the 249
  // asserted below, so the writer has to leave them out.
  std::string line = "ULONG ";
  for (int k = 1; k <= 4; ++k) line += name + "+" + std::to_string(k) + (k < 4 ? "," : " LLONG ");
  for (int k = 1; k <= 4; ++k) line += name + "-" + std::to_string(k) + (k < 4 ? "," : "\n");
  ASSERT_LE(line.size(), 249u);
  const std::string text = RoundTripSource(name + ":\n" + line, defs.get());
  EXPECT_NE(text.find("\n" + line), std::string::npos) << text;  // as short as it was written
}

TEST(SourceWriter, AStoreNoSourceCanGiveIsNamed) {
  auto machine = test::MakeMachine();
  ASSERT_TRUE(test::Assemble(*machine, "NOP NOP\nNOP SETI 1.0\n"));
  // Both values are put in behind the loader's back, one in each half, so that each line has
  // exactly one half the writer must report.
  machine->Lines[1].Operands[kUnitLower][0].FloatImm = std::numeric_limits<float>::quiet_NaN();
  machine->Lines[0].DefIndex[kUnitUpper] = 150;
  const std::string text = ProgramSource(*machine);
  EXPECT_NE(text.find("; Not written exactly: line 0: the upper instruction\n"), std::string::npos) << text;
  EXPECT_NE(text.find("; Not written exactly: line 1: the lower instruction\n"), std::string::npos) << text;
  auto copy = test::MakeMachine();
  EXPECT_TRUE(test::Assemble(*copy, text));  // still a source the loader takes

  std::string error;
  // Opening a directory for writing fails, which gives a predictable error; its last words are the
  // system's own text.
  const std::string directory = test::TempFolder();
  EXPECT_FALSE(WriteProgramSourceFile(*machine, directory, error));
  EXPECT_EQ(error, "Cannot write the program source \"" + directory + "\": Is a directory");
}

}  // namespace
}  // namespace zarvik
