// What the language commands and the run's diagnostics were asked for.
#pragma once

#include <string>
#include <vector>

namespace zarvik {

struct TDiagnosticsOptions {
  std::string Color = "auto";   // auto, always, never
  std::string Format = "text";  // text, json
};

struct TLanguageOptions {
  TDiagnosticsOptions Diagnostics;
  bool Check = false;
  bool Lsp = false;
  std::vector<std::string> Files;  // check: the sources ("-": standard input)
  std::string Defs;                // check, lsp: the definitions file
  bool WarningsAsErrors = false;
};

}  // namespace zarvik
