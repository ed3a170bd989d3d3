// The operand decoder: reads one operand text according to the kind its
// definition's pattern names, and the number readers it rests on.
#include <charconv>
#include <cstring>
#include <limits>
#include <system_error>

#include "asm/assembler.h"
#include "core/decimal_place.h"

namespace zarvik {
namespace {

constexpr int kTextSize = kMaxTokenLength + 1;
// A refusal of the decoders below for a number that does not fit in 32 bits.
constexpr int kOperandNumberOutOfRange = -2;

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Copies `length` characters of `text` and terminates; `target` must hold
// length + 1 bytes.
void CopyRange(char* target, const char* text, std::size_t length) {
  std::memcpy(target, text, length);
  target[length] = '\0';
}

// Copies at most kMaxTokenLength characters: what the immediate readers see.
void CopyToken(char* target, const char* text) { CopyRange(target, text, strnlen(text, kMaxTokenLength)); }

// Wraps like the 32-bit registers do, without signed overflow.
int32_t WrappingAdd(uint32_t a, int32_t b) { return static_cast<int32_t>(a + static_cast<uint32_t>(b)); }

int HexDigit(char c) {
  c = Upper(c);
  if (IsDigit(c)) return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

// Every character of [begin, end) takes one hexadecimal place; a non-digit
// counts 0. Places beyond the eighth fall out of 32 bits.
uint32_t HexadecimalRange(const char* begin, const char* end) {
  uint32_t value = 0;
  for (int place = 0; place < 8 && end > begin; ++place) {
    --end;
    value |= static_cast<uint32_t>(HexDigit(*end)) << (4 * place);
  }
  return value;
}

// Label names are kept as written; the small immediate finds them whatever
// their case (the operand text is in capitals already).
bool EqualsUpperCased(const char* name, const char* text) {
  for (; *name != '\0' && *text != '\0'; ++name, ++text) {
    if (Upper(*name) != *text) return false;
  }
  return *name == *text;
}

// After the leading zeros, an "X" introduces a hexadecimal number.
int32_t ReadNumber(const char* text, bool& outOfRange) {
  const char* p = text;
  while (*p == '0') ++p;
  if (*p == 'X') return static_cast<int32_t>(ReadHexadecimal(p + 1));
  return ReadDecimal(text, &outOfRange);
}

// The value from_chars cannot give: beyond the double range the magnitude is
// infinite or zero, as the leading digit's decimal place says.
double OutOfRangeMagnitude(const char* begin, const char* end) {
  const std::string_view literal(begin, static_cast<std::size_t>(end - begin));
  return LeadingDecimalPlace(literal) > 0 ? std::numeric_limits<double>::infinity() : 0.0;
}

int PatternKind(const char* pattern) {
  char upper[kPatternSize];
  const std::size_t length = strnlen(pattern, kPatternSize - 1);
  for (std::size_t i = 0; i < length; ++i) upper[i] = Upper(pattern[i]);
  upper[length] = '\0';
  for (int kind = 1; kind < kOperandKindCount; ++kind) {
    if (std::strcmp(upper, kOperandKindNames[kind]) == 0) return kind;
  }
  return kKindNone;
}

// The check flag: the definition restricts field letters to the instruction's
// mask only when its mnemonic ends in ".DEST".
bool EndsWithDest(const char* mnemonic) {
  const std::size_t length = strnlen(mnemonic, kMnemonicSize - 1);
  return length >= 5 && std::strncmp(mnemonic + length - 5, ".DEST", 5) == 0;
}

int ReadRegister(const char* text, char second, int highest, char* field) {
  field[0] = '\0';
  if (text[0] != 'V' || text[1] != second) return -1;
  const char* p = text + 2;
  while (*p == '0') ++p;
  if (*p == '\0') return 0;
  bool outOfRange = false;
  const int32_t number = ReadDecimal(p, &outOfRange);
  if (outOfRange) return kRegisterNumberOutOfRange;
  const char* rest = p;
  while (IsDigit(*rest)) ++rest;
  if (*rest == '.') ++rest;
  if (number < 0 || number > highest) return -1;
  const std::size_t length = strnlen(rest, kMaxTokenLength + 1);
  if (length > static_cast<std::size_t>(kMaxTokenLength)) return -1;
  CopyRange(field, rest, length);
  return number;
}

// Stores a field text as the operand's Mask; -1 when it does not fit.
int StoreMask(TOperand& operand, const char* field) {
  const std::size_t length = std::strlen(field);
  if (length >= static_cast<std::size_t>(kOperandMaskSize)) return -1;
  CopyRange(operand.Mask, field, length);
  return 1;
}

// What one decoding works with.
struct TDecodeContext {
  const TMachine& Machine;
  const TInstrDef* Def;  // nullptr when the half names no definition
  int K;
  int Variant;
  bool Check;
  const char* InstructionMask;
};

// The mask test of a VF register with field letters: the last operand of a
// broadcast form may name only its broadcast lane; the others must name the
// instruction's lanes.
bool VFFieldFits(const TDecodeContext& context, const char* field) {
  if (!context.Check) return true;
  if (context.K == context.Def->OperandCount - 1) {
    int lane = -1;
    if (context.Variant >= kVariantX && context.Variant <= kVariantW) lane = context.Variant - kVariantX;
    if (context.Variant >= kVariantAX && context.Variant <= kVariantAW) lane = context.Variant - kVariantAX;
    if (lane < 0) return true;
    const char letter[2] = {"XYZW"[lane], '\0'};
    return MatchesMask(field, letter);
  }
  return MatchesMask(field, context.InstructionMask);
}

// "IMM11(VI)" and "IMM11(VI)DEST": an offset, then a VI register in
// parentheses; the DEST form takes field letters after the ")" too.
int DecodeIndexed(const TDecodeContext& context, TOperand& operand, const char* text, bool withField) {
  const char* open = std::strchr(text, '(');
  if (open == nullptr) return 0;
  char offset[kTextSize];
  CopyRange(offset, text, static_cast<std::size_t>(open - text));
  const TImmediate immediate = ReadSmallImmediate(context.Machine, offset);
  if (immediate.OutOfRange) return kOperandNumberOutOfRange;
  if (immediate.NamedLabel) CopyRange(operand.LabelRef, offset, std::strlen(offset));
  const char* close = std::strchr(open + 1, ')');
  if (close == nullptr) return 0;
  char registerText[kTextSize];
  const std::size_t inside = static_cast<std::size_t>(close - open - 1);
  CopyRange(registerText, open + 1, inside);
  if (withField) std::strcpy(registerText + inside, close + 1);  // both parts come from one text
  char field[kTextSize];
  const int reg = ReadVIRegister(registerText, field);
  if (reg == kRegisterNumberOutOfRange) return kOperandNumberOutOfRange;
  if (reg < 0) return 0;
  if (withField) {
    if (context.Check && !MatchesMask(field, context.InstructionMask)) return 0;
    if (std::strlen(field) >= static_cast<std::size_t>(kOperandMaskSize)) return -1;
  }
  operand.SmallImm = immediate.Value;
  operand.Reg = reg;
  return withField ? StoreMask(operand, field) : 1;
}

// "(VI)DEST": "(", the register, ")", the field letters.
int DecodeIndirect(const TDecodeContext& context, TOperand& operand, const char* text) {
  if (text[0] != '(') return 0;
  const char* close = std::strchr(text + 1, ')');
  if (close == nullptr) return 0;
  char registerText[kTextSize];
  const std::size_t inside = static_cast<std::size_t>(close - text - 1);
  CopyRange(registerText, text + 1, inside);
  std::strcpy(registerText + inside, close + 1);
  char field[kTextSize];
  const int reg = ReadVIRegister(registerText, field);
  if (reg == kRegisterNumberOutOfRange) return kOperandNumberOutOfRange;
  if (reg < 0) return 0;
  if (context.Check && !MatchesMask(field, context.InstructionMask)) return 0;
  if (std::strlen(field) >= static_cast<std::size_t>(kOperandMaskSize)) return -1;
  operand.Reg = reg;
  return StoreMask(operand, field);
}

int DecodePreDecrement(TOperand& operand, const char* text) {
  if (std::strncmp(text, "(--", 3) != 0) return 0;
  const char* close = std::strchr(text + 3, ')');
  if (close == nullptr) return 0;
  char registerText[kTextSize];
  CopyRange(registerText, text + 3, static_cast<std::size_t>(close - text - 3));
  char field[kTextSize];
  const int reg = ReadVIRegister(registerText, field);
  if (reg == kRegisterNumberOutOfRange) return kOperandNumberOutOfRange;
  if (reg < 0) return 0;
  operand.Reg = reg;
  return 1;
}

int DecodePostIncrement(TOperand& operand, const char* text) {
  const std::size_t length = std::strlen(text);
  if (length < 3 || std::strcmp(text + length - 3, "++)") != 0) return 0;
  char registerText[kTextSize] = {};
  if (length > 3) CopyRange(registerText, text + 1, length - 4);  // without the "(" and the "++)"
  char field[kTextSize];
  const int reg = ReadVIRegister(registerText, field);
  if (reg == kRegisterNumberOutOfRange) return kOperandNumberOutOfRange;
  if (reg < 0) return 0;
  if (std::strlen(field) >= static_cast<std::size_t>(kOperandMaskSize)) return -1;
  operand.Reg = reg;
  return StoreMask(operand, field);
}

// "R" with lane letters, directly or after a ".".
int DecodeRDest(TOperand& operand, const char* text) {
  if (text[0] != 'R') return 0;
  const char* letters = text + 1;
  if (*letters == '.') ++letters;
  for (const char* p = letters; *p != '\0'; ++p) {
    if (std::strchr("XYZW", *p) == nullptr) return 0;
  }
  if (std::strlen(letters) >= static_cast<std::size_t>(kOperandMaskSize)) return 0;
  return StoreMask(operand, letters);
}

int DecodeText(const TDecodeContext& context, int patternKind, TOperand& operand, const char* text) {
  char field[kTextSize];
  switch (patternKind) {
    case kKindVI:
    case kKindVF: {
      const int reg = patternKind == kKindVI ? ReadVIRegister(text, field) : ReadVFRegister(text, field);
      if (reg == kRegisterNumberOutOfRange) return kOperandNumberOutOfRange;
      if (reg < 0) return 0;
      operand.Reg = reg;
      return 1;
    }
    case kKindVIDest:
    case kKindVFDest: {
      const bool vi = patternKind == kKindVIDest;
      const int reg = vi ? ReadVIRegister(text, field) : ReadVFRegister(text, field);
      if (reg == kRegisterNumberOutOfRange) return kOperandNumberOutOfRange;
      if (reg < 0) return 0;
      const bool fits =
          vi ? (!context.Check || MatchesMask(field, context.InstructionMask)) : VFFieldFits(context, field);
      if (!fits) return 0;
      if (std::strlen(field) >= static_cast<std::size_t>(kOperandMaskSize)) return -1;
      operand.Reg = reg;
      return StoreMask(operand, field);
    }
    case kKindAcc: {
      if (std::strncmp(text, "ACC", 3) != 0) return 0;
      const char* letters = text + 3;
      if (context.Check && !MatchesMask(letters, context.InstructionMask)) return 0;
      operand.Kind = kKindAcc;
      return StoreMask(operand, letters);
    }
    case kKindImm24:
    case kKindImm15:
    case kKindImm12: {
      const TImmediate immediate = ReadWideImmediate(context.Machine, text);
      if (immediate.OutOfRange) return kOperandNumberOutOfRange;
      operand.BigImm = immediate.Value;
      return 1;
    }
    case kKindImm11:
    case kKindImm5: {
      const TImmediate immediate = ReadSmallImmediate(context.Machine, text);
      if (immediate.OutOfRange) return kOperandNumberOutOfRange;
      operand.SmallImm = immediate.Value;
      if (patternKind == kKindImm11 && immediate.NamedLabel) {
        CopyRange(operand.LabelRef, text, std::strlen(text));  // at most kMaxTokenLength
      }
      return 1;
    }
    case kKindI: return text[0] == 'I' ? 1 : 0;
    case kKindImm11VI: return DecodeIndexed(context, operand, text, false);
    case kKindImm11VIDest: return DecodeIndexed(context, operand, text, true);
    case kKindVIDestIndirect: return DecodeIndirect(context, operand, text);
    case kKindVIPreDecrement: return DecodePreDecrement(operand, text);
    case kKindVIPostIncrement: return DecodePostIncrement(operand, text);
    case kKindP: return std::strcmp(text, "P") == 0 ? 1 : 0;
    case kKindQ: return std::strcmp(text, "Q") == 0 ? 1 : 0;
    case kKindR: return std::strcmp(text, "R") == 0 ? 1 : 0;
    case kKindVI01:
      if (std::strcmp(text, "VI01") != 0) return 0;
      operand.Reg = 1;
      return 1;
    case kKindFmm32: operand.FloatImm = ReadFloat(text); return 1;
    case kKindRDest: return DecodeRDest(operand, text);
    default: return 1;
  }
}

}  // namespace

int DecodeOperand(TMachine& machine, int line, int unit, int k, const char* text, bool* numberOutOfRange) {
  if (numberOutOfRange != nullptr) *numberOutOfRange = false;
  if (line < 0 || line >= kMaxLines || unit < 0 || unit > 1 || k < 0 || k >= kMaxOperands) return 0;
  TProgramLine& programLine = machine.Lines[line];
  TOperand& operand = programLine.Operands[unit][k];
  ClearOperand(operand);

  const int32_t defIndex = programLine.DefIndex[unit];
  const bool known = defIndex >= 0 && defIndex < machine.InstrDefs.Count && defIndex < kMaxInstrDefs;
  const TInstrDef* def = known ? &machine.InstrDefs.Defs[defIndex] : nullptr;
  const int patternKind = def != nullptr ? PatternKind(def->OperandPatterns[k]) : kKindNone;
  const int variant = programLine.VariantCode[unit];
  operand.Kind = patternKind;
  if (variant > kVariantQ && k == 0) operand.Kind = kKindAcc;
  if (k == 2 && (variant == kVariantI || variant == kVariantAI)) operand.Kind = kKindI;
  if (k == 2 && (variant == kVariantQ || variant == kVariantAQ)) operand.Kind = kKindQ;

  if (text == nullptr) text = "";
  const std::size_t length = strnlen(text, kMaxTokenLength + 1);
  if (length > static_cast<std::size_t>(kMaxTokenLength)) return -1;
  char upper[kTextSize];
  for (std::size_t i = 0; i < length; ++i) upper[i] = Upper(text[i]);
  upper[length] = '\0';

  const TDecodeContext context{
      machine, def, k, variant, def != nullptr && EndsWithDest(def->Mnemonic), programLine.DestMask[unit]};
  const int fit = DecodeText(context, patternKind, operand, upper);
  if (fit != kOperandNumberOutOfRange) return fit;
  if (numberOutOfRange != nullptr) *numberOutOfRange = true;
  return -1;
}

bool MatchesMask(const char* field, const char* reference) {
  if (field == nullptr || *field == '\0') return true;
  if (reference == nullptr) reference = "";
  for (const char* p = field; *p != '\0'; ++p) {
    if (std::strchr(reference, *p) == nullptr) return false;
  }
  for (const char* p = reference; *p != '\0'; ++p) {
    if (std::strchr(field, *p) == nullptr) return false;
  }
  return true;
}

TImmediate ReadSmallImmediate(const TMachine& machine, const char* text) {
  TImmediate result;
  if (text == nullptr) return result;
  char copy[kTextSize];
  CopyToken(copy, text);
  int32_t adjustment = 0;
  if (char* sign = std::strpbrk(copy, "+-")) {
    adjustment =
        *sign == '+' ? ReadDecimal(sign + 1, &result.OutOfRange) : ReadDecimal(sign, &result.OutOfRange);
    *sign = '\0';
  }
  // An empty name ("-3", "+5") is a number, even beside a label line ":".
  const int count = copy[0] == '\0' ? 0 : (machine.LabelCount < kMaxLabels ? machine.LabelCount : kMaxLabels);
  for (int i = 0; i < count; ++i) {
    if (EqualsUpperCased(machine.Labels[i].Name, copy)) {
      result.Value = WrappingAdd(static_cast<uint32_t>(machine.Labels[i].Line), adjustment);
      result.NamedLabel = true;
      return result;
    }
  }
  bool outOfRange = false;
  result.Value = WrappingAdd(static_cast<uint32_t>(ReadNumber(copy, outOfRange)), adjustment);
  result.OutOfRange = result.OutOfRange || outOfRange;
  return result;
}

TImmediate ReadWideImmediate(const TMachine& machine, const char* text) {
  TImmediate result;
  if (text == nullptr) return result;
  char copy[kTextSize];
  CopyToken(copy, text);
  const char* body = copy;
  const std::size_t length = std::strlen(copy);
  if (length >= 2 && copy[0] == '(' && copy[length - 1] == ')') {
    copy[length - 1] = '\0';
    body = copy + 1;
  }
  const int count = body[0] == '\0' ? 0 : (machine.LabelCount < kMaxLabels ? machine.LabelCount : kMaxLabels);
  for (int i = 0; i < count; ++i) {
    if (std::strcmp(machine.Labels[i].Name, body) == 0) {
      result.Value = machine.Labels[i].Line;
      result.NamedLabel = true;
      return result;
    }
  }
  result.Value = ReadNumber(body, result.OutOfRange);
  return result;
}

uint32_t ReadHexadecimal(const char* text) {
  if (text == nullptr) return 0;
  const char* begin = text;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p == 'X' || *p == 'x') {
      begin = p + 1;
      break;
    }
  }
  return HexadecimalRange(begin, begin + std::strlen(begin));
}

float ReadFloat(const char* text) {
  if (text == nullptr) return 0.0f;
  const char* p = text;
  while (IsSpace(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  // Decimal numbers only: no names such as INF or NAN, no hexadecimal form.
  if (!IsDigit(*p) && !(*p == '.' && IsDigit(p[1]))) return 0.0f;
  const char* end = p + std::strlen(p);
  double magnitude = 0.0;
  const std::from_chars_result read = std::from_chars(p, end, magnitude, std::chars_format::general);
  if (read.ec == std::errc::result_out_of_range) {
    magnitude = OutOfRangeMagnitude(p, read.ptr);
  } else if (read.ec != std::errc{}) {
    magnitude = 0.0;
  }
  // Rounded to the nearest single; beyond its range that is an infinity.
  return static_cast<float>(negative ? -magnitude : magnitude);
}

int ReadVIRegister(const char* text, char* field) {
  if (text == nullptr) {
    field[0] = '\0';
    return -1;
  }
  return ReadRegister(text, 'I', 15, field);
}

int ReadVFRegister(const char* text, char* field) {
  if (text == nullptr) {
    field[0] = '\0';
    return -1;
  }
  return ReadRegister(text, 'F', 31, field);
}

}  // namespace zarvik
