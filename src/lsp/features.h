// What the server answers about a document: hover, completion, labels
// (definition, references, rename, symbols), semantic tokens and formatting.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "core/defs.h"
#include "lsp/document.h"

namespace zarvik::lsp {

using TJson = nlohmann::json;

TJson Hover(const TDocument& document, const TInstrDefs& defs, TPosition position);
TJson Completion(const TDocument& document, const TInstrDefs& defs, TPosition position);
TJson Definition(const TDocument& document, TPosition position);
TJson References(const TDocument& document, TPosition position, bool withDeclaration);
// Null when the position names no label; throws TRenameError for a name that
// cannot be a label.
TJson Rename(const TDocument& document, TPosition position, const std::string& newName);
TJson DocumentSymbols(const TDocument& document);
TJson SemanticTokens(const TDocument& document, const TInstrDefs& defs);
TJson SemanticTokensLegend();
TJson Diagnostics(const TDocument& document);

struct TRenameError {
  std::string Why;
};

// The text with the upper and lower columns and the comments aligned; every
// line loads as before (a line that would not is left as written).
std::string FormatSource(const std::string& text, const TInstrDefs& defs);

}  // namespace zarvik::lsp
