// The parts of one source line as the loader will read them: a label, the
// upper mnemonic token and its operand texts, the lower ones, what follows
// (which the loader ignores) and the comment. The language server's
// completion, semantic tokens and formatting read lines through it, also
// lines being typed that do not load yet.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "core/defs.h"

namespace zarvik::lsp {

enum class TPart { Label, Mnemonic, Operand, Rest, Comment };

struct TLexToken {
  TPart Part = TPart::Rest;
  int Unit = 0;
  int Operand = -1;
  std::size_t Begin = 0;  // byte offsets into the line
  std::size_t End = 0;
  int DefIndex = -1;        // a mnemonic's definition, -1 when it names none
  bool CommaAfter = false;  // an operand ended by its ","
};

std::vector<TLexToken> LexLine(std::string_view line, const TInstrDefs& defs);

// The definition an upper-cased token names for a unit, or -1; `variant`
// and `mask` (when given) receive the rest of the lookup.
int LookupToken(const TInstrDefs& defs, std::string_view token, int unit, int* variant = nullptr);

}  // namespace zarvik::lsp
