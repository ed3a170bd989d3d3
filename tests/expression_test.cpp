/*
 * Takes the debugger's expressions from text to value and checks results and errors against one
 * prepared machine. The tables pair a text with the printed result, or with the position and part
 * of the message of its error; a case parses into a fresh expression and, where parsing should
 * succeed, evaluates it. Mistakes in the text must surface in Parse, while those that depend on
 * machine values or on operand types surface in Evaluate. Other tests cover deep nesting, very
 * long chains and moving a parsed expression. Watch targets have a parser of their own, which
 * accepts only fixed places.
 */
#include "debugger/expression.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "test_support.h"

namespace zarvik {
namespace {

using test::Bits;

// A machine with a value in every kind of place an expression reads.
std::unique_ptr<TMachine> SampleMachine() {
  auto machine = test::MakeMachine();
  test::SetVF(*machine, VFSlot(2), 1.5f, -2.0f, 0.25f, 8.0f);
  machine->Regs[VISlot(1)].SetVI(7);
  machine->Regs[VISlot(3)].SetVI(0xFFFE);  // -2
  test::SetVF(*machine, kSlotAcc, 0, 0, 0, 3.0f);
  machine->Regs[kSlotQ].X = Bits(0.5f);
  machine->Regs[kSlotI].X = Bits(10.0f);
  machine->DataMemory[12].Words[1] = Bits(4.5f);
  // All bits set reads as -1 through memi, which takes the word as a signed integer.
  machine->DataMemory[12].Words[3] = 0xFFFFFFFFu;
  // A raw integer that serves as an index: mem[memi[7].x].y reads 12 here and goes on to the 4.5
  // in quadword 12.
  machine->DataMemory[7].Words[0] = 12;
  // Entry 0 is what a bare "clip" reads, so 0x41 comes back as 65; the other entries need an
  // index.
  machine->ClipFlags[0] = 0x41;
  machine->ClipFlags[2] = 3;
  machine->StatusFlags = 0x30;
  machine->MacFlags[1] = 5;
  machine->CycleCount = 1234;
  machine->CurrentLine = 4;
  return machine;
}

struct TValueCase {
  const char* Text;
  const char* Value;  // TValue::Text of the result
};

TEST(Expression, EvaluatesOverTheMachine) {
  // Integers and floats are kept apart: 7 / 2 gives 3 but 7 / 2.0 gives 3.5, and 1 / 0.0 is inf
  // where an integer division by zero is an error. The remainder takes the sign of the left side.
  // Integer overflow wraps, and the smallest integer divided by -1 must give itself, a case that
  // plain C++ division leaves undefined.
  const TValueCase cases[] = {
      {"VF02.x", "1.5"},
      {"vf02.Y", "-2"},
      {"VF2.w", "8"},
      {"VF02", "(1.5, -2, 0.25, 8)"},
      {"VI01", "7"},
      {"VI03", "-2"},
      {"ACC.w", "3"},
      {"Q", "0.5"},
      {"I * 2", "20"},
      {"mem[12].y", "4.5"},
      {"memi[12].w", "-1"},
      {"mem[memi[7].x].y", "4.5"},
      {"mem[VI01 + 5].y", "4.5"},
      {"clip", "65"},
      {"clip[2]", "3"},
      {"status", "48"},
      {"mac[1]", "5"},
      {"cycle", "1234"},
      {"line", "4"},
      {"0x1F", "31"},
      {"1.5e1", "15"},
      {".5", "0.5"},
      {"7 / 2", "3"},
      {"7 / 2.0", "3.5"},
      {"-7 % 3", "-1"},
      {"2 + 3 * 4", "14"},
      {"(2 + 3) * 4", "20"},
      {"10 - 4 - 3", "3"},
      {"- -3", "3"},
      {"VF02.x > 1 && VI01 == 7", "1"},
      {"VF02.x > 2 || VI01 != 7", "0"},
      {"!VI01", "0"},
      {"!(cycle < 1000)", "1"},
      {"VI03 < 0", "1"},
      {"VI01 >= 7 && VI01 <= 7", "1"},
      {"1 / 0.0", "inf"},
      {"0 && 1 / 0", "0"},  // the right side is not evaluated
      {"1 || mem[5000].x", "1"},
      {"9223372036854775807 + 1", "-9223372036854775808"},
      {"(-9223372036854775807 - 1) / -1", "-9223372036854775808"},
  };
  const auto machine = SampleMachine();
  for (const TValueCase& c : cases) {
    SCOPED_TRACE(c.Text);
    TExpression expression;
    TExpressionError error;
    ASSERT_TRUE(expression.Parse(c.Text, error)) << error.Text();
    TValue value;
    ASSERT_TRUE(expression.Evaluate(*machine, value, error)) << error.Text();
    EXPECT_EQ(value.Text(), c.Value);
  }
}

// Position counts from 0 at the start of Text, so in "VF02.q" the 5 is the letter after the dot.
struct TErrorCase {
  const char* Text;
  std::size_t Position;
  const char* Message;  // a part of the message
};

TEST(Expression, ParseErrorsNameTheirPosition) {
  // When something is missing at the end, the position is the length of the text, as 6 for "(1 +
  // 2". A bad number is reported at its first digit, but "12abc" at 2, where the name begins. A
  // single "=" is refused, so an expression cannot assign. A valid UTF-8 character is named whole
  // with its code point; a broken sequence is named by its byte.
  const TErrorCase cases[] = {
      {"", 0, "empty"},
      {"   ", 3, "empty"},
      {"VF02.x >", 8, "value expected"},
      {"VF32.x", 0, "unknown name"},
      {"VI16", 0, "unknown name"},
      {"VF02.q", 5, "lane"},
      {"VI01.x", 4, "only one value"},
      {"(1 + 2", 6, "')' expected"},
      {"1 + 2)", 5, "unexpected ')'"},
      {"mem 3", 4, "'['"},
      {"mem[3", 5, "']' expected"},
      {"memi[3]", 7, "needs a lane"},
      {"clip[4]", 5, "index"},
      {"1 $ 2", 2, "unexpected character"},
      {"12abc", 2, "runs into a name"},
      {"0x", 0, "needs digits"},
      {"99999999999999999999", 0, "too large"},
      {"1e999", 0, "out of range"},
      {"VF02.x = 1", 7, "unexpected character"},
      {"VI01 > \xC3\xA9", 7, "unexpected character '\xC3\xA9' (U+00E9)"},
      {"VI01 > \xE2\x82\xAC)", 7, "unexpected character '\xE2\x82\xAC' (U+20AC)"},
      {"VI01 > \xC3", 7, "unexpected byte 0xC3 (the text is not UTF-8)"},
      {"1 2", 2, "unexpected '2'"},
  };
  for (const TErrorCase& c : cases) {
    SCOPED_TRACE(c.Text);
    TExpression expression;
    TExpressionError error;
    ASSERT_FALSE(expression.Parse(c.Text, error));
    EXPECT_EQ(error.Position, c.Position);
    EXPECT_NE(error.Message.find(c.Message), std::string::npos) << error.Message;
    // A failed parse must leave nothing behind that could still be evaluated.
    EXPECT_TRUE(expression.Empty());
  }
}

TEST(Expression, EvaluationErrorsNameTheirPosition) {
  // These parse without error and fail only against the machine. A division is reported at its
  // operator and a bad index at the index. VI01 holds 7, so VI01 - 7 is zero; VI03 holds -2, which
  // lies below the range. Even the constant 1000 is checked here and not in Parse, which lets "1
  // || mem[5000].x" succeed.
  const TErrorCase cases[] = {
      {"VI01 / (VI01 - 7)", 5, "division by zero"},
      {"5 % 0", 2, "division by zero"},
      {"mem[1000].x", 4, "outside 0..999"},
      {"mem[VI03].x", 4, "outside 0..999"},
      {"mem[1.5].x", 4, "integer"},
      {"VF02 + 1", 0, "pick a lane"},
      {"!mem[3]", 1, "pick a lane"},
  };
  const auto machine = SampleMachine();
  for (const TErrorCase& c : cases) {
    SCOPED_TRACE(c.Text);
    TExpression expression;
    TExpressionError error;
    ASSERT_TRUE(expression.Parse(c.Text, error)) << error.Text();
    TValue value;
    ASSERT_FALSE(expression.Evaluate(*machine, value, error));
    EXPECT_EQ(error.Position, c.Position);
    EXPECT_NE(error.Message.find(c.Message), std::string::npos) << error.Message;
  }
}

// Parentheses and unary operators both count towards the depth limit, since either can nest
// without end. The limit must still leave room for 40 levels.
TEST(Expression, DeepNestingIsRefusedNotOverflowed) {
  TExpression expression;
  TExpressionError error;
  EXPECT_FALSE(expression.Parse(std::string(100000, '('), error));
  EXPECT_NE(error.Message.find("nested too deeply"), std::string::npos);
  EXPECT_FALSE(expression.Parse(std::string(100000, '!') + "1", error));
  EXPECT_TRUE(expression.Parse(std::string(40, '(') + "1" + std::string(40, ')'), error)) << error.Text();
}

// A flat chain of operators is as long as the text allows: evaluating and
// destroying it takes no stack frame per operator.
constexpr int kTerms = 50000;

TEST(Expression, LongFlatChainsEvaluateWithoutRecursion) {
  const auto chain = [](std::string_view first, std::string_view part, int times = kTerms) {
    std::string text(first);
    for (int i = 0; i < times; ++i) text += part;
    return text;
  };
  // The sums follow from kTerms: 1 and 50000 times "+1" make 50001. One " - -1 - 1 - 1" changes
  // the value by -1, so 25000 of them turn 1 into -24999. In the last case the right side would
  // divide by zero if it were evaluated.
  const std::pair<std::string, const char*> cases[] = {
      {chain("1", "+1"), "50001"},
      {chain("1", "<2"), "1"},  // each comparison's 0 or 1 is less than 2
      {chain("1", " && 1"), "1"},
      {chain("0", " || 0") + " || 1", "1"},
      {chain("1*1", "+1*1"), "50001"},  // two levels in turn
      {chain("1", " - -1 - 1 - 1", kTerms / 2), "-24999"},
      {chain("0", "+0") + " && " + chain("1", "/0"), "0"},  // the long right side is skipped
  };
  const auto machine = SampleMachine();
  for (const auto& [text, expected] : cases) {
    // The texts run to many thousands of characters, so the trace shows only their beginning.
    SCOPED_TRACE(text.substr(0, 24));
    TExpression expression;
    TExpressionError error;
    ASSERT_TRUE(expression.Parse(text, error)) << error.Text();
    TValue value;
    ASSERT_TRUE(expression.Evaluate(*machine, value, error)) << error.Text();
    EXPECT_EQ(value.Text(), expected);
  }
  TExpression expression;
  TExpressionError error;
  // The error sits in the last term, behind the whole chain. The text has a single '%', so rfind
  // gives the exact position expected.
  const std::string failing = chain("1", "+1") + " + 1 % (VI01 - 7)";
  ASSERT_TRUE(expression.Parse(failing, error));
  TValue value;
  EXPECT_FALSE(expression.Evaluate(*machine, value, error));
  EXPECT_EQ(error.Message, "division by zero");
  EXPECT_EQ(error.Position, failing.rfind('%'));
}

TEST(Expression, SurvivesAMove) {
  const auto machine = SampleMachine();
  TExpression moved;
  {
    TExpression expression;
    TExpressionError error;
    ASSERT_TRUE(expression.Parse("VI01 == 7 && cycle > 1", error));
    moved = std::move(expression);
  }
  TValue value;
  TExpressionError error;
  ASSERT_TRUE(moved.Evaluate(*machine, value, error));
  EXPECT_EQ(value.Text(), "1");
  EXPECT_EQ(moved.Source(), "VI01 == 7 && cycle > 1");
}

TEST(WatchTarget, ParsesRegistersLanesAndQuadwords) {
  // Target lists the kind, register slot, memory index and lane. Lanes x to w are 0 to 3, -1 means
  // the whole place, and the field that the kind does not use stays 0.
  struct TCase {
    const char* Text;
    TWatchTarget Target;
    const char* Canonical;
  };
  using TKind = TWatchTarget::TKind;
  const TCase cases[] = {
      {"VF02.x", {TKind::Register, VFSlot(2), 0, 0}, "VF02.x"},
      {"vf31", {TKind::Register, VFSlot(31), 0, -1}, "VF31"},
      {"VI1", {TKind::Register, VISlot(1), 0, -1}, "VI01"},
      {"ACC.w", {TKind::Register, kSlotAcc, 0, 3}, "ACC.w"},
      {"Q", {TKind::Register, kSlotQ, 0, -1}, "Q"},
      {"mem[12]", {TKind::Memory, 0, 12, -1}, "mem[12]"},
      {" mem[ 999 ].z ", {TKind::Memory, 0, 999, 2}, "mem[999].z"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    TWatchTarget target;
    TExpressionError error;
    ASSERT_TRUE(ParseWatchTarget(c.Text, target, error)) << error.Text();
    EXPECT_EQ(target, c.Target);
    // The canonical text has upper-case register names, two-digit numbers and no blanks: "VI1"
    // becomes "VI01".
    EXPECT_EQ(target.Text(), c.Canonical);
  }
  // Several of these are good expressions but no fixed place: mem[VI01] would move with the
  // register, and "cycle" is neither register nor memory. mem[1000] is one past the last quadword.
  for (const char* bad : {"", "VF40", "mem[1000]", "mem[VI01]", "VI01.x", "VF02 + 1", "cycle"}) {
    SCOPED_TRACE(bad);
    TWatchTarget target;
    TExpressionError error;
    EXPECT_FALSE(ParseWatchTarget(bad, target, error));
    EXPECT_FALSE(error.Message.empty());
  }
}

}  // namespace
}  // namespace zarvik
