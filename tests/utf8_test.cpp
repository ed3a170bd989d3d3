#include "core/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace zarvik {
namespace {

const std::string kFFFD = "\xEF\xBF\xBD";

// Each ill-formed sequence becomes one U+FFFD per maximal start of a
// well-formed one; valid text is left alone.
TEST(Utf8, ReplacesEachIllFormedSequence) {
  struct TCase {
    std::string In;
    std::string Out;
  };
  const TCase cases[] = {
      {"plain ASCII", "plain ASCII"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"F\xC3\x28O", "F" + kFFFD + "(O"},                   // a lead byte without its continuation
      {"\xFF\xFE", kFFFD + kFFFD},                          // bytes that never occur
      {"caf\xE9", "caf" + kFFFD},                           // Latin-1
      {"\xC0\xAF", kFFFD + kFFFD},                          // an overlong '/'
      {"\xE0\x80\xAF", kFFFD + kFFFD + kFFFD},              // an overlong three-byte form
      {"\xED\xA0\x80", kFFFD + kFFFD + kFFFD},              // a surrogate
      {"\xF4\x90\x80\x80", kFFFD + kFFFD + kFFFD + kFFFD},  // past U+10FFFF
      {"\xE2\x82", kFFFD},                                  // cut short at the end
      {"\xF0\x9F\x98\x41", kFFFD + "A"},                    // cut short before ASCII "A"
      {"\x80 \xBF", kFFFD + " " + kFFFD},                   // lone continuation bytes
      {std::string("a\0b", 3), std::string("a\0b", 3)},     // NUL is a character
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.In));
    EXPECT_EQ(ValidUtf8(c.In), c.Out);
    EXPECT_EQ(IsValidUtf8(c.In), c.In == c.Out);
    EXPECT_TRUE(IsValidUtf8(ValidUtf8(c.In)));
  }
}

TEST(Utf8, DecodesOneCharacterAndNamesIt) {
  const std::string text = "x\xC3\xA9\xF0\x9F\x98\x80\xC3";
  EXPECT_EQ(DecodeUtf8At(text, 1).CodePoint, U'\u00E9');
  EXPECT_EQ(DecodeUtf8At(text, 1).Length, 2u);
  EXPECT_EQ(DecodeUtf8At(text, 3).CodePoint, U'\U0001F600');
  EXPECT_EQ(DecodeUtf8At(text, 3).Length, 4u);
  EXPECT_FALSE(DecodeUtf8At(text, 7).Valid);
  EXPECT_EQ(CodePointName(U'\u00E9'), "U+00E9");
  EXPECT_EQ(CodePointName(U'\U0001F600'), "U+1F600");
  std::string out;
  for (const char32_t c : {U'A', U'\u00E9', U'\u20AC', U'\U0001F600'}) AppendUtf8(out, c);
  EXPECT_EQ(out, "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
}

}  // namespace
}  // namespace zarvik
