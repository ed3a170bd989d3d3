// The runner's language commands: "check" (load sources without running
// them and print their problems) and "lsp" (the language server), and the
// diagnostics options that "run" shares with them.
#pragma once

#include <string>
#include <vector>

#include "cli/diagnostics.h"
#include "cli/language_options.h"

namespace zarvik {

// Their options are rows of the runner's option table (option_table.cpp).

// "check": 0 when every source loads without a problem (warnings allowed
// unless they count as errors), 1 otherwise.
int RunCheck(const TLanguageOptions& options);

// Reads a whole file, or standard input for "-"; false when it cannot.
bool ReadSourceText(const std::string& path, std::string& text);

}  // namespace zarvik
