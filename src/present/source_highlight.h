// Classifies the text of a program source line for the editor's colours:
// mnemonic tokens, registers, labels, numbers and comments. The line is cut
// as the assembler cuts it: the upper token and as many operands as its
// definition takes, then the lower token and its operands.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/defs.h"

namespace zarvik {

enum class TSourceSpanKind { Mnemonic, Register, Label, Comment, Number };

struct TSourceSpan {
  int Start = 0;
  int Length = 0;
  TSourceSpanKind Kind = TSourceSpanKind::Mnemonic;
  bool operator==(const TSourceSpan&) const = default;
};

class TSourceClassifier {
 public:
  // Mnemonics are those of `defs`, which must outlive the classifier.
  explicit TSourceClassifier(const TInstrDefs& defs) : defs_(defs) {}

  // The label names defined in the source (from its label lines). Operand
  // words are label references only when they name one of these, in any
  // letter case, as the operand decoder finds them.
  void SetLabels(const std::vector<std::string>& names);
  const std::set<std::string>& Labels() const { return labels_; }

  // Spans of one text line, in order, not overlapping.
  std::vector<TSourceSpan> Classify(std::string_view line) const;

 private:
  // Operands of one half, from `pos`; returns the position after them.
  std::size_t ClassifyOperands(std::string_view code, std::size_t pos, int count,
                               std::vector<TSourceSpan>& spans) const;
  void ClassifyOperandText(std::string_view code, std::size_t begin, std::size_t end,
                           std::vector<TSourceSpan>& spans) const;
  // The operand count of the definition a token names for `unit`; -1 when it
  // names none.
  int OperandCountOfToken(std::string_view token, int unit) const;

  const TInstrDefs& defs_;
  std::set<std::string> labels_;  // upper-cased
};

// Label names defined by the label lines of a source text, as written.
std::vector<std::string> SourceLabels(std::string_view text);

}  // namespace zarvik
