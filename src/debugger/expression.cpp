/*
 * Turns the text of a debugger expression into a flat list of postfix steps, runs those steps
 * against a machine's registers, memory and flags, and also reads the simpler text that names a
 * watch target. The parser pulls lexemes from the lexer one at a time, with one of lookahead, and
 * appends steps as it recognises operands and operators. Parsing also works out how deep the value
 * stack can get, and evaluation allocates a stack of that size and pushes to it without bounds
 * checks. A successful parse must therefore come before evaluation, and the step list and computed
 * depth must agree. Failures travel as a false return plus an error holding a byte offset into the
 * text.
 */
#include "debugger/expression.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <span>
#include <utility>

#include "core/register_names.h"
#include "core/utf8.h"

namespace zarvik {

// Position is a zero-based byte offset, while the column shown starts at 1, so an error on the
// first byte reads "column 1".
std::string TExpressionError::Text() const {
  return "column " + std::to_string(Position + 1) + ": " + Message;
}

namespace {

// Gives the shortest digits that read back to the same value. A lane holding the single nearest
// 0.1 prints as 0.1; formatted as a double it would come out as 0.10000000149011612. The equality
// test fails for NaN, which then takes the double path.
std::string FloatText(double value) {
  char text[64];
  const float single = static_cast<float>(value);
  // A value that is a single (every lane is) reads best as one.
  const auto result = static_cast<double>(single) == value ? std::to_chars(text, text + sizeof text, single)
                                                           : std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

std::string SlotName(int slot) { return RegisterName(slot); }

// Indexed by lane number, so the order must match LaneOf, which maps x, y, z, w to 0..3.
constexpr const char* kLaneNames = "xyzw";

}  // namespace

std::string TValue::Text() const {
  switch (Kind) {
    case TKind::Integer: return std::to_string(Integer);
    case TKind::Float: return FloatText(Float);
    case TKind::Vector:
      return "(" + FloatText(Lanes[0]) + ", " + FloatText(Lanes[1]) + ", " + FloatText(Lanes[2]) + ", " +
             FloatText(Lanes[3]) + ")";
  }
  return "";
}

// Address 12 with lane 1 gives "mem[12].y". A lane outside 0..3 means the whole value and adds no
// suffix.
std::string TWatchTarget::Text() const {
  std::string text = Kind == TKind::Memory ? "mem[" + std::to_string(Address) + "]" : SlotName(Slot);
  if (Lane >= 0 && Lane < 4) text += std::string(".") + kLaneNames[Lane];
  return text;
}

// ---------------------------------------------------------------- lexer

namespace {

enum class TToken { Integer, Float, Name, Operator, End };

// Text is a view into the text being lexed, so a lexeme must not outlive that text. Integer and
// Float carry a value for the matching Kind and stay zero otherwise.
struct TLexeme {
  TToken Kind = TToken::End;
  std::size_t Position = 0;
  std::string_view Text;
  int64_t Integer = 0;
  double Float = 0;
};

bool IsNameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsNameChar(char c) { return IsNameStart(c) || IsDigit(c); }

// Names a character that starts no lexeme: the whole character with its code
// point when it is not ASCII, the byte itself when the text is not UTF-8.
std::string UnexpectedCharacter(std::string_view text, std::size_t at) {
  const TUtf8Char c = DecodeUtf8At(text, at);
  if (!c.Valid) {
    char byte[8];
    // The inner cast matters where char is signed: byte 0xE9 would otherwise widen to 0xFFFFFFE9
    // and be cut short by the small buffer.
    std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned>(static_cast<unsigned char>(text[at])));
    return std::string("unexpected byte ") + byte + " (the text is not UTF-8)";
  }
  if (c.CodePoint < 0x80) return "unexpected character '" + std::string(1, text[at]) + "'";
  return "unexpected character '" + std::string(text.substr(at, c.Length)) + "' (" +
         CodePointName(c.CodePoint) + ")";
}

class TLexer {
 public:
  explicit TLexer(std::string_view text) : text_(text) {}

  // The next lexeme; false with `error` filled for a character or number
  // that cannot start one.
  bool Next(TLexeme& lexeme, TExpressionError& error) {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t')) ++at_;
    lexeme = TLexeme{};
    lexeme.Position = at_;
    // The end is a lexeme of its own, not a failure. Its Position is the text's length, so "value
    // expected" errors point just past the last character, and calling again gives End again.
    if (at_ >= text_.size()) return true;
    const char c = text_[at_];
    if (IsNameStart(c)) {
      const std::size_t start = at_;
      while (at_ < text_.size() && IsNameChar(text_[at_])) ++at_;
      lexeme.Kind = TToken::Name;
      lexeme.Text = text_.substr(start, at_ - start);
      return true;
    }
    // A dot begins a number when a digit follows, as in ".5"; otherwise it falls through to the
    // operators and introduces a lane.
    if (IsDigit(c) || (c == '.' && at_ + 1 < text_.size() && IsDigit(text_[at_ + 1])))
      return Number(lexeme, error);
    // The two-character operators are tried first; otherwise "<=" would split into "<" and a stray
    // "=". A lone "=", "&" or "|" matches neither list and is an error.
    static constexpr std::string_view kTwo[] = {"==", "!=", "<=", ">=", "&&", "||"};
    for (std::string_view op : kTwo) {
      if (text_.substr(at_, 2) == op) {
        lexeme.Kind = TToken::Operator;
        lexeme.Text = text_.substr(at_, 2);
        at_ += 2;
        return true;
      }
    }
    if (std::string_view("+-*/%<>!()[].").find(c) != std::string_view::npos) {
      lexeme.Kind = TToken::Operator;
      lexeme.Text = text_.substr(at_, 1);
      ++at_;
      return true;
    }
    error = {at_, UnexpectedCharacter(text_, at_)};
    return false;
  }

 private:
  // Reads a number starting at at_ without any sign, since "-" is lexed as an operator. On success
  // at_ stands just past the digits.
  bool Number(TLexeme& lexeme, TExpressionError& error) {
    const std::size_t start = at_;
    const char* begin = text_.data() + start;
    const char* end = text_.data() + text_.size();
    if (text_.substr(at_, 2) == "0x" || text_.substr(at_, 2) == "0X") {
      uint64_t bits = 0;
      const auto result = std::from_chars(begin + 2, end, bits, 16);
      if (result.ec == std::errc::invalid_argument)
        return Fail(error, start, "a hexadecimal number needs digits");
      // Hexadecimal is read unsigned and then held to the signed range: 0x7FFFFFFFFFFFFFFF is the
      // largest accepted, and one more would turn negative in the cast below.
      if (result.ec == std::errc::result_out_of_range ||
          bits > uint64_t(std::numeric_limits<int64_t>::max())) {
        return Fail(error, start, "number too large");
      }
      at_ = static_cast<std::size_t>(result.ptr - text_.data());
      lexeme.Kind = TToken::Integer;
      lexeme.Integer = static_cast<int64_t>(bits);
    } else {
      std::size_t scan = at_;
      while (scan < text_.size() && IsDigit(text_[scan])) ++scan;
      bool isFloat = false;
      // A dot followed by a letter or underscore is left out of the number, so "1.x" lexes as 1,
      // "." and "x", while "1." and "1.5" are floats. For ".5" the scan has not moved and already
      // stands on the dot.
      if (scan < text_.size() && text_[scan] == '.' &&
          !(scan + 1 < text_.size() && IsNameStart(text_[scan + 1]))) {
        isFloat = true;
      }
      // An "e" is enough to choose the float reader: "2e3" is the float 2000. For "2e" from_chars
      // stops after the 2, and the check at the end of this method rejects the leftover "e".
      if (scan < text_.size() && (text_[scan] == 'e' || text_[scan] == 'E')) isFloat = true;
      if (isFloat) {
        double value = 0;
        const auto result = std::from_chars(begin, end, value);
        if (result.ec == std::errc::invalid_argument) return Fail(error, start, "malformed number");
        at_ = static_cast<std::size_t>(result.ptr - text_.data());
        lexeme.Kind = TToken::Float;
        lexeme.Float = value;  // out of range reads as infinity or zero
        if (result.ec == std::errc::result_out_of_range) return Fail(error, start, "number out of range");
      } else {
        int64_t value = 0;
        const auto result = std::from_chars(begin, end, value);
        if (result.ec == std::errc::result_out_of_range) return Fail(error, start, "number too large");
        at_ = static_cast<std::size_t>(result.ptr - text_.data());
        lexeme.Kind = TToken::Integer;
        lexeme.Integer = value;
      }
    }
    // Without this, "12abc" would pass as the number 12 followed by a name. The error points at
    // the first character that does not belong, offset 2 here.
    if (at_ < text_.size() && IsNameChar(text_[at_])) return Fail(error, at_, "a number runs into a name");
    lexeme.Text = text_.substr(start, at_ - start);
    return true;
  }

  static bool Fail(TExpressionError& error, std::size_t position, const char* message) {
    error = {position, message};
    return false;
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace

// ---------------------------------------------------------------- code

// An expression is kept as a flat list of steps over a stack of values (its
// postfix form), so that neither evaluating nor destroying it recurses: a
// chain of twenty thousand operators costs twenty thousand steps, not as many
// stack frames. Only nesting (parentheses, unary operators, memory
// addresses) recurses while parsing, and it is capped.

enum class TStepKind : uint8_t {
  // Kinds without a remark push one value and pop none. StackDepth counts a push by default, so a
  // new kind that behaves differently needs its own case there.
  Literal,
  Register,
  Memory,  // pops the address
  Clip,
  Mac,
  Status,
  Cycle,
  Line,
  Negate,       // pops the operand
  Not,          // pops the operand
  Binary,       // pops the right and the left operand
  CheckScalar,  // the value on top must not be a vector (it stays)
  SkipUnless,   // && and ||: the left operand decides, or is popped (see Evaluate)
  Truth,        // the right operand of && or || as 0 or 1
};

enum class TBinaryOp : uint8_t {
  Add,
  Subtract,
  Multiply,
  Divide,
  Remainder,
  Equal,
  NotEqual,
  Less,
  AtMost,
  Greater,
  AtLeast,
  // And and Or appear as the Op of SkipUnless steps; Binary steps do not carry them.
  And,
  Or
};

struct TExpressionStep {
  TStepKind Kind = TStepKind::Literal;
  TBinaryOp Op = TBinaryOp::Add;
  bool AsInteger = false;  // memi
  // 0..3 picks x, y, z or w; -1 stands for the whole register or quadword.
  int8_t Lane = -1;
  int16_t Slot = 0;     // register slot; flag word index
  uint32_t Target = 0;  // SkipUnless: the step after the right operand
  // Offset of the name, literal or operator that produced the step, passed on to the value it
  // yields so that evaluation errors can point into the source.
  std::size_t Position = 0;
  TValue Literal;
};

struct TExpressionCode {
  std::vector<TExpressionStep> Steps;
  std::size_t StackDepth = 0;  // the most values the stack holds at once
};

namespace {

// Compares without regard to ASCII case. Just the name is folded, so the word passed in must be
// lower case or it cannot match.
bool NameIs(std::string_view name, std::string_view word) {
  if (name.size() != word.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != word[i]) return false;
  }
  return true;
}

int LaneOf(std::string_view name) {
  if (name.size() != 1) return -1;
  switch (name[0]) {
    case 'x':
    case 'X': return 0;
    case 'y':
    case 'Y': return 1;
    case 'z':
    case 'Z': return 2;
    case 'w':
    case 'W': return 3;
    default: return -1;
  }
}

// "VF02", "vi1", "ACC", "Q": the register slot, or -1.
int SlotOf(std::string_view name) {
  // Matches a two-letter prefix and one or two digits. "VI12" builds n as 1, then 12, which is
  // below 16 and gives kSlotVI0 + 12; "vf2" and "vf02" are the same slot, and "vf32" is out of
  // range and gives -1.
  auto numbered = [&name](std::string_view file, int count, int first) {
    if (name.size() < 3 || name.size() > 4 || !NameIs(name.substr(0, 2), file)) return -1;
    int n = 0;
    for (char c : name.substr(2)) {
      if (!IsDigit(c)) return -1;
      n = n * 10 + (c - '0');
    }
    return n < count ? first + n : -1;
  };
  if (int slot = numbered("vf", 32, kSlotVF0); slot >= 0) return slot;
  if (int slot = numbered("vi", 16, kSlotVI0); slot >= 0) return slot;
  if (NameIs(name, "acc")) return kSlotAcc;
  if (NameIs(name, "i")) return kSlotI;
  if (NameIs(name, "q")) return kSlotQ;
  if (NameIs(name, "p")) return kSlotP;
  if (NameIs(name, "r")) return kSlotR;
  return -1;
}

bool IsVISlot(int slot) { return slot >= kSlotVI0 && slot < kSlotVI0 + 16; }
// These slots read as one number without a lane suffix; Named gives them lane 0 by default.
bool IsScalarSlot(int slot) { return slot == kSlotI || slot == kSlotQ || slot == kSlotP || slot == kSlotR; }

// Caps unary operators, parentheses and memory brackets together, through one counter. Sixty-four
// may be open at once and the next is an error, which bounds the parser's use of the call stack.
constexpr int kMaxDepth = 64;

struct TOperatorSpelling {
  std::string_view Text;
  TBinaryOp Op;
};

// The binary operators, lowest precedence first; each level is
// left-associative.
constexpr TOperatorSpelling kOr[] = {{"||", TBinaryOp::Or}};
constexpr TOperatorSpelling kAnd[] = {{"&&", TBinaryOp::And}};
// Equality and ordering share one level, unlike in C. "3 == 2 < 1" is taken as (3 == 2) < 1, which
// is 0 < 1 and gives 1; C would compare 3 with the result of 2 < 1 and give 0.
constexpr TOperatorSpelling kComparison[] = {{"==", TBinaryOp::Equal},  {"!=", TBinaryOp::NotEqual},
                                             {"<", TBinaryOp::Less},    {"<=", TBinaryOp::AtMost},
                                             {">", TBinaryOp::Greater}, {">=", TBinaryOp::AtLeast}};
constexpr TOperatorSpelling kSum[] = {{"+", TBinaryOp::Add}, {"-", TBinaryOp::Subtract}};
constexpr TOperatorSpelling kProduct[] = {
    {"*", TBinaryOp::Multiply}, {"/", TBinaryOp::Divide}, {"%", TBinaryOp::Remainder}};

// Recursive descent over the precedence levels (|| && comparison sum
// product unary primary), emitting the steps as it goes; the operands of one
// level are taken in a loop, so a long chain never deepens the recursion.
class TParser {
 public:
  explicit TParser(std::string_view text) : lexer_(text) {}

  bool ParseAll(TExpressionCode& code, TExpressionError& error) {
    code_ = &code;
    // Loads the first lexeme. From here on current_ is the next lexeme not yet consumed, which the
    // other methods take for granted.
    if (!Advance(error)) return false;
    if (current_.Kind == TToken::End) return Fail(error, current_.Position, "empty expression");
    if (!Level(error, 0)) return false;
    // Level stops at the first lexeme that is not an operator it knows, so leftovers such as the
    // second number in "1 2" or a stray ")" are caught here.
    if (current_.Kind != TToken::End)
      return Fail(error, current_.Position, "unexpected '" + Spelling() + "'");
    return true;
  }

  // A register, a lane or mem[N] with a literal address, nothing after.
  bool ParseTarget(TWatchTarget& target, TExpressionError& error) {
    // The target is filled in while the text is read, so after a false return it may hold part of
    // the new values. No steps are emitted on this path, which lets it run without code_ being
    // set.
    if (!Advance(error)) return false;
    if (current_.Kind != TToken::Name)
      return Fail(error, current_.Position, "a register or mem[ADDRESS] expected");
    // Copied because Advance overwrites current_, and the name's text and position are still
    // needed below.
    const TLexeme name = current_;
    if (!Advance(error)) return false;
    if (NameIs(name.Text, "mem")) {
      target.Kind = TWatchTarget::TKind::Memory;
      if (!Expect("[", error)) return false;
      if (current_.Kind != TToken::Integer)
        return Fail(error, current_.Position, "a memory address expected");
      // The address is a literal here and can be checked at once; in an expression it is computed,
      // so MemoryValue checks it at evaluation.
      if (current_.Integer < 0 || current_.Integer >= kMemoryQuadwords) {
        return Fail(error, current_.Position, "memory address outside 0..999");
      }
      target.Address = static_cast<int>(current_.Integer);
      if (!Advance(error) || !Expect("]", error)) return false;
    } else {
      target.Kind = TWatchTarget::TKind::Register;
      target.Slot = SlotOf(name.Text);
      if (target.Slot < 0)
        return Fail(error, name.Position, "unknown register '" + std::string(name.Text) + "'");
    }
    // Clears any lane left from an earlier use of the caller's target; -1 means none was given.
    target.Lane = -1;
    if (IsOp(".")) {
      int lane = -1;
      if (!Lane(lane, error)) return false;
      target.Lane = lane;
      if (target.Kind == TWatchTarget::TKind::Register && IsVISlot(target.Slot)) {
        return Fail(error, name.Position, "a VI register has only one value");
      }
    }
    if (current_.Kind != TToken::End)
      return Fail(error, current_.Position, "unexpected '" + Spelling() + "'");
    return true;
  }

 private:
  bool Advance(TExpressionError& error) { return lexer_.Next(current_, error); }
  bool IsOp(std::string_view op) const { return current_.Kind == TToken::Operator && current_.Text == op; }
  std::string Spelling() const { return current_.Kind == TToken::End ? "end" : std::string(current_.Text); }

  static bool Fail(TExpressionError& error, std::size_t position, std::string message) {
    error = {position, std::move(message)};
    return false;
  }

  bool Expect(std::string_view op, TExpressionError& error) {
    if (!IsOp(op)) {
      return Fail(error, current_.Position, "'" + std::string(op) + "' expected, found '" + Spelling() + "'");
    }
    return Advance(error);
  }

  // After a '.': x, y, z or w.
  bool Lane(int& lane, TExpressionError& error) {
    // Expects current_ to be the dot and leaves it on the lexeme after the lane. "VF01.xy" fails
    // because "xy" is lexed as one name and LaneOf takes a single letter.
    if (!Advance(error)) return false;
    lane = current_.Kind == TToken::Name ? LaneOf(current_.Text) : -1;
    if (lane < 0) return Fail(error, current_.Position, "a lane x, y, z or w expected");
    return Advance(error);
  }

  TExpressionStep& Emit(TStepKind kind, std::size_t position) {
    // The returned reference lasts until the next Emit, which may reallocate the vector. Code that
    // needs a step later must keep its index.
    TExpressionStep& step = code_->Steps.emplace_back();
    step.Kind = kind;
    step.Position = position;
    return step;
  }

  // The operator of `level` at the current lexeme, if there is one.
  const TOperatorSpelling* LevelOperator(int level) const {
    // Indexed by level, 0 to 4, in order of rising precedence; reordering the entries changes how
    // expressions group.
    static constexpr std::span<const TOperatorSpelling> kLevels[] = {kOr, kAnd, kComparison, kSum, kProduct};
    for (const TOperatorSpelling& spelling : kLevels[level]) {
      if (IsOp(spelling.Text)) return &spelling;
    }
    return nullptr;
  }

  // One left-associative level: operand (op operand)*; level 5 is a unary
  // operand.
  bool Level(TExpressionError& error, int level) {
    constexpr int kUnaryLevel = 5;
    // Levels 0 to 3 take operands from the next tighter level, and level 4, the products, takes
    // them from Unary.
    const auto operand = [&] { return level + 1 == kUnaryLevel ? Unary(error) : Level(error, level + 1); };
    if (!operand()) return false;
    for (;;) {
      // The step for an operator is emitted before the loop looks for the next one, which makes
      // the level left-associative: "10 - 4 - 3" emits 10, 4, Subtract, 3, Subtract and yields 3.
      const TOperatorSpelling* found = LevelOperator(level);
      if (found == nullptr) return true;
      const std::size_t position = current_.Position;
      // The left operand is checked before the right one is evaluated.
      if (vector_) Emit(TStepKind::CheckScalar, position);
      const bool logical = found->Op == TBinaryOp::And || found->Op == TBinaryOp::Or;
      std::size_t skip = 0;
      if (logical) {
        // An index and not a reference, since parsing the right operand emits more steps and can
        // move the vector.
        skip = code_->Steps.size();
        Emit(TStepKind::SkipUnless, position).Op = found->Op;
      }
      if (!Advance(error) || !operand()) return false;
      if (logical) {
        Emit(TStepKind::Truth, position);
        // Filled in once the right operand's length is known. "cycle && line" becomes 0 Cycle, 1
        // SkipUnless, 2 Line, 3 Truth, so Target is 4, just past the Truth step.
        code_->Steps[skip].Target = static_cast<uint32_t>(code_->Steps.size());
      } else {
        Emit(TStepKind::Binary, position).Op = found->Op;
      }
      // An operator yields a single number, so a further operator in this chain needs no
      // CheckScalar for its left side.
      vector_ = false;
    }
  }

  bool Unary(TExpressionError& error) {
    if (IsOp("-") || IsOp("!") || IsOp("+")) {
      const TLexeme op = current_;
      if (++depth_ > kMaxDepth) return Fail(error, op.Position, "expression nested too deeply");
      if (!Advance(error) || !Unary(error)) return false;
      --depth_;
      // Unary plus emits nothing and leaves vector_ alone, so "+VF01" is still a whole register.
      // It counts towards the nesting cap all the same.
      if (op.Text == "+") return true;
      Emit(op.Text == "-" ? TStepKind::Negate : TStepKind::Not, op.Position);
      vector_ = false;
      return true;
    }
    return Primary(error);
  }

  bool Primary(TExpressionError& error) {
    const TLexeme lexeme = current_;
    // Starts as a single value; Named and MemoryWord set it for a whole register or quadword.
    // Parentheses keep what the inner expression left, so "(VF01) + 1" still gets its check.
    vector_ = false;
    switch (lexeme.Kind) {
      case TToken::Integer:
      case TToken::Float: {
        TValue& literal = Emit(TStepKind::Literal, lexeme.Position).Literal;
        literal.Kind = lexeme.Kind == TToken::Integer ? TValue::TKind::Integer : TValue::TKind::Float;
        literal.Integer = lexeme.Integer;
        literal.Float = lexeme.Float;
        return Advance(error);
      }
      case TToken::Name: return Named(error);
      case TToken::End: return Fail(error, lexeme.Position, "a value expected at the end");
      case TToken::Operator: break;
    }
    if (!IsOp("(")) return Fail(error, lexeme.Position, "a value expected, found '" + Spelling() + "'");
    if (++depth_ > kMaxDepth) return Fail(error, lexeme.Position, "expression nested too deeply");
    if (!Advance(error) || !Level(error, 0)) return false;
    --depth_;
    if (!IsOp(")")) return Fail(error, current_.Position, "')' expected, found '" + Spelling() + "'");
    return Advance(error);
  }

  bool Named(TExpressionError& error) {
    const TLexeme name = current_;
    // Moves past the name first, so that a "[" or "." after it can be seen as current_.
    if (!Advance(error)) return false;
    if (NameIs(name.Text, "mem") || NameIs(name.Text, "memi")) return MemoryWord(name, error);
    if (NameIs(name.Text, "clip") || NameIs(name.Text, "mac")) return FlagWord(name, error);
    static constexpr std::pair<std::string_view, TStepKind> kWords[] = {
        {"status", TStepKind::Status}, {"cycle", TStepKind::Cycle}, {"line", TStepKind::Line}};
    for (const auto& [word, kind] : kWords) {
      if (NameIs(name.Text, word)) {
        Emit(kind, name.Position);
        return true;
      }
    }
    // Reached after the fixed words have been ruled out, so an unknown slot here means an unknown
    // name.
    const int slot = SlotOf(name.Text);
    if (slot < 0) return Fail(error, name.Position, "unknown name '" + std::string(name.Text) + "'");
    int lane = IsScalarSlot(slot) ? 0 : -1;
    if (IsOp(".")) {
      if (IsVISlot(slot)) return Fail(error, current_.Position, "a VI register has only one value");
      if (!Lane(lane, error)) return false;
    }
    TExpressionStep& step = Emit(TStepKind::Register, name.Position);
    step.Slot = static_cast<int16_t>(slot);
    step.Lane = static_cast<int8_t>(lane);
    // True for a VF register or ACC without a lane. A VI register also has lane -1 but holds one
    // integer.
    vector_ = lane < 0 && !IsVISlot(slot);
    return true;
  }

  bool MemoryWord(const TLexeme& name, TExpressionError& error) {
    const bool asInteger = NameIs(name.Text, "memi");
    if (!IsOp("[")) return Fail(error, current_.Position, "'[' expected after " + std::string(name.Text));
    if (++depth_ > kMaxDepth) return Fail(error, current_.Position, "expression nested too deeply");
    if (!Advance(error) || !Level(error, 0)) return false;
    --depth_;
    if (!Expect("]", error)) return false;
    int lane = -1;
    if (IsOp(".") && !Lane(lane, error)) return false;
    // Whole quadwords are read as four floats, so an integer read has to name one word.
    if (lane < 0 && asInteger) return Fail(error, current_.Position, "memi needs a lane: memi[ADDRESS].x");
    // Emitted after the steps of the address, so the address is on top of the stack when this step
    // runs.
    TExpressionStep& step = Emit(TStepKind::Memory, name.Position);
    step.AsInteger = asInteger;
    step.Lane = static_cast<int8_t>(lane);
    // Set last because parsing the address has changed it.
    vector_ = lane < 0;
    return true;
  }

  bool FlagWord(const TLexeme& name, TExpressionError& error) {
    const TStepKind kind = NameIs(name.Text, "clip") ? TStepKind::Clip : TStepKind::Mac;
    int index = 0;
    if (IsOp("[")) {
      if (!Advance(error)) return false;
      // The index must be a literal and is checked here, since evaluation indexes the flag arrays
      // with it directly. Without brackets the index is 0, so "clip" equals "clip[0]".
      if (current_.Kind != TToken::Integer || current_.Integer < 0 || current_.Integer > 3) {
        return Fail(error, current_.Position, "a flag word index 0..3 expected");
      }
      index = static_cast<int>(current_.Integer);
      if (!Advance(error) || !Expect("]", error)) return false;
    }
    Emit(kind, name.Position).Slot = static_cast<int16_t>(index);
    return true;
  }

  TLexer lexer_;
  TLexeme current_;
  TExpressionCode* code_ = nullptr;
  // Raised on entry to a nested construct and lowered once its contents are parsed. Error paths
  // leave it raised, which does no harm because parsing stops there.
  int depth_ = 0;
  bool vector_ = false;  // the operand just parsed is a whole register or quadword
};

// The stack depth the steps reach: a step that takes values and gives one
// back lowers it by the values it takes less one.
std::size_t StackDepth(const std::vector<TExpressionStep>& steps) {
  // Mirrors what TEvaluator does to its stack and must change along with it. "1 + 2 * 3" runs
  // through depths 1, 2, 3, 2, 1, so the answer is 3.
  std::size_t depth = 0, most = 0;
  for (const TExpressionStep& step : steps) {
    switch (step.Kind) {
      case TStepKind::Binary:
      // The skipping path keeps one value in place of the left operand, the same depth the other
      // path has after Truth, so counting one path covers both.
      case TStepKind::SkipUnless: --depth; break;  // SkipUnless: on the path that goes on
      case TStepKind::Memory:
      case TStepKind::Negate:
      case TStepKind::Not:
      case TStepKind::CheckScalar:
      case TStepKind::Truth: break;
      default: ++depth; break;
    }
    most = std::max(most, depth);
  }
  return most;
}

// ---------------------------------------------------------------- values

TValue IntegerValue(int64_t n) {
  TValue value;
  value.Integer = n;
  return value;
}

TValue FloatValue(double f) {
  TValue value;
  value.Kind = TValue::TKind::Float;
  value.Float = f;
  return value;
}

// The value must not be a vector. Integers beyond 2^53 may round: 9007199254740993 becomes
// 9007199254740992.
double AsDouble(const TValue& value) {
  return value.Kind == TValue::TKind::Integer ? static_cast<double>(value.Integer) : value.Float;
}

// Wrapping integer arithmetic: a condition never traps.
int64_t Wrap(uint64_t bits) { return static_cast<int64_t>(bits); }

// Returns false for a zero divisor, leaving out unset. The sums and products are done unsigned
// because signed overflow is undefined; the largest int64_t plus 1 wraps to the smallest. Division
// truncates towards zero: -7 / 2 is -3 and -7 % 2 is -1.
bool IntegerOp(TBinaryOp op, int64_t a, int64_t b, int64_t& out) {
  const uint64_t ua = static_cast<uint64_t>(a), ub = static_cast<uint64_t>(b);
  switch (op) {
    case TBinaryOp::Add: out = Wrap(ua + ub); break;
    case TBinaryOp::Subtract: out = Wrap(ua - ub); break;
    case TBinaryOp::Multiply: out = Wrap(ua * ub); break;
    case TBinaryOp::Divide:
    case TBinaryOp::Remainder:
      if (b == 0) return false;
      // Dividing the smallest int64_t by -1 overflows and traps on some processors, so -1 is
      // handled as a wrapping negation, with remainder 0.
      if (b == -1)
        out = op == TBinaryOp::Divide ? Wrap(0 - ua) : 0;
      else
        out = op == TBinaryOp::Divide ? a / b : a % b;
      break;
    case TBinaryOp::Equal: out = a == b; break;
    case TBinaryOp::NotEqual: out = a != b; break;
    case TBinaryOp::Less: out = a < b; break;
    case TBinaryOp::AtMost: out = a <= b; break;
    case TBinaryOp::Greater: out = a > b; break;
    case TBinaryOp::AtLeast: out = a >= b; break;
    case TBinaryOp::And:
    case TBinaryOp::Or: break;  // taken by SkipUnless and Truth
  }
  return true;
}

// Comparisons give the integers 0 or 1, arithmetic gives floats. A zero divisor is no error here:
// 1.0 / 0 is infinity and 1.0 % 0 is NaN, whereas the integer 1 / 0 fails. With a NaN operand the
// comparisons are false, except "!=".
TValue FloatOp(TBinaryOp op, double a, double b) {
  switch (op) {
    case TBinaryOp::Add: return FloatValue(a + b);
    case TBinaryOp::Subtract: return FloatValue(a - b);
    case TBinaryOp::Multiply: return FloatValue(a * b);
    case TBinaryOp::Divide: return FloatValue(a / b);
    case TBinaryOp::Remainder: return FloatValue(std::fmod(a, b));
    case TBinaryOp::Equal: return IntegerValue(a == b);
    case TBinaryOp::NotEqual: return IntegerValue(a != b);
    case TBinaryOp::Less: return IntegerValue(a < b);
    case TBinaryOp::AtMost: return IntegerValue(a <= b);
    case TBinaryOp::Greater: return IntegerValue(a > b);
    case TBinaryOp::AtLeast: return IntegerValue(a >= b);
    case TBinaryOp::And:
    case TBinaryOp::Or: break;
  }
  return IntegerValue(0);
}

// A value on the evaluation stack with the position of the text that gave
// it, which an error about it names.
struct TStackValue {
  TValue Value;
  std::size_t Position = 0;
};

class TEvaluator {
 public:
  TEvaluator(const TMachine& machine, TStackValue* stack) : machine_(machine), stack_(stack) {}

  // Writes out after the last step has succeeded, so a failed run leaves it untouched. The result
  // may be a vector, as when the whole expression is "VF01".
  bool Run(const std::vector<TExpressionStep>& steps, TValue& out, TExpressionError& error) {
    for (std::size_t at = 0; at < steps.size(); ++at) {
      const TExpressionStep& step = steps[at];
      switch (step.Kind) {
        case TStepKind::Literal: Push(step.Literal, step); break;
        case TStepKind::Register: Push(RegisterValue(step.Slot, step.Lane), step); break;
        case TStepKind::Clip: Push(IntegerValue(machine_.ClipFlags[step.Slot]), step); break;
        case TStepKind::Mac: Push(IntegerValue(machine_.MacFlags[step.Slot]), step); break;
        case TStepKind::Status: Push(IntegerValue(machine_.StatusFlags), step); break;
        case TStepKind::Cycle: Push(IntegerValue(machine_.CycleCount), step); break;
        case TStepKind::Line: Push(IntegerValue(machine_.CurrentLine), step); break;
        case TStepKind::Memory:
          if (!MemoryValue(step, error)) return false;
          break;
        case TStepKind::Negate:
        case TStepKind::Not:
          if (!UnaryValue(step, error)) return false;
          break;
        case TStepKind::Binary:
          if (!BinaryValue(step, error)) return false;
          break;
        case TStepKind::CheckScalar:
          if (!Scalar(Top(), error)) return false;
          break;
        case TStepKind::SkipUnless: {
          // The left operand decides (false for &&, true for ||): it becomes
          // the result and the right one is skipped. Otherwise it goes.
          if (!Scalar(Top(), error)) return false;
          const bool isOr = step.Op == TBinaryOp::Or;
          if (Top().Value.IsTrue() == isOr) {
            Top() = {IntegerValue(isOr), step.Position};
            // One short of the target because the loop's ++at follows. In "a && b && c" a false a
            // lands on the second SkipUnless, which sees 0 and skips c as well.
            at = step.Target - 1;
          } else {
            --size_;
          }
          break;
        }
        case TStepKind::Truth:
          if (!Scalar(Top(), error)) return false;
          // Makes the result 0 or 1 whatever the operand was: "2 && 3" gives 1.
          Top() = {IntegerValue(Top().Value.IsTrue()), step.Position};
          break;
      }
    }
    out = Top().Value;
    return true;
  }

 private:
  // No bounds check: the caller's array must have room for the depth that StackDepth computed.
  void Push(const TValue& value, const TExpressionStep& step) { stack_[size_++] = {value, step.Position}; }
  TStackValue& Top() { return stack_[size_ - 1]; }

  TValue RegisterValue(int slot, int lane) const {
    const TRegister& reg = machine_.Regs[slot];
    // A VI register has one value, so the lane is ignored.
    if (IsVISlot(slot)) return IntegerValue(reg.VISigned());
    if (lane >= 0) return FloatValue(reg.LaneFloat(lane));
    TValue value;
    value.Kind = TValue::TKind::Vector;
    for (int i = 0; i < 4; ++i) value.Lanes[i] = reg.LaneFloat(i);
    return value;
  }

  bool MemoryValue(const TExpressionStep& step, TExpressionError& error) {
    TStackValue& top = Top();
    if (!Scalar(top, error)) return false;
    const TValue& address = top.Value;
    // A float is refused even when it is whole, so mem[2.0] is an error.
    if (address.Kind != TValue::TKind::Integer)
      return Fail(error, top.Position, "a memory address is an integer");
    if (address.Integer < 0 || address.Integer >= kMemoryQuadwords) {
      return Fail(error, top.Position,
                  "memory address " + std::to_string(address.Integer) + " outside 0..999");
    }
    const TQuadword& word = machine_.DataMemory[address.Integer];
    TValue out;
    if (step.Lane < 0) {
      out.Kind = TValue::TKind::Vector;
      for (int i = 0; i < 4; ++i) out.Lanes[i] = std::bit_cast<float>(word.Words[i]);
    } else if (step.AsInteger) {
      // The same 32 bits can be read two ways: 0xFFFFFFFF is -1 here, and 0x3F800000 read as a
      // float below is 1.
      out = IntegerValue(static_cast<int32_t>(word.Words[step.Lane]));
    } else {
      out = FloatValue(std::bit_cast<float>(word.Words[step.Lane]));
    }
    top = {out, step.Position};
    return true;
  }

  static bool Scalar(const TStackValue& entry, TExpressionError& error) {
    if (entry.Value.Kind == TValue::TKind::Vector) {
      return Fail(error, entry.Position,
                  "a whole register or quadword has no single value; pick a lane (.x)");
    }
    return true;
  }

  bool UnaryValue(const TExpressionStep& step, TExpressionError& error) {
    TStackValue& top = Top();
    if (!Scalar(top, error)) return false;
    const TValue& operand = top.Value;
    // Built apart from top, since operand refers to the entry that gets overwritten.
    TValue out;
    if (step.Kind == TStepKind::Not)
      out = IntegerValue(!operand.IsTrue());
    else if (operand.Kind == TValue::TKind::Integer)
      out = IntegerValue(Wrap(0 - static_cast<uint64_t>(operand.Integer)));
    else
      out = FloatValue(-operand.Float);
    top = {out, step.Position};
    return true;
  }

  bool BinaryValue(const TExpressionStep& step, TExpressionError& error) {
    const TStackValue& right = stack_[size_ - 1];
    TStackValue& left = stack_[size_ - 2];
    // CheckScalar steps cover left operands; a whole register on the right is refused here.
    if (!Scalar(left, error) || !Scalar(right, error)) return false;
    TValue out;
    // Two integers stay integers, and a float on either side makes both doubles: 7 / 2 is 3, 7 /
    // 2.0 is 3.5.
    if (left.Value.Kind == TValue::TKind::Integer && right.Value.Kind == TValue::TKind::Integer) {
      int64_t result = 0;
      if (!IntegerOp(step.Op, left.Value.Integer, right.Value.Integer, result))
        return Fail(error, step.Position, "division by zero");
      out = IntegerValue(result);
    } else {
      out = FloatOp(step.Op, AsDouble(left.Value), AsDouble(right.Value));
    }
    // The result takes the left operand's place and the right one is dropped. It carries the
    // operator's position.
    left = {out, step.Position};
    --size_;
    return true;
  }

  static bool Fail(TExpressionError& error, std::size_t position, std::string message) {
    error = {position, std::move(message)};
    return false;
  }

  const TMachine& machine_;
  TStackValue* stack_;
  // Not reset by Run, which leaves its result on the stack, so an evaluator is good for one run.
  // Evaluate makes a new one per call.
  std::size_t size_ = 0;
};

}  // namespace

// These members are defined here because TExpressionCode is a complete type at this point, which
// the owning pointer needs in order to destroy it.
TExpression::TExpression() = default;
TExpression::~TExpression() = default;
TExpression::TExpression(TExpression&&) noexcept = default;
TExpression& TExpression::operator=(TExpression&&) noexcept = default;

bool TExpression::Parse(std::string_view text, TExpressionError& error) {
  source_ = std::string(text);
  // Dropped before parsing, so after a failed parse the old expression is gone and Evaluate
  // reports an empty one, although source_ holds the new text.
  code_.reset();
  auto code = std::make_unique<TExpressionCode>();
  // Parses the stored copy, so lexeme views do not depend on the caller's buffer.
  TParser parser(source_);
  if (!parser.ParseAll(*code, error)) return false;
  // Must follow a successful parse and precede any evaluation, which sizes its stack from this
  // number.
  code->StackDepth = StackDepth(code->Steps);
  code_ = std::move(code);
  return true;
}

bool TExpression::Evaluate(const TMachine& machine, TValue& value, TExpressionError& error) const {
  if (code_ == nullptr) {
    error = {0, "empty expression"};
    return false;
  }
  // A condition's stack is a few values; a deeper one goes to the heap.
  constexpr std::size_t kLocalDepth = 16;
  std::array<TStackValue, kLocalDepth> local;
  std::unique_ptr<TStackValue[]> heap;
  TStackValue* stack = local.data();
  // A long chain such as "1 + 2 + 3" needs two entries however many terms it has. Grouping to the
  // right adds depth: "1 + (2 + (3 + 4))" needs four.
  if (code_->StackDepth > kLocalDepth) {
    heap = std::make_unique<TStackValue[]>(code_->StackDepth);
    stack = heap.get();
  }
  return TEvaluator(machine, stack).Run(code_->Steps, value, error);
}

bool ParseWatchTarget(std::string_view text, TWatchTarget& target, TExpressionError& error) {
  // No step list is attached to this parser, so ParseTarget is the method to call on it. The text
  // has to stay valid just for this call.
  TParser parser(text);
  return parser.ParseTarget(target, error);
}

}  // namespace zarvik
