/*
 * Names the first thing wrong with an instruction line by walking it from left to right: upper
 * mnemonic, its operands, lower mnemonic, its operands. One pointer moves through the text, and
 * the definition index found for a mnemonic tells the operand walk how many operands to pass over.
 * Each step returns an empty string when it finds nothing, and the first nonempty one ends the
 * walk. Operands are judged by separators and length, not by content. Label lines get a separate
 * check of count and name length.
 */
#include "asm/syntax_cause.h"

#include <cstring>
#include <string_view>

#include "asm/assembler.h"

namespace zarvik {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

std::string UpperCased(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = Upper(c);
  return out;
}

// Why a mnemonic token names no definition of `unit`; empty when it names one
// (its definition index then in `defIndex`).
std::string MnemonicCause(const TInstrDefs& defs, std::string_view token, int unit, int32_t& defIndex) {
  if (token.size() > static_cast<std::size_t>(kMaxTokenLength)) {
    return "mnemonic longer than " + std::to_string(kMaxTokenLength) + " characters";
  }
  const std::string name = UpperCased(token);
  TMnemonicMatch match;
  if (LookupMnemonic(defs, name.c_str(), unit, match)) {
    defIndex = match.DefIndex;
    return {};
  }
  // Without a "." or "[" the search gives npos, which the min turns into the whole length;
  // "ADD.XY" is cut to "ADD".
  const std::string_view base(name.data(), std::min(name.find_first_of(".["), name.size()));
  if (LookupMnemonic(defs, std::string(base).c_str(), 1 - unit, match)) {
    return Quoted(base) + (unit == kUnitUpper ? " is a lower instruction, not an upper one"
                                              : " is an upper instruction, not a lower one");
  }
  if (LookupMnemonic(defs, std::string(base).c_str(), unit, match)) {
    // The full name failed but its base is known, so the part cut off is to blame: from the dot on
    // if there is one, else the "[" part.
    const std::size_t dot = name.find('.');
    return dot == std::string::npos
               ? "unknown form " + Quoted(name)
               : "field mask " + Quoted(name.substr(dot)) + " does not fit " + Quoted(base);
  }
  return "unknown mnemonic " + Quoted(base);
}

// Walks the operand texts of one half as the splitter reads them; a cause
// when one is over the limits or when a comma is missing between two.
std::string OperandsCause(const TInstrDefs& defs, int32_t defIndex, const char*& p, const char* half) {
  const TInstrDef& def = defs.Defs[defIndex];
  const int count =
      def.OperandCount < 0 ? 0 : (def.OperandCount > kMaxOperands ? kMaxOperands : def.OperandCount);
  for (int k = 0; k < count; ++k) {
    const bool last = k == count - 1;
    while (IsBlank(*p)) ++p;
    const char* end = p;
    if (last) {
      while (*end != '\0' && !IsBlank(*end)) ++end;
    } else {
      while (*end != '\0' && *end != ',') ++end;
    }
    std::string_view text(p, static_cast<std::size_t>(end - p));
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    const std::string which = std::string(half) + " operand " + std::to_string(k + 1);
    // A text before the last runs to the next comma, so in "VF01 VF02, VF03" the first is "VF01
    // VF02", and its inner blank shows the missing comma. Trailing blanks are already gone, so
    // "VF01 , VF02" passes.
    if (!last && (*end == '\0' || text.find_first_of(" \t") != std::string_view::npos)) {
      return "missing comma after " + which;
    }
    // Measured up to the separator, so blanks before a comma count here.
    if (end - p > kMaxTokenLength)
      return which + " longer than " + std::to_string(kMaxTokenLength) + " characters";
    p = end;
    if (!last && *p == ',') ++p;
  }
  return {};
}

}  // namespace

std::string InstructionLineCause(const TMachine& machine, const char* text) {
  if (text == nullptr) return {};
  if (machine.LineCount >= kMaxLines) return "more than " + std::to_string(kMaxLines) + " instruction lines";
  const TInstrDefs& defs = machine.InstrDefs;
  const char* p = text;
  while (*p != '\0' && !IsBlank(*p)) ++p;
  if (*p == '\0') return "an instruction line holds an upper and a lower instruction";
  if (p[-1] == ':') return "a label stands on a line of its own";
  // Stays -1 unless the lookup succeeds; an empty cause therefore has to be checked before it
  // indexes the definitions.
  int32_t upper = -1;
  std::string cause =
      MnemonicCause(defs, std::string_view(text, static_cast<std::size_t>(p - text)), kUnitUpper, upper);
  if (!cause.empty()) return cause;
  cause = OperandsCause(defs, upper, p, "upper");
  if (!cause.empty()) return cause;
  while (IsBlank(*p)) ++p;
  if (*p == '\0') return "missing lower instruction";
  const char* end = p;
  while (*end != '\0' && !IsBlank(*end)) ++end;
  int32_t lower = -1;
  cause = MnemonicCause(defs, std::string_view(p, static_cast<std::size_t>(end - p)), kUnitLower, lower);
  if (!cause.empty()) return cause;
  p = end;
  return OperandsCause(defs, lower, p, "lower");
}

std::string LabelLineCause(const char* name, int ordinal) {
  // The ordinal counts from 1, so exactly kMaxLabels labels still pass.
  if (ordinal > kMaxLabels) return "more than " + std::to_string(kMaxLabels) + " labels";
  if (name != nullptr && std::strlen(name) >= static_cast<std::size_t>(kLabelNameSize)) {
    return "label name longer than " + std::to_string(kLabelNameSize - 1) + " characters";
  }
  return {};
}

}  // namespace zarvik
