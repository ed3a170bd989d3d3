/*
 * Turns source lines into coloured spans and compares them, flattened to short strings, with
 * literal expectations. The fixture builds a classifier from a test machine's instruction
 * definitions and gives it two labels; its tests then feed single lines, both well-formed and
 * refused ones. One test swaps in a hand-made definition table, and the last collects label names
 * from a whole source.
 */
#include "present/source_highlight.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace zarvik {
namespace {

using TKind = TSourceSpanKind;

// The spans of a line as "kind:text" words, easy to read in a failure.
std::string Describe(const std::string& line, const std::vector<TSourceSpan>& spans) {
  std::string out;
  for (const TSourceSpan& span : spans) {
    // Indexed by the numeric value of the span kind, so the order must follow the enum; a kind
    // above 4 would read past the end.
    static const char* const names[] = {"M", "R", "L", "C", "N"};
    if (!out.empty()) out += ' ';
    out += names[static_cast<int>(span.Kind)];
    out += ':';
    out += line.substr(static_cast<std::size_t>(span.Start), static_cast<std::size_t>(span.Length));
  }
  return out;
}

class SourceHighlightTest : public ::testing::Test {
 protected:
  void SetUp() override {
    machine_ = test::MakeMachine();
    classifier_ = std::make_unique<TSourceClassifier>(machine_->InstrDefs);
    // The cases write these labels as LOOP and data, so their spans also show that letter case
    // does not matter.
    classifier_->SetLabels({"loop", "Data"});
  }
  std::string Spans(const std::string& line) const { return Describe(line, classifier_->Classify(line)); }

  // Declared before classifier_ and so destroyed after it: the definitions passed to the
  // classifier outlive it.
  std::unique_ptr<TMachine> machine_;
  std::unique_ptr<TSourceClassifier> classifier_;
};

TEST_F(SourceHighlightTest, LinesAreCutAsTheAssemblerCutsThem) {
  const struct {
    const char* Line;
    const char* Spans;
  } cases[] = {
      {"ADDV.xz VF01, VF02, VF03  INTADD VI01, VI02, VI03",
       "M:ADDV.xz R:VF01 R:VF02 R:VF03 M:INTADD R:VI01 R:VI02 R:VI03"},
      {"  nop[e] nop ; the end", "M:nop[e] M:nop C:; the end"},
      {"loop:", "L:loop:"},
      {"  my loop:  ; named", "L:my loop: C:; named"},
      {"ADDVi.x VF01x, VF02x, I  INTADDS VI01, VI01, -3",
       "M:ADDVi.x R:VF01x R:VF02x R:I M:INTADDS R:VI01 R:VI01 N:-3"},
      {"FIMM 1.5e-3 SETIU", "M:FIMM N:1.5e-3 M:SETIU"},
      {"NOP LOADVO.xyzw VF04, data+2(VI03)", "M:NOP M:LOADVO.xyzw R:VF04 L:data N:2 R:VI03"},
      {"NOP CLTANY VI04, 0x3F", "M:NOP M:CLTANY R:VI04 N:0x3F"},
      {"NOP BRA LOOP trailing words", "M:NOP M:BRA L:LOOP"},
      {"NOP RTOV VF06, Rz", "M:NOP M:RTOV R:VF06 R:Rz"},
      {"NOP DIVQ Q, VF01.x, ACC", "M:NOP M:DIVQ R:Q R:VF01.x R:ACC"},
      {"; only a comment", "C:; only a comment"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Spans(c.Line), c.Spans) << c.Line;
}

TEST_F(SourceHighlightTest, WhatTheAssemblerRefusesIsNoMnemonic) {
  // An unknown word, a mask on a definition without one, a wrong unit, a
  // register beyond its file, an unknown label: none is coloured as such.
  EXPECT_EQ(Spans("BOGUS VF01, 7"), "R:VF01 N:7");
  EXPECT_EQ(Spans("NOP.x NOP"), "");
  EXPECT_EQ(Spans("INTADD VI01, VI02, VI03 NOP"), "R:VI01 R:VI02 R:VI03");
  EXPECT_EQ(Spans("NOP MOVV VF32, VF01 ; x"), "M:NOP M:MOVV R:VF01 C:; x");
  EXPECT_EQ(Spans("NOP BRA nowhere"), "M:NOP M:BRA");
}

TEST_F(SourceHighlightTest, MnemonicsComeFromTheLoadedDefinitions) {
  TInstrDefs defs;
  defs.Count = 1;
  defs.Defs[0].Unit = 0;
  std::snprintf(defs.Defs[0].Mnemonic, kMnemonicSize, "%s", "ZAP");
  const TSourceClassifier own(defs);
  EXPECT_EQ(Describe("ZAP NOP", own.Classify("ZAP NOP")), "M:ZAP");
  // The table holds ZAP alone, so even NOP is an unknown word here.
  EXPECT_EQ(Describe("NOP NOP", own.Classify("NOP NOP")), "");
}

TEST(SourceLabelsTest, LabelLinesGiveTheirNamesAsWritten) {
  // Blanks around a name go, inner blanks and case stay. A lone ':' gives no name, a ':' behind
  // ';' is comment text, and the last line counts without a line break.
  EXPECT_EQ(SourceLabels("start:\nNOP NOP\n  Inner Loop:  ; x\n:\nNOP NOP ; not: a label\nend:"),
            (std::vector<std::string>{"start", "Inner Loop", "end"}));
}

}  // namespace
}  // namespace zarvik
