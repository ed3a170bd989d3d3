#include "debugger/expression.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "core/utf8.h"

namespace zarvik {

std::string TExpressionError::Text() const {
  return "column " + std::to_string(Position + 1) + ": " + Message;
}

namespace {

std::string FloatText(double value) {
  char text[64];
  const float single = static_cast<float>(value);
  // A value that is a single (every lane is) reads best as one.
  const auto result = static_cast<double>(single) == value ? std::to_chars(text, text + sizeof text, single)
                                                           : std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

std::string TwoDigits(const char* file, int n) {
  char text[8];
  std::snprintf(text, sizeof text, "%s%02d", file, n);
  return text;
}

std::string SlotName(int slot) {
  if (slot >= kSlotVF0 && slot < kSlotVF0 + 32) return TwoDigits("VF", slot - kSlotVF0);
  if (slot >= kSlotVI0 && slot < kSlotVI0 + 16) return TwoDigits("VI", slot - kSlotVI0);
  switch (slot) {
    case kSlotAcc: return "ACC";
    case kSlotI: return "I";
    case kSlotQ: return "Q";
    case kSlotP: return "P";
    case kSlotR: return "R";
    default: return "?";
  }
}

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

std::string TWatchTarget::Text() const {
  std::string text = Kind == TKind::Memory ? "mem[" + std::to_string(Address) + "]" : SlotName(Slot);
  if (Lane >= 0 && Lane < 4) text += std::string(".") + kLaneNames[Lane];
  return text;
}

// ---------------------------------------------------------------- lexer

namespace {

enum class TToken { Integer, Float, Name, Operator, End };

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
    if (at_ >= text_.size()) return true;
    const char c = text_[at_];
    if (IsNameStart(c)) {
      const std::size_t start = at_;
      while (at_ < text_.size() && IsNameChar(text_[at_])) ++at_;
      lexeme.Kind = TToken::Name;
      lexeme.Text = text_.substr(start, at_ - start);
      return true;
    }
    if (IsDigit(c) || (c == '.' && at_ + 1 < text_.size() && IsDigit(text_[at_ + 1])))
      return Number(lexeme, error);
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
  bool Number(TLexeme& lexeme, TExpressionError& error) {
    const std::size_t start = at_;
    const char* begin = text_.data() + start;
    const char* end = text_.data() + text_.size();
    if (text_.substr(at_, 2) == "0x" || text_.substr(at_, 2) == "0X") {
      uint64_t bits = 0;
      const auto result = std::from_chars(begin + 2, end, bits, 16);
      if (result.ec == std::errc::invalid_argument)
        return Fail(error, start, "a hexadecimal number needs digits");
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
      if (scan < text_.size() && text_[scan] == '.' &&
          !(scan + 1 < text_.size() && IsNameStart(text_[scan + 1]))) {
        isFloat = true;
      }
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

// ---------------------------------------------------------------- tree

enum class TNodeKind { Literal, Register, Memory, Clip, Status, Mac, Cycle, Line, Negate, Not, Binary };

struct TExpressionNode {
  TNodeKind Kind = TNodeKind::Literal;
  std::size_t Position = 0;
  TValue Literal;
  int Slot = 0;
  int Lane = -1;
  int Index = 0;                                 // of a flag word
  bool AsInteger = false;                        // memi
  std::string Op;                                // of a binary node
  std::unique_ptr<TExpressionNode> Left, Right;  // Right alone for unary and memory
};

namespace {

using TNodePtr = std::unique_ptr<TExpressionNode>;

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
bool IsScalarSlot(int slot) { return slot == kSlotI || slot == kSlotQ || slot == kSlotP || slot == kSlotR; }

constexpr int kMaxDepth = 64;

// Recursive descent, lowest precedence first: || && comparison sum product
// unary primary.
class TParser {
 public:
  explicit TParser(std::string_view text) : lexer_(text) {}

  bool ParseAll(TNodePtr& root, TExpressionError& error) {
    if (!Advance(error)) return false;
    if (current_.Kind == TToken::End) return Fail(error, current_.Position, "empty expression");
    if (!Or(root, error)) return false;
    if (current_.Kind != TToken::End)
      return Fail(error, current_.Position, "unexpected '" + Spelling() + "'");
    return true;
  }

  // A register, a lane or mem[N] with a literal address, nothing after.
  bool ParseTarget(TWatchTarget& target, TExpressionError& error) {
    if (!Advance(error)) return false;
    if (current_.Kind != TToken::Name)
      return Fail(error, current_.Position, "a register or mem[ADDRESS] expected");
    const TLexeme name = current_;
    if (!Advance(error)) return false;
    if (NameIs(name.Text, "mem")) {
      target.Kind = TWatchTarget::TKind::Memory;
      if (!Expect("[", error)) return false;
      if (current_.Kind != TToken::Integer)
        return Fail(error, current_.Position, "a memory address expected");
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
    target.Lane = -1;
    if (IsOp(".")) {
      if (!Lane(target.Lane, error)) return false;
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
    if (!Advance(error)) return false;
    lane = current_.Kind == TToken::Name ? LaneOf(current_.Text) : -1;
    if (lane < 0) return Fail(error, current_.Position, "a lane x, y, z or w expected");
    return Advance(error);
  }

  TNodePtr Binary(std::string_view op, std::size_t position, TNodePtr left, TNodePtr right) {
    auto node = std::make_unique<TExpressionNode>();
    node->Kind = TNodeKind::Binary;
    node->Op = op;
    node->Position = position;
    node->Left = std::move(left);
    node->Right = std::move(right);
    return node;
  }

  // One left-associative level: operand (op operand)*.
  template <typename TOperand>
  bool Level(TNodePtr& out, TExpressionError& error, std::initializer_list<std::string_view> ops,
             TOperand operand) {
    if (!(this->*operand)(out, error)) return false;
    for (;;) {
      std::string_view found;
      for (std::string_view op : ops) {
        if (IsOp(op)) found = current_.Text;
      }
      if (found.empty()) return true;
      const std::size_t position = current_.Position;
      if (!Advance(error)) return false;
      TNodePtr right;
      if (!(this->*operand)(right, error)) return false;
      out = Binary(found, position, std::move(out), std::move(right));
    }
  }

  bool Or(TNodePtr& out, TExpressionError& error) { return Level(out, error, {"||"}, &TParser::And); }
  bool And(TNodePtr& out, TExpressionError& error) { return Level(out, error, {"&&"}, &TParser::Comparison); }
  bool Comparison(TNodePtr& out, TExpressionError& error) {
    return Level(out, error, {"==", "!=", "<", "<=", ">", ">="}, &TParser::Sum);
  }
  bool Sum(TNodePtr& out, TExpressionError& error) {
    return Level(out, error, {"+", "-"}, &TParser::Product);
  }
  bool Product(TNodePtr& out, TExpressionError& error) {
    return Level(out, error, {"*", "/", "%"}, &TParser::Unary);
  }

  bool Unary(TNodePtr& out, TExpressionError& error) {
    if (IsOp("-") || IsOp("!") || IsOp("+")) {
      const TLexeme op = current_;
      if (++depth_ > kMaxDepth) return Fail(error, op.Position, "expression nested too deeply");
      if (!Advance(error)) return false;
      TNodePtr operand;
      if (!Unary(operand, error)) return false;
      --depth_;
      if (op.Text == "+") {
        out = std::move(operand);
        return true;
      }
      out = std::make_unique<TExpressionNode>();
      out->Kind = op.Text == "-" ? TNodeKind::Negate : TNodeKind::Not;
      out->Position = op.Position;
      out->Right = std::move(operand);
      return true;
    }
    return Primary(out, error);
  }

  bool Primary(TNodePtr& out, TExpressionError& error) {
    const TLexeme lexeme = current_;
    switch (lexeme.Kind) {
      case TToken::Integer:
      case TToken::Float:
        out = std::make_unique<TExpressionNode>();
        out->Position = lexeme.Position;
        out->Literal.Kind = lexeme.Kind == TToken::Integer ? TValue::TKind::Integer : TValue::TKind::Float;
        out->Literal.Integer = lexeme.Integer;
        out->Literal.Float = lexeme.Float;
        return Advance(error);
      case TToken::Name: return Named(out, error);
      case TToken::End: return Fail(error, lexeme.Position, "a value expected at the end");
      case TToken::Operator: break;
    }
    if (!IsOp("(")) return Fail(error, lexeme.Position, "a value expected, found '" + Spelling() + "'");
    if (++depth_ > kMaxDepth) return Fail(error, lexeme.Position, "expression nested too deeply");
    if (!Advance(error) || !Or(out, error)) return false;
    --depth_;
    if (!IsOp(")")) return Fail(error, current_.Position, "')' expected, found '" + Spelling() + "'");
    return Advance(error);
  }

  bool Named(TNodePtr& out, TExpressionError& error) {
    const TLexeme name = current_;
    out = std::make_unique<TExpressionNode>();
    out->Position = name.Position;
    if (!Advance(error)) return false;
    if (NameIs(name.Text, "mem") || NameIs(name.Text, "memi")) return MemoryWord(out, name, error);
    if (NameIs(name.Text, "clip") || NameIs(name.Text, "mac")) return FlagWord(out, name, error);
    if (NameIs(name.Text, "status")) {
      out->Kind = TNodeKind::Status;
      return true;
    }
    if (NameIs(name.Text, "cycle")) {
      out->Kind = TNodeKind::Cycle;
      return true;
    }
    if (NameIs(name.Text, "line")) {
      out->Kind = TNodeKind::Line;
      return true;
    }
    out->Kind = TNodeKind::Register;
    out->Slot = SlotOf(name.Text);
    if (out->Slot < 0) return Fail(error, name.Position, "unknown name '" + std::string(name.Text) + "'");
    out->Lane = IsScalarSlot(out->Slot) ? 0 : -1;
    if (!IsOp(".")) return true;
    if (IsVISlot(out->Slot)) return Fail(error, current_.Position, "a VI register has only one value");
    return Lane(out->Lane, error);
  }

  bool MemoryWord(TNodePtr& out, const TLexeme& name, TExpressionError& error) {
    out->Kind = TNodeKind::Memory;
    out->AsInteger = NameIs(name.Text, "memi");
    if (!IsOp("[")) return Fail(error, current_.Position, "'[' expected after " + std::string(name.Text));
    if (++depth_ > kMaxDepth) return Fail(error, current_.Position, "expression nested too deeply");
    if (!Advance(error) || !Or(out->Right, error)) return false;
    --depth_;
    if (!Expect("]", error)) return false;
    out->Lane = -1;
    if (IsOp(".")) return Lane(out->Lane, error);
    if (out->AsInteger) return Fail(error, current_.Position, "memi needs a lane: memi[ADDRESS].x");
    return true;
  }

  bool FlagWord(TNodePtr& out, const TLexeme& name, TExpressionError& error) {
    out->Kind = NameIs(name.Text, "clip") ? TNodeKind::Clip : TNodeKind::Mac;
    out->Index = 0;
    if (!IsOp("[")) return true;
    if (!Advance(error)) return false;
    if (current_.Kind != TToken::Integer || current_.Integer < 0 || current_.Integer > 3) {
      return Fail(error, current_.Position, "a flag word index 0..3 expected");
    }
    out->Index = static_cast<int>(current_.Integer);
    return Advance(error) && Expect("]", error);
  }

  TLexer lexer_;
  TLexeme current_;
  int depth_ = 0;
};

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

double AsDouble(const TValue& value) {
  return value.Kind == TValue::TKind::Integer ? static_cast<double>(value.Integer) : value.Float;
}

// Wrapping integer arithmetic: a condition never traps.
int64_t Wrap(uint64_t bits) { return static_cast<int64_t>(bits); }

bool IntegerOp(std::string_view op, int64_t a, int64_t b, int64_t& out) {
  const uint64_t ua = static_cast<uint64_t>(a), ub = static_cast<uint64_t>(b);
  if (op == "+")
    out = Wrap(ua + ub);
  else if (op == "-")
    out = Wrap(ua - ub);
  else if (op == "*")
    out = Wrap(ua * ub);
  else if (op == "/" || op == "%") {
    if (b == 0) return false;
    if (b == -1)
      out = op == "/" ? Wrap(0 - ua) : 0;
    else
      out = op == "/" ? a / b : a % b;
  } else if (op == "==")
    out = a == b;
  else if (op == "!=")
    out = a != b;
  else if (op == "<")
    out = a < b;
  else if (op == "<=")
    out = a <= b;
  else if (op == ">")
    out = a > b;
  else if (op == ">=")
    out = a >= b;
  return true;
}

TValue FloatOp(std::string_view op, double a, double b) {
  if (op == "+") return FloatValue(a + b);
  if (op == "-") return FloatValue(a - b);
  if (op == "*") return FloatValue(a * b);
  if (op == "/") return FloatValue(a / b);
  if (op == "%") return FloatValue(std::fmod(a, b));
  if (op == "==") return IntegerValue(a == b);
  if (op == "!=") return IntegerValue(a != b);
  if (op == "<") return IntegerValue(a < b);
  if (op == "<=") return IntegerValue(a <= b);
  if (op == ">") return IntegerValue(a > b);
  return IntegerValue(a >= b);
}

class TEvaluator {
 public:
  explicit TEvaluator(const TMachine& machine) : machine_(machine) {}

  bool Eval(const TExpressionNode& node, TValue& out, TExpressionError& error) const {
    switch (node.Kind) {
      case TNodeKind::Literal: out = node.Literal; return true;
      case TNodeKind::Register: out = RegisterValue(node.Slot, node.Lane); return true;
      case TNodeKind::Memory: return MemoryValue(node, out, error);
      case TNodeKind::Clip: out = IntegerValue(machine_.ClipFlags[node.Index]); return true;
      case TNodeKind::Mac: out = IntegerValue(machine_.MacFlags[node.Index]); return true;
      case TNodeKind::Status: out = IntegerValue(machine_.StatusFlags); return true;
      case TNodeKind::Cycle: out = IntegerValue(machine_.CycleCount); return true;
      case TNodeKind::Line: out = IntegerValue(machine_.CurrentLine); return true;
      case TNodeKind::Negate:
      case TNodeKind::Not: return UnaryValue(node, out, error);
      case TNodeKind::Binary: return BinaryValue(node, out, error);
    }
    return false;
  }

 private:
  TValue RegisterValue(int slot, int lane) const {
    const TRegister& reg = machine_.Regs[slot];
    if (IsVISlot(slot)) return IntegerValue(reg.VISigned());
    if (lane >= 0) return FloatValue(reg.LaneFloat(lane));
    TValue value;
    value.Kind = TValue::TKind::Vector;
    for (int i = 0; i < 4; ++i) value.Lanes[i] = reg.LaneFloat(i);
    return value;
  }

  bool MemoryValue(const TExpressionNode& node, TValue& out, TExpressionError& error) const {
    TValue address;
    if (!Scalar(*node.Right, address, error)) return false;
    if (address.Kind != TValue::TKind::Integer)
      return Fail(error, node.Right->Position, "a memory address is an integer");
    if (address.Integer < 0 || address.Integer >= kMemoryQuadwords) {
      return Fail(error, node.Right->Position,
                  "memory address " + std::to_string(address.Integer) + " outside 0..999");
    }
    const TQuadword& word = machine_.DataMemory[address.Integer];
    if (node.Lane < 0) {
      out.Kind = TValue::TKind::Vector;
      for (int i = 0; i < 4; ++i) out.Lanes[i] = std::bit_cast<float>(word.Words[i]);
    } else if (node.AsInteger) {
      out = IntegerValue(static_cast<int32_t>(word.Words[node.Lane]));
    } else {
      out = FloatValue(std::bit_cast<float>(word.Words[node.Lane]));
    }
    return true;
  }

  bool Scalar(const TExpressionNode& node, TValue& out, TExpressionError& error) const {
    if (!Eval(node, out, error)) return false;
    if (out.Kind == TValue::TKind::Vector) {
      return Fail(error, node.Position, "a whole register or quadword has no single value; pick a lane (.x)");
    }
    return true;
  }

  bool UnaryValue(const TExpressionNode& node, TValue& out, TExpressionError& error) const {
    TValue operand;
    if (!Scalar(*node.Right, operand, error)) return false;
    if (node.Kind == TNodeKind::Not)
      out = IntegerValue(!operand.IsTrue());
    else if (operand.Kind == TValue::TKind::Integer)
      out = IntegerValue(Wrap(0 - static_cast<uint64_t>(operand.Integer)));
    else
      out = FloatValue(-operand.Float);
    return true;
  }

  bool BinaryValue(const TExpressionNode& node, TValue& out, TExpressionError& error) const {
    TValue left;
    if (!Scalar(*node.Left, left, error)) return false;
    // && and || look at the right side only when it decides.
    if (node.Op == "&&" || node.Op == "||") {
      if (left.IsTrue() == (node.Op == "||")) {
        out = IntegerValue(node.Op == "||");
        return true;
      }
      TValue right;
      if (!Scalar(*node.Right, right, error)) return false;
      out = IntegerValue(right.IsTrue());
      return true;
    }
    TValue right;
    if (!Scalar(*node.Right, right, error)) return false;
    if (left.Kind == TValue::TKind::Integer && right.Kind == TValue::TKind::Integer) {
      int64_t result = 0;
      if (!IntegerOp(node.Op, left.Integer, right.Integer, result))
        return Fail(error, node.Position, "division by zero");
      out = IntegerValue(result);
      return true;
    }
    out = FloatOp(node.Op, AsDouble(left), AsDouble(right));
    return true;
  }

  static bool Fail(TExpressionError& error, std::size_t position, std::string message) {
    error = {position, std::move(message)};
    return false;
  }

  const TMachine& machine_;
};

}  // namespace

TExpression::TExpression() = default;
TExpression::~TExpression() = default;
TExpression::TExpression(TExpression&&) noexcept = default;
TExpression& TExpression::operator=(TExpression&&) noexcept = default;

bool TExpression::Parse(std::string_view text, TExpressionError& error) {
  source_ = std::string(text);
  root_.reset();
  TNodePtr root;
  TParser parser(source_);
  if (!parser.ParseAll(root, error)) return false;
  root_ = std::move(root);
  return true;
}

bool TExpression::Evaluate(const TMachine& machine, TValue& value, TExpressionError& error) const {
  if (root_ == nullptr) {
    error = {0, "empty expression"};
    return false;
  }
  return TEvaluator(machine).Eval(*root_, value, error);
}

bool ParseWatchTarget(std::string_view text, TWatchTarget& target, TExpressionError& error) {
  TParser parser(text);
  return parser.ParseTarget(target, error);
}

}  // namespace zarvik
