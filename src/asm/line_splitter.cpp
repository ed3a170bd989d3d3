// The line splitter: cuts an instruction line into the two mnemonic tokens and
// their operand texts, and finds the definition each token names.
#include <cstring>
#include <string>

#include "asm/assembler.h"

namespace zarvik {
namespace {

constexpr int kTextSize = kMaxTokenLength + 1;

// Variant suffixes as typed in a token, in capitals, indexed by variant code.
constexpr const char* kTokenSuffixes[kVariantCount] = {
    "", "I", "X", "Y", "Z", "W", "Q", "A", "AI", "AQ", "AX", "AY", "AZ", "AW",
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// A mask holds each of X, Y, Z, W at most once and nothing else.
bool ValidMask(const char* mask) {
  int distinct = 0;
  for (const char letter : {'X', 'Y', 'Z', 'W'}) {
    if (std::strchr(mask, letter) != nullptr) ++distinct;
  }
  return static_cast<std::size_t>(distinct) == std::strlen(mask);
}

// The variant a token names for a definition's base, or -1.
int VariantOf(const char* token, const char* base, int32_t variantSet) {
  if (std::strcmp(token, base) == 0) return std::strcmp(token, "CLIPW") == 0 ? kVariantW : kVariantPlain;
  if (variantSet == 0) return -1;
  const std::size_t baseLength = std::strlen(base);
  if (std::strncmp(token, base, baseLength) != 0) return -1;
  const char* suffix = token + baseLength;
  for (int variant = kVariantI; variant <= kVariantW; ++variant) {
    if (std::strcmp(suffix, kTokenSuffixes[variant]) == 0) return variant;
  }
  if (variantSet != 2) return -1;
  for (int variant = kVariantQ; variant < kVariantCount; ++variant) {
    if (std::strcmp(suffix, kTokenSuffixes[variant]) == 0) return variant;
  }
  return -1;
}

// Upper-cases the token [begin, end) and looks it up; false when it is too
// long or names no definition of the unit.
bool LookupToken(const TInstrDefs& defs, const char* begin, const char* end, int unit,
                 TMnemonicMatch& match) {
  const std::size_t length = static_cast<std::size_t>(end - begin);
  if (length > static_cast<std::size_t>(kMaxTokenLength)) return false;
  char token[kTextSize];
  for (std::size_t i = 0; i < length; ++i) token[i] = Upper(begin[i]);
  token[length] = '\0';
  return LookupMnemonic(defs, token, unit, match);
}

// Stores what the lookup found into one half of the line.
void StoreHalf(TProgramLine& line, int unit, const TMnemonicMatch& match) {
  line.DefIndex[unit] = match.DefIndex;
  line.VariantCode[unit] = match.VariantCode;
  std::memcpy(line.DestMask[unit], match.Mask, sizeof match.Mask);
}

const char* UnitName(int unit) { return unit == kUnitUpper ? "upper" : "lower"; }

std::string Quote(const char* begin, std::size_t length) { return "\"" + std::string(begin, length) + "\""; }

// Why a line was refused and what else it holds, for the diagnostics.
class TCause {
 public:
  TCause(const char* line, TLineFindings* findings) : line_(line), findings_(findings) {}
  // The error lies at [at, at + length) of the line.
  bool Set(std::string text, const char* at = nullptr, std::size_t length = 0) {
    if (findings_ == nullptr) return false;
    findings_->Error.Cause = std::move(text);
    findings_->Error.Offset = at != nullptr ? static_cast<int>(at - line_) : 0;
    findings_->Error.Length = static_cast<int>(length);
    return false;
  }
  void Token(int unit, int operand, const char* at, std::size_t length, int labelIndex = -1) {
    if (findings_ == nullptr) return;
    findings_->Tokens.push_back(
        TTokenSpan{unit, operand, static_cast<int>(at - line_), static_cast<int>(length), labelIndex});
  }
  void Warn(std::string text, const char* at, std::size_t length) {
    if (findings_ == nullptr) return;
    findings_->Warnings.push_back(
        TLineNote{static_cast<int>(at - line_), static_cast<int>(length), std::move(text)});
  }

 private:
  const char* line_;
  TLineFindings* findings_;
};

// Reads the operands of one half from `position` on, as many as its
// definition names. False when an operand text is over the limits.
bool DecodeOperands(TMachine& machine, int line, int unit, const char*& position, TCause& cause) {
  const TInstrDef& def = machine.InstrDefs.Defs[machine.Lines[line].DefIndex[unit]];
  const int count =
      def.OperandCount < 0 ? 0 : (def.OperandCount > kMaxOperands ? kMaxOperands : def.OperandCount);
  const char* p = position;
  for (int k = 0; k < count; ++k) {
    const bool last = k == count - 1;
    while (IsBlank(*p)) ++p;
    const char* end = p;
    if (last) {
      while (*end != '\0' && !IsBlank(*end)) ++end;
    } else {
      while (*end != '\0' && *end != ',') ++end;
    }
    const std::size_t length = static_cast<std::size_t>(end - p);
    if (length > static_cast<std::size_t>(kMaxTokenLength)) {
      return cause.Set("operand " + std::to_string(k + 1) + " of the " + UnitName(unit) +
                           " instruction is longer than " + std::to_string(kMaxTokenLength) + " characters",
                       p, length);
    }
    char text[kTextSize];
    std::memcpy(text, p, length);
    text[length] = '\0';
    TOperandReport report;
    const int decoded = DecodeOperand(machine, line, unit, k, text, &report);
    if (decoded < 0) {
      return cause.Set("wrong operand " + Quote(p, length) + ": its field letters do not fit", p, length);
    }
    cause.Token(unit, k, p, length, report.LabelIndex);
    if (!report.Cause.empty()) cause.Warn(std::move(report.Cause), p, length);
    p = end;
    if (!last && *p == ',') ++p;
  }
  position = p;
  return true;
}

// An unknown token: a mnemonic of the other unit, a bad mask or none at all.
std::string UnknownMnemonicCause(const TInstrDefs& defs, const char* begin, const char* end, int unit) {
  const std::size_t length = static_cast<std::size_t>(end - begin);
  if (length > static_cast<std::size_t>(kMaxTokenLength)) {
    return "the " + std::string(UnitName(unit)) + " mnemonic is longer than " +
           std::to_string(kMaxTokenLength) + " characters";
  }
  TMnemonicMatch other;
  if (LookupToken(defs, begin, end, 1 - unit, other)) {
    return Quote(begin, length) + (unit == kUnitUpper ? " is a lower" : " is an upper") +
           " instruction, given as the " + UnitName(unit) + " one";
  }
  if (const void* dot = std::memchr(begin, '.', length)) {
    const char* mask = static_cast<const char*>(dot);
    if (LookupToken(defs, begin, mask, unit, other)) {
      return "wrong destination mask " + Quote(mask + 1, static_cast<std::size_t>(end - mask - 1)) + " on " +
             Quote(begin, static_cast<std::size_t>(mask - begin));
    }
  }
  return "unknown " + std::string(UnitName(unit)) + " mnemonic " + Quote(begin, length);
}

// The lower instruction is missing: most often the upper operands ran into
// it for want of a comma.
std::string MissingLowerCause(const char* operandsBegin, const char* end) {
  const char* p = operandsBegin;
  while (IsBlank(*p)) ++p;
  for (const char* q = p; q < end; ++q) {
    if (IsBlank(*q) && q + 1 < end && !IsBlank(q[1]) && q[1] != ',' && q > p && q[-1] != ',') {
      return "missing comma in " + Quote(p, static_cast<std::size_t>(end - p));
    }
  }
  return "no lower instruction after the upper one";
}

int DecodeLine(TMachine& machine, const char* text, TLineFindings* findings) {
  if (text == nullptr) return 0;
  TCause cause(text, findings);
  const int line = machine.LineCount;
  if (line < 0 || line >= kMaxLines) {
    cause.Set("more than " + std::to_string(kMaxLines) + " instruction lines");
    return 0;
  }

  const char* p = text;
  while (*p != '\0' && !IsBlank(*p)) ++p;
  if (*p == '\0') {
    cause.Set("a single word " + Quote(text, static_cast<std::size_t>(p - text)) +
                  " is no instruction line: an upper and a lower instruction are needed",
              text, static_cast<std::size_t>(p - text));
    return 0;
  }
  TMnemonicMatch upper;
  if (!LookupToken(machine.InstrDefs, text, p, kUnitUpper, upper)) {
    cause.Set(UnknownMnemonicCause(machine.InstrDefs, text, p, kUnitUpper), text,
              static_cast<std::size_t>(p - text));
    return 0;
  }
  cause.Token(kUnitUpper, -1, text, static_cast<std::size_t>(p - text));

  // The line may hold what an earlier, refused attempt left; the label that
  // precedes it is already recorded.
  TProgramLine& target = machine.Lines[line];
  const int32_t labelIndex = target.LabelIndex;
  ClearLine(target);
  target.LabelIndex = labelIndex;
  StoreHalf(target, kUnitUpper, upper);
  target.Breakpoint = 0;
  target.Marker = upper.Marker;
  const char* operandsBegin = p;
  if (!DecodeOperands(machine, line, kUnitUpper, p, cause)) return 0;

  while (IsBlank(*p)) ++p;
  if (*p == '\0') {
    cause.Set(MissingLowerCause(operandsBegin, p), p, 0);
    return 0;
  }
  const char* end = p;
  while (*end != '\0' && !IsBlank(*end)) ++end;
  TMnemonicMatch lower;  // its marker is not the line's
  if (!LookupToken(machine.InstrDefs, p, end, kUnitLower, lower)) {
    cause.Set(UnknownMnemonicCause(machine.InstrDefs, p, end, kUnitLower), p,
              static_cast<std::size_t>(end - p));
    return 0;
  }
  cause.Token(kUnitLower, -1, p, static_cast<std::size_t>(end - p));
  StoreHalf(target, kUnitLower, lower);
  p = end;
  if (!DecodeOperands(machine, line, kUnitLower, p, cause)) return 0;

  ++machine.LineCount;
  return 1;
}

}  // namespace

int DecodeInstructionLine(TMachine& machine, const char* text, std::string* causeText) {
  if (causeText == nullptr) return DecodeLine(machine, text, nullptr);
  TLineFindings findings;
  const int stored = DecodeLine(machine, text, &findings);
  *causeText = std::move(findings.Error.Cause);
  return stored;
}

int DecodeInstructionLine(TMachine& machine, const char* text, TLineFindings& findings) {
  findings = TLineFindings{};
  return DecodeLine(machine, text, &findings);
}

bool LookupMnemonic(const TInstrDefs& defs, const char* token, int unit, TMnemonicMatch& match) {
  match = TMnemonicMatch{};
  if (token == nullptr) return false;
  const std::size_t length = strnlen(token, kMaxTokenLength + 1);
  if (length > static_cast<std::size_t>(kMaxTokenLength)) return false;
  char name[kTextSize];
  std::memcpy(name, token, length);
  name[length] = '\0';

  // The mask is split off first, so a marker written after it lands in the
  // mask and makes it invalid.
  const char* mask = "";
  if (char* dot = std::strchr(name, '.')) {
    *dot = '\0';
    mask = dot + 1;
  }
  char marker = 0;
  if (char* bracket = std::strchr(name, '[')) {
    marker = bracket[1];
    *bracket = '\0';
  }
  if (!ValidMask(mask)) return false;

  const int count = defs.Count < kMaxInstrDefs ? defs.Count : kMaxInstrDefs;
  for (int j = 0; j < count; ++j) {
    const TInstrDef& def = defs.Defs[j];
    if (def.Unit != unit) continue;
    char base[kMnemonicSize];
    const std::size_t baseLength = strnlen(def.Mnemonic, kMnemonicSize - 1);
    std::memcpy(base, def.Mnemonic, baseLength);
    base[baseLength] = '\0';
    const char* suffix = "";
    if (char* dot = std::strchr(base, '.')) {
      *dot = '\0';
      suffix = dot + 1;
    }
    if (*mask != '\0' && *suffix == '\0') continue;
    if (*suffix != '\0' && std::strcmp(suffix, "DEST") != 0 && std::strcmp(mask, suffix) != 0) continue;
    const int variant = VariantOf(name, base, def.VariantSet);
    if (variant < 0) continue;
    match.DefIndex = j;
    match.VariantCode = variant;
    std::strcpy(match.Mask, mask);  // a valid mask has at most four letters
    match.Marker = marker;
    return true;
  }
  return false;
}

}  // namespace zarvik
