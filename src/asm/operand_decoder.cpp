// The operand decoder: reads one operand text according to the kind its
// definition's pattern names, and the number readers it rests on.
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <system_error>

#include "asm/assembler.h"
#include "core/decimal_place.h"

namespace zarvik {
namespace {

// Reads one operand text into the TOperand of a program line. DecodeOperand clears the operand,
// finds the kind its definition's pattern names, and passes the capitalised text through
// DecodeText to the reader for that kind. The half's DefIndex, VariantCode and DestMask must
// already be stored, since they choose the kind and the mask test. Readers share a context and
// answer 1 for a fit, 0 for a misfit that still loads and -1 for a line to refuse, leaving the
// reason for a misfit in the report. The number and register readers below can also be called on
// their own.
constexpr int kTextSize = kMaxTokenLength + 1;

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// The range from tab to carriage return takes in newline, vertical tab and form feed too.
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

// A non-digit and the digit 0 both give 0, so a caller cannot tell them apart by the result.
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
  // Walks from the last character backwards: "1F" gives 15 at place 0, then 1 << 4 = 16 at place
  // 1, 31 together. Stopping after eight places keeps the shift at 28 or less.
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
  // True only when both strings end together, so a name that is a mere prefix of the text does not
  // match.
  return *name == *text;
}

// A hexadecimal digit beyond the eighth from the end puts the number past 32
// bits: it then reads as the largest pattern.
uint32_t ReadHexadecimalNumber(const char* text, bool& outOfRange) {
  const std::size_t length = std::strlen(text);
  // Written as i + 8 < length because length - 8 would wrap around for a short text. With nine
  // digits just the first is tested: "100000000" is out of range, while "000000001" still reads as
  // 1.
  for (std::size_t i = 0; i + 8 < length; ++i) {
    if (HexDigit(text[i]) != 0) {
      outOfRange = true;
      return UINT32_MAX;
    }
  }
  return ReadHexadecimal(text);
}

// Tells a real number from a name that would read as 0: blanks, then at most one sign, then a
// digit must follow.
bool StartsWithDigit(const char* text) {
  while (IsSpace(*text)) ++text;
  if (*text == '+' || *text == '-') ++text;
  return IsDigit(*text);
}

// After the leading zeros, an "X" introduces a hexadecimal number.
int32_t ReadNumber(const char* text, TImmediate& result) {
  // Expects capitals. "0X1F" skips the zero, meets the X and reads 31; "012" stops at the 1 and
  // goes to the decimal reader with its full text.
  const char* p = text;
  while (*p == '0') ++p;
  // The bit pattern is kept when it becomes signed, so "0XFFFFFFFF" gives -1.
  if (*p == 'X') return static_cast<int32_t>(ReadHexadecimalNumber(p + 1, result.OutOfRange));
  bool outOfRange = false;
  const int32_t value = ReadDecimal(text, &outOfRange);
  // Merged rather than assigned: ReadSmallImmediate may already have set the flag while reading
  // the offset after a sign.
  result.OutOfRange = result.OutOfRange || outOfRange;
  // An empty text is not reported as a missing number, because ReadSmallImmediate passes one for
  // "-3" once the signed part has been cut off.
  if (*text != '\0' && !StartsWithDigit(text)) result.NoNumber = true;
  return value;
}

// The value from_chars cannot give: beyond the double range the magnitude is
// infinite or zero, as the leading digit's decimal place says.
double OutOfRangeMagnitude(const char* begin, const char* end) {
  const std::string_view literal(begin, static_cast<std::size_t>(end - begin));
  // For "1E400" the leading digit stands far above the decimal point, so the result is infinite;
  // for "1E-400" it stands far below, so the result is zero.
  return LeadingDecimalPlace(literal) > 0 ? std::numeric_limits<double>::infinity() : 0.0;
}

// Compares the capitalised pattern with the table of kind names. A pattern found nowhere gives
// kKindNone, for which DecodeText accepts the text without reading it.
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
  // The length test comes first because the subtraction would otherwise point before the start of
  // a short mnemonic.
  return length >= 5 && std::strncmp(mnemonic + length - 5, ".DEST", 5) == 0;
}

// Splits a register text into number and field letters. "VF07.XY" skips the zero, reads 7, passes
// the digit and the point, and leaves "XY" in the field. The field is emptied first, so every
// failure return leaves it empty.
int ReadRegister(const char* text, char second, int highest, char* field) {
  field[0] = '\0';
  // The second character is looked at only after the first matched, so an empty text is not read
  // past its terminator.
  if (text[0] != 'V' || text[1] != second) return -1;
  const char* p = text + 2;
  while (*p == '0') ++p;
  // A register number made of zeros alone, as in "VI00", is used up by the loop above: it is
  // register 0 without field letters.
  if (*p == '\0') return 0;
  const int32_t number = ReadDecimal(p);  // beyond 32 bits: the nearest end, no register
  const char* rest = p;
  while (IsDigit(*rest)) ++rest;
  if (*rest == '.') ++rest;
  if (number < 0 || number > highest) return -1;
  // The caller's field buffer holds kMaxTokenLength characters and a terminator. The register
  // readers can be given text of any length, so the rest is measured before it is copied.
  const std::size_t length = strnlen(rest, kMaxTokenLength + 1);
  if (length > static_cast<std::size_t>(kMaxTokenLength)) return -1;
  CopyRange(field, rest, length);
  return number;
}

// Stores a field text as the operand's Mask; -1 when it does not fit.
int StoreMask(TOperand& operand, const char* field) {
  const std::size_t length = std::strlen(field);
  // The comparison includes equality because the terminator needs a byte of Mask too.
  if (length >= static_cast<std::size_t>(kOperandMaskSize)) return -1;
  CopyRange(operand.Mask, field, length);
  return 1;
}

// What one decoding works with.
struct TDecodeContext {
  // Built once per operand by DecodeOperand and passed as const; the readers can still write the
  // report, as it is held by reference.
  const TMachine& Machine;
  const TInstrDef* Def;  // nullptr when the half names no definition
  int K;
  int Variant;
  // When false, field letters are accepted without comparison with the instruction's mask.
  bool Check;
  const char* InstructionMask;
  TOperandReport& Report;
};

std::string Quoted(const char* text) { return "\"" + std::string(text) + "\""; }

// A misfit: the operand keeps its cleared fields; the report says why.
int Misfit(const TDecodeContext& context, std::string cause) {
  // The first cause stays. An indexed operand with both a bad offset and a bad register therefore
  // reports the offset, which is read first. The result is 0 in either case, so a reader can
  // return this call directly.
  if (context.Report.Cause.empty()) context.Report.Cause = std::move(cause);
  return 0;
}

const char* FileName(char second) { return second == 'I' ? "VI" : "VF"; }

// Why a register text is none: not of that file, or a number beyond it.
int RegisterMisfit(const TDecodeContext& context, const char* text, char second) {
  const char* file = FileName(second);
  // These limits must agree with the ones ReadVIRegister and ReadVFRegister pass on, or the
  // message would name a wrong range.
  const int highest = second == 'I' ? 15 : 31;
  const std::string range = std::string(" (") + file + "00 to " + file + std::to_string(highest) + ")";
  if (*text == '\0')
    return Misfit(context, std::string("no ") + file + " register given: it reads as " + file + "00");
  if (text[0] != 'V' || text[1] != second) {
    return Misfit(context, Quoted(text) + " is no " + file + " register: it reads as " + file + "00");
  }
  return Misfit(context, Quoted(text) + " is beyond the " + file + " registers" + range + ": it reads as " +
                             file + "00");
}

int FieldMisfit(const TDecodeContext& context, const char* field, const char* reference, const char* file) {
  return Misfit(context, "field letters " + Quoted(field) + " do not match " + reference +
                             ": the operand reads as " + file + "00");
}

std::string MaskPhrase(const char* mask) {
  return *mask == '\0' ? std::string("the empty mask") : "the mask " + Quoted(mask);
}

// Records what an immediate reading found: the label it named, a number
// beyond 32 bits, a name that is no label.
void NoteImmediate(const TDecodeContext& context, const TImmediate& immediate, const char* text) {
  if (immediate.NamedLabel) context.Report.LabelIndex = immediate.LabelIndex;
  // One reading gives at most one of these two messages, and the range takes precedence over the
  // missing number.
  if (immediate.OutOfRange) {
    Misfit(context, Quoted(text) + " is beyond the 32-bit range: it reads as the nearest end, " +
                        std::to_string(immediate.Value));
  } else if (immediate.NoNumber) {
    Misfit(context,
           Quoted(text) + " is no label and no number: it reads as " + std::to_string(immediate.Value));
  }
}

// The wide immediate finds labels only as written; a name that differs in
// case alone deserves saying so.
void NoteWideImmediate(const TDecodeContext& context, const TImmediate& immediate, const char* text) {
  // Runs first so that its general message is there if no label matches. For a label written
  // "loop" and the operand "LOOP", the search below finds the name in another case and puts the
  // more exact reason in its place.
  NoteImmediate(context, immediate, text);
  if (!immediate.NoNumber) return;
  const int count = context.Machine.LabelCount < kMaxLabels ? context.Machine.LabelCount : kMaxLabels;
  for (int i = 0; i < count; ++i) {
    if (!EqualsUpperCased(context.Machine.Labels[i].Name, text)) continue;
    // Assigned directly, since Misfit would keep the message that NoteImmediate has just stored.
    context.Report.Cause = Quoted(text) +
                           " names no label: here a label is found only as written in capitals, and \"" +
                           context.Machine.Labels[i].Name + "\" is not; it reads as 0";
    return;
  }
}

// The mask test of a VF register with field letters: the last operand of a
// broadcast form may name only its broadcast lane; the others must name the
// instruction's lanes.
int VFFieldFits(const TDecodeContext& context, const char* field) {
  if (!context.Check) return 1;
  if (context.K == context.Def->OperandCount - 1) {
    // The lane is the variant's distance from the first of its group: kVariantZ - kVariantX is 2,
    // and so is kVariantAZ - kVariantAX, which both pick "Z" from the letters below.
    int lane = -1;
    if (context.Variant >= kVariantX && context.Variant <= kVariantW) lane = context.Variant - kVariantX;
    if (context.Variant >= kVariantAX && context.Variant <= kVariantAW) lane = context.Variant - kVariantAX;
    if (lane < 0) return 1;
    // A string of one letter, because MatchesMask takes terminated text. An empty field passes the
    // test as well.
    const char letter[2] = {"XYZW"[lane], '\0'};
    if (MatchesMask(field, letter)) return 1;
    return FieldMisfit(context, field, (std::string("the broadcast lane ") + letter).c_str(), "VF");
  }
  if (MatchesMask(field, context.InstructionMask)) return 1;
  return FieldMisfit(context, field, MaskPhrase(context.InstructionMask).c_str(), "VF");
}

int ViFieldFits(const TDecodeContext& context, const char* field) {
  if (!context.Check || MatchesMask(field, context.InstructionMask)) return 1;
  return FieldMisfit(context, field, MaskPhrase(context.InstructionMask).c_str(), "VI");
}

// "IMM11(VI)" and "IMM11(VI)DEST": an offset, then a VI register in
// parentheses; the DEST form takes field letters after the ")" too.
int DecodeIndexed(const TDecodeContext& context, TOperand& operand, const char* text, bool withField) {
  // Cuts the text at its parentheses. "LOOP+2(VI03)" gives the offset "LOOP+2" and the register
  // text "VI03"; SmallImm becomes the line of LOOP plus 2 and Reg becomes 3.
  const char* open = std::strchr(text, '(');
  if (open == nullptr) {
    return Misfit(context, Quoted(text) + " is no indexed operand OFFSET(VIxx): it reads as 0(VI00)");
  }
  char offset[kTextSize];
  CopyRange(offset, text, static_cast<std::size_t>(open - text));
  const TImmediate immediate = ReadSmallImmediate(context.Machine, offset);
  NoteImmediate(context, immediate, offset);
  // The reader works on its own copy, so LabelRef receives the offset as given, with any "+2"
  // still attached.
  if (immediate.NamedLabel) CopyRange(operand.LabelRef, offset, std::strlen(offset));
  const char* close = std::strchr(open + 1, ')');
  if (close == nullptr) return Misfit(context, Quoted(text) + " lacks its \")\": it reads as 0(VI00)");
  char registerText[kTextSize];
  const std::size_t inside = static_cast<std::size_t>(close - open - 1);
  CopyRange(registerText, open + 1, inside);
  // Joining the letters after ")" to the register text turns "VI03" and "XY" into "VI03XY", the
  // form ReadVIRegister already knows how to split.
  if (withField) std::strcpy(registerText + inside, close + 1);  // both parts come from one text
  char field[kTextSize];
  const int reg = ReadVIRegister(registerText, field);
  if (reg < 0) return RegisterMisfit(context, registerText, 'I');
  if (withField) {
    if (ViFieldFits(context, field) == 0) return 0;
    // Tested before SmallImm and Reg are written, so a refused operand does not hold a value and
    // register without their mask.
    if (std::strlen(field) >= static_cast<std::size_t>(kOperandMaskSize)) return -1;
  }
  operand.SmallImm = immediate.Value;
  operand.Reg = reg;
  return withField ? StoreMask(operand, field) : 1;
}

// "(VI)DEST": "(", the register, ")", the field letters.
int DecodeIndirect(const TDecodeContext& context, TOperand& operand, const char* text) {
  // As in the indexed form, the parentheses are dropped and the letters joined on: "(VI02)XY" is
  // read as "VI02XY", register 2 with field "XY".
  if (text[0] != '(') return Misfit(context, Quoted(text) + " is no operand (VIxx): it reads as (VI00)");
  const char* close = std::strchr(text + 1, ')');
  if (close == nullptr) return Misfit(context, Quoted(text) + " lacks its \")\": it reads as (VI00)");
  char registerText[kTextSize];
  const std::size_t inside = static_cast<std::size_t>(close - text - 1);
  CopyRange(registerText, text + 1, inside);
  std::strcpy(registerText + inside, close + 1);
  char field[kTextSize];
  const int reg = ReadVIRegister(registerText, field);
  if (reg < 0) return RegisterMisfit(context, registerText, 'I');
  if (ViFieldFits(context, field) == 0) return 0;
  if (std::strlen(field) >= static_cast<std::size_t>(kOperandMaskSize)) return -1;
  operand.Reg = reg;
  return StoreMask(operand, field);
}

int DecodePreDecrement(const TDecodeContext& context, TOperand& operand, const char* text) {
  // The three fixed characters are compared first, which makes text + 3 a valid place to look for
  // the closing parenthesis.
  if (std::strncmp(text, "(--", 3) != 0) {
    return Misfit(context, Quoted(text) + " is no operand (--VIxx): it reads as (--VI00)");
  }
  const char* close = std::strchr(text + 3, ')');
  if (close == nullptr) return Misfit(context, Quoted(text) + " lacks its \")\": it reads as (--VI00)");
  char registerText[kTextSize];
  CopyRange(registerText, text + 3, static_cast<std::size_t>(close - text - 3));
  char field[kTextSize];
  const int reg = ReadVIRegister(registerText, field);
  if (reg < 0) return RegisterMisfit(context, registerText, 'I');
  operand.Reg = reg;
  return 1;
}

int DecodePostIncrement(const TDecodeContext& context, TOperand& operand, const char* text) {
  const std::size_t length = std::strlen(text);
  // Recognised from its end: "(VI05++)" has eight characters, of which the four after the first
  // make up the register text "VI05".
  if (length < 3 || std::strcmp(text + length - 3, "++)") != 0) {
    return Misfit(context, Quoted(text) + " is no operand (VIxx++): it reads as (VI00++)");
  }
  char registerText[kTextSize] = {};
  // A text of exactly "++)" would make length - 4 wrap around. It leaves the register text empty
  // instead, and that is reported as no register given.
  if (length > 3) CopyRange(registerText, text + 1, length - 4);  // without the "(" and the "++)"
  char field[kTextSize];
  const int reg = ReadVIRegister(registerText, field);
  if (reg < 0) return RegisterMisfit(context, registerText, 'I');
  if (std::strlen(field) >= static_cast<std::size_t>(kOperandMaskSize)) return -1;
  operand.Reg = reg;
  return StoreMask(operand, field);
}

// "R" with lane letters, directly or after a ".".
int DecodeRDest(const TDecodeContext& context, TOperand& operand, const char* text) {
  if (text[0] != 'R') return Misfit(context, "expected R with lane letters, found " + Quoted(text));
  const char* letters = text + 1;
  // The point is optional, so "RXY" and "R.XY" store the same letters.
  if (*letters == '.') ++letters;
  for (const char* p = letters; *p != '\0'; ++p) {
    if (std::strchr("XYZW", *p) == nullptr) {
      return Misfit(context, Quoted(text) + " holds a letter other than X, Y, Z, W: no lane is named");
    }
  }
  if (std::strlen(letters) >= static_cast<std::size_t>(kOperandMaskSize)) return 0;
  return StoreMask(operand, letters);
}

int DecodeExactly(const TDecodeContext& context, const char* text, const char* name) {
  if (std::strcmp(text, name) == 0) return 1;
  return Misfit(context, std::string("expected ") + name + ", found " + Quoted(text));
}

// Answers 1 even for a text that is no number: the value then reads as 0.0 and the report alone
// carries the warning.
int DecodeFloat(const TDecodeContext& context, TOperand& operand, const char* text) {
  operand.FloatImm = ReadFloat(text);
  // A number may begin with its point, as in ".5"; the signed form "+.5" is let through just
  // below.
  if (!StartsWithDigit(text) && !(text[0] == '.' && IsDigit(text[1]))) {
    const bool signedPoint = (text[0] == '+' || text[0] == '-') && text[1] == '.' && IsDigit(text[2]);
    if (!signedPoint) Misfit(context, Quoted(text) + " is no number: it reads as 0.0");
  } else if (std::isinf(operand.FloatImm)) {
    Misfit(context, Quoted(text) + " is beyond single precision: it reads as an infinity");
  }
  return 1;
}

// Serves four kinds. The plain ones need just the number; the DEST ones go on to test and store
// the field letters.
int DecodeRegister(const TDecodeContext& context, int patternKind, TOperand& operand, const char* text) {
  char field[kTextSize];
  const bool vi = patternKind == kKindVI || patternKind == kKindVIDest;
  const int reg = vi ? ReadVIRegister(text, field) : ReadVFRegister(text, field);
  if (reg < 0) return RegisterMisfit(context, text, vi ? 'I' : 'F');
  if (patternKind == kKindVI || patternKind == kKindVF) {
    operand.Reg = reg;
    return 1;
  }
  if ((vi ? ViFieldFits(context, field) : VFFieldFits(context, field)) == 0) return 0;
  // Checked ahead of StoreMask so that Reg is not set when the line is refused.
  if (std::strlen(field) >= static_cast<std::size_t>(kOperandMaskSize)) return -1;
  operand.Reg = reg;
  return StoreMask(operand, field);
}

// Dispatches on the pattern's kind and not on operand.Kind, which a form suffix may already have
// changed.
int DecodeText(const TDecodeContext& context, int patternKind, TOperand& operand, const char* text) {
  switch (patternKind) {
    case kKindVI:
    case kKindVF:
    case kKindVIDest:
    case kKindVFDest: return DecodeRegister(context, patternKind, operand, text);
    case kKindAcc: {
      if (std::strncmp(text, "ACC", 3) != 0) return Misfit(context, "expected ACC, found " + Quoted(text));
      // What follows the three letters is the field: "ACCXY" leaves "XY" for the mask test and for
      // Mask.
      const char* letters = text + 3;
      if (context.Check && !MatchesMask(letters, context.InstructionMask)) {
        return Misfit(context, "field letters " + Quoted(letters) + " do not match " +
                                   MaskPhrase(context.InstructionMask) + ": no ACC lane is named");
      }
      operand.Kind = kKindAcc;
      return StoreMask(operand, letters);
    }
    case kKindImm24:
    case kKindImm15:
    case kKindImm12: {
      // The result is a fit even for an unknown name, which stores 0 and leaves its reason in the
      // report.
      const TImmediate immediate = ReadWideImmediate(context.Machine, text);
      NoteWideImmediate(context, immediate, text);
      operand.BigImm = immediate.Value;
      return 1;
    }
    case kKindImm11:
    case kKindImm5: {
      const TImmediate immediate = ReadSmallImmediate(context.Machine, text);
      NoteImmediate(context, immediate, text);
      operand.SmallImm = immediate.Value;
      // Of the two small kinds, just this one keeps the label's text in LabelRef; both record the
      // label's index in the report.
      if (patternKind == kKindImm11 && immediate.NamedLabel) {
        CopyRange(operand.LabelRef, text, std::strlen(text));  // at most kMaxTokenLength
      }
      return 1;
    }
    case kKindI: return text[0] == 'I' ? 1 : Misfit(context, "expected I, found " + Quoted(text));
    case kKindImm11VI: return DecodeIndexed(context, operand, text, false);
    case kKindImm11VIDest: return DecodeIndexed(context, operand, text, true);
    case kKindVIDestIndirect: return DecodeIndirect(context, operand, text);
    case kKindVIPreDecrement: return DecodePreDecrement(context, operand, text);
    case kKindVIPostIncrement: return DecodePostIncrement(context, operand, text);
    case kKindP: return DecodeExactly(context, text, "P");
    case kKindQ: return DecodeExactly(context, text, "Q");
    case kKindR: return DecodeExactly(context, text, "R");
    case kKindVI01:
      if (DecodeExactly(context, text, "VI01") == 0) return 0;
      // The pattern allows a single register, so its number is set here instead of being read from
      // the text.
      operand.Reg = 1;
      return 1;
    case kKindFmm32: return DecodeFloat(context, operand, text);
    case kKindRDest: return DecodeRDest(context, operand, text);
    // Kinds without a reader, kKindNone among them, accept whatever stands there and leave the
    // operand cleared.
    default: return 1;
  }
}

// A form suffix makes an operand the accumulator, I or Q whatever its
// pattern says: the text fails the pattern by design, and what matters is
// whether it names what the form takes.
bool OverriddenFits(const TDecodeContext& context, int kind, const char* text) {
  switch (kind) {
    case kKindAcc:
      return std::strncmp(text, "ACC", 3) == 0 &&
             (!context.Check || MatchesMask(text + 3, context.InstructionMask));
    case kKindI: return text[0] == 'I';
    case kKindQ: return std::strcmp(text, "Q") == 0;
    default: return true;
  }
}

}  // namespace

int DecodeOperand(TMachine& machine, int line, int unit, int k, const char* text, TOperandReport* reportOut) {
  TOperandReport scratch;
  // Gives the readers a report to write to even when the caller asked for none, which spares each
  // of them a null test.
  TOperandReport& report = reportOut != nullptr ? *reportOut : scratch;
  report = TOperandReport{};
  // Indices outside the store give 0 before the machine is touched, with an empty report.
  if (line < 0 || line >= kMaxLines || unit < 0 || unit > 1 || k < 0 || k >= kMaxOperands) return 0;
  TProgramLine& programLine = machine.Lines[line];
  TOperand& operand = programLine.Operands[unit][k];
  // Clearing comes before reading because the misfit paths rely on it: they return without writing
  // a register or value.
  ClearOperand(operand);

  const int32_t defIndex = programLine.DefIndex[unit];
  // The index is held against the loaded count and the size of the table. If it fails either,
  // there is no definition and the pattern becomes kKindNone.
  const bool known = defIndex >= 0 && defIndex < machine.InstrDefs.Count && defIndex < kMaxInstrDefs;
  const TInstrDef* def = known ? &machine.InstrDefs.Defs[defIndex] : nullptr;
  const int patternKind = def != nullptr ? PatternKind(def->OperandPatterns[k]) : kKindNone;
  const int variant = programLine.VariantCode[unit];
  operand.Kind = patternKind;
  // The variants after kVariantQ are the accumulator forms, from "A" to "AW" in the splitter's
  // suffix table, and their first operand is the destination.
  if (variant > kVariantQ && k == 0) operand.Kind = kKindAcc;
  if (k == 2 && (variant == kVariantI || variant == kVariantAI)) operand.Kind = kKindI;
  if (k == 2 && (variant == kVariantQ || variant == kVariantAQ)) operand.Kind = kKindQ;

  // A null text is treated as an empty one and can end in the missing-operand message below.
  if (text == nullptr) text = "";
  const std::size_t length = strnlen(text, kMaxTokenLength + 1);
  // The scan stops one character past the limit, enough to tell that a text is too long without
  // measuring all of it.
  if (length > static_cast<std::size_t>(kMaxTokenLength)) return -1;
  char upper[kTextSize];
  for (std::size_t i = 0; i < length; ++i) upper[i] = Upper(text[i]);
  upper[length] = '\0';

  // Saved before decoding, since the ACC case of DecodeText writes operand.Kind.
  const int formKind = operand.Kind;
  const TDecodeContext context{
      machine, def, k, variant, def != nullptr && EndsWithDest(def->Mnemonic), programLine.DestMask[unit],
      report};
  const int fit = DecodeText(context, patternKind, operand, upper);
  // With an accumulator form over a VF pattern, "ACC" fails as a register and leaves a complaint.
  // That complaint is dropped and the text judged again. The returned fit stays the pattern's, so
  // 0 here does not by itself mean a wrong operand.
  if (formKind != patternKind) {
    // The form's own operand: judged by what the form takes, not the pattern.
    report.Cause.clear();
    if (!OverriddenFits(context, formKind, upper)) {
      report.Cause =
          std::string("this form takes ") + kOperandKindNames[formKind] + " here, found " + Quoted(upper);
    }
  }
  // Mainly for immediates, which read an empty text as 0 without a complaint. Register kinds have
  // already given a reason, and it is kept.
  if (length == 0 && patternKind != kKindNone && report.Cause.empty()) {
    report.Cause = "the operand is missing: it reads as 0";
  }
  return fit;
}

bool MatchesMask(const char* field, const char* reference) {
  // An operand without field letters fits any mask, even an empty one.
  if (field == nullptr || *field == '\0') return true;
  if (reference == nullptr) reference = "";
  for (const char* p = field; *p != '\0'; ++p) {
    if (std::strchr(reference, *p) == nullptr) return false;
  }
  // The second pass finds letters the field lacks: "X" against "XY" passes the first loop and
  // fails here, while "XYX" against "XY" passes both.
  for (const char* p = reference; *p != '\0'; ++p) {
    if (std::strchr(field, *p) == nullptr) return false;
  }
  return true;
}

// Takes a name or number with an optional signed offset, looking among the labels first and
// reading a number if none matches. "10-3" splits into 10 and -3 and gives 7.
TImmediate ReadSmallImmediate(const TMachine& machine, const char* text) {
  TImmediate result;
  if (text == nullptr) return result;
  char copy[kTextSize];
  CopyToken(copy, text);
  int32_t adjustment = 0;
  // The cut is made at the first sign. A plus is stepped over, while a minus stays with its digits
  // so that the decimal reader returns a negative offset.
  if (char* sign = std::strpbrk(copy, "+-")) {
    adjustment =
        *sign == '+' ? ReadDecimal(sign + 1, &result.OutOfRange) : ReadDecimal(sign, &result.OutOfRange);
    *sign = '\0';
  }
  // An empty name ("-3", "+5") is a number, even beside a label line ":".
  const int count = copy[0] == '\0' ? 0 : (machine.LabelCount < kMaxLabels ? machine.LabelCount : kMaxLabels);
  // The search stops at the first match, so of two labels that differ in case alone the earlier
  // one in the table is taken.
  for (int i = 0; i < count; ++i) {
    if (EqualsUpperCased(machine.Labels[i].Name, copy)) {
      // The label's line plus the offset wraps at 32 bits instead of overflowing a signed integer.
      result.Value = WrappingAdd(static_cast<uint32_t>(machine.Labels[i].Line), adjustment);
      result.NamedLabel = true;
      result.LabelIndex = i;
      return result;
    }
  }
  result.Value = WrappingAdd(static_cast<uint32_t>(ReadNumber(copy, result)), adjustment);
  return result;
}

// Unlike the small reader, takes no offset after a label: the whole text must be the label's name
// or be read as a number.
TImmediate ReadWideImmediate(const TMachine& machine, const char* text) {
  TImmediate result;
  if (text == nullptr) return result;
  char copy[kTextSize];
  CopyToken(copy, text);
  const char* body = copy;
  const std::size_t length = std::strlen(copy);
  // One enclosing pair of parentheses is removed, so "(LOOP)" and "LOOP" name the same label. The
  // length test keeps a single character from counting as both ends.
  if (length >= 2 && copy[0] == '(' && copy[length - 1] == ')') {
    copy[length - 1] = '\0';
    body = copy + 1;
  }
  const int count = body[0] == '\0' ? 0 : (machine.LabelCount < kMaxLabels ? machine.LabelCount : kMaxLabels);
  for (int i = 0; i < count; ++i) {
    // An exact comparison: DecodeText passes capitals, so a label written with small letters is
    // not found and NoteWideImmediate explains why.
    if (std::strcmp(machine.Labels[i].Name, body) == 0) {
      result.Value = machine.Labels[i].Line;
      result.NamedLabel = true;
      result.LabelIndex = i;
      return result;
    }
  }
  result.Value = ReadNumber(body, result);
  return result;
}

uint32_t ReadHexadecimal(const char* text) {
  if (text == nullptr) return 0;
  const char* begin = text;
  // Reading starts after the first X in either case, or at the beginning when there is none:
  // "0X1F" and "1F" both give 31.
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
  // The sign is taken off by hand because std::from_chars does not accept a leading plus.
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  // Decimal numbers only: no names such as INF or NAN, no hexadecimal form.
  if (!IsDigit(*p) && !(*p == '.' && IsDigit(p[1]))) return 0.0f;
  const char* end = p + std::strlen(p);
  double magnitude = 0.0;
  // Does not depend on the locale and stops at the first character that cannot belong to the
  // number, so "1.5F" reads as 1.5.
  const std::from_chars_result read = std::from_chars(p, end, magnitude, std::chars_format::general);
  if (read.ec == std::errc::result_out_of_range) {
    // On a range error from_chars leaves the magnitude unchanged, so it has to be worked out here.
    // read.ptr ends the literal before any trailing text.
    magnitude = OutOfRangeMagnitude(p, read.ptr);
  } else if (read.ec != std::errc{}) {
    magnitude = 0.0;
  }
  // Rounded to the nearest single; beyond its range that is an infinity.
  return static_cast<float>(negative ? -magnitude : magnitude);
}

int ReadVIRegister(const char* text, char* field) {
  if (text == nullptr) {
    // Empties the field on a null text too, so a caller may look at it after any failure.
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
