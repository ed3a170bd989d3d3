/*
 * Cuts one source line into tokens that carry byte offsets instead of text. LexLine runs a lexer
 * once per line: Run sets the comment aside, trims the end, and then either takes the whole line
 * as a label or lets Half read an upper and a lower instruction from the shared position p_. The
 * definition that LookupToken finds decides how many operands Half reads.
 */
#include "lsp/line_lexer.h"

#include <string>

#include "asm/assembler.h"

namespace zarvik::lsp {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

class TLexer {
 public:
  TLexer(std::string_view line, const TInstrDefs& defs) : line_(line), defs_(defs) {}

  std::vector<TLexToken> Run() {
    std::size_t end = line_.find(';');
    if (end != std::string_view::npos) {
      tokens_.push_back(TLexToken{TPart::Comment, 0, -1, end, line_.size(), -1, false});
    } else {
      end = line_.size();
    }
    while (end > 0 && IsBlank(line_[end - 1])) --end;
    end_ = end;
    SkipBlanks();
    // The last character that is not blank decides: "loop:  ; x" gives a Label over 0 to 4 and a
    // Comment from 7, and nothing else is read.
    if (p_ < end_ && line_[end_ - 1] == ':') {
      tokens_.insert(tokens_.begin(), TLexToken{TPart::Label, 0, -1, p_, end_ - 1, -1, false});
      return tokens_;
    }
    std::vector<TLexToken> code;
    for (int unit = 0; unit < 2 && p_ < end_; ++unit) {
      if (!Half(unit, code)) break;
      SkipBlanks();
    }
    if (p_ < end_) code.push_back(TLexToken{TPart::Rest, 1, -1, p_, end_, -1, false});
    code.insert(code.end(), tokens_.begin(), tokens_.end());
    return code;
  }

 private:
  void SkipBlanks() {
    while (p_ < end_ && IsBlank(line_[p_])) ++p_;
  }

  // One mnemonic token and its operands; false when the token names no
  // definition (what follows is then Rest).
  bool Half(int unit, std::vector<TLexToken>& code) {
    std::size_t wordEnd = p_;
    while (wordEnd < end_ && !IsBlank(line_[wordEnd])) ++wordEnd;
    const int def = LookupToken(defs_, line_.substr(p_, wordEnd - p_), unit);
    code.push_back(TLexToken{TPart::Mnemonic, unit, -1, p_, wordEnd, def, false});
    p_ = wordEnd;
    if (def < 0) return false;
    const int count = defs_.Defs[def].OperandCount;
    // An operand the line lacks still gets a token, an empty one at the end of the line, so
    // operand numbers stay complete while a line is being typed.
    for (int k = 0; k < count && k < kMaxOperands; ++k) {
      const bool last = k == count - 1;
      SkipBlanks();
      std::size_t operandEnd = p_;
      // The last operand ends at a blank because the lower mnemonic may follow it; earlier ones
      // run to their comma and may hold blanks.
      if (last) {
        while (operandEnd < end_ && !IsBlank(line_[operandEnd])) ++operandEnd;
      } else {
        while (operandEnd < end_ && line_[operandEnd] != ',') ++operandEnd;
      }
      const bool comma = !last && operandEnd < end_ && line_[operandEnd] == ',';
      code.push_back(TLexToken{TPart::Operand, unit, k, p_, operandEnd, def, comma});
      p_ = comma ? operandEnd + 1 : operandEnd;
    }
    return true;
  }

  std::string_view line_;
  const TInstrDefs& defs_;
  std::size_t p_ = 0;
  std::size_t end_ = 0;
  std::vector<TLexToken> tokens_;
};

}  // namespace

int LookupToken(const TInstrDefs& defs, std::string_view token, int unit, int* variant) {
  if (token.empty() || token.size() > static_cast<std::size_t>(kMaxTokenLength)) return -1;
  std::string upper(token);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  TMnemonicMatch match;
  if (!LookupMnemonic(defs, upper.c_str(), unit, match)) return -1;
  // Written only on success, so after -1 the caller's value is unchanged.
  if (variant != nullptr) *variant = match.VariantCode;
  return match.DefIndex;
}

std::vector<TLexToken> LexLine(std::string_view line, const TInstrDefs& defs) {
  return TLexer(line, defs).Run();
}

}  // namespace zarvik::lsp
