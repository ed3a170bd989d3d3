// Problems of a program source as compilers print them:
// "FILE:LINE:COLUMN: error: CAUSE", the source line and a caret under the
// column, in colour on a terminal; or one JSON object per problem.
#pragma once

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "cli/language_options.h"
#include "core/problem.h"

namespace zarvik {

// The line `line` (1-based) of `text`, without its line end; empty when the
// text has no such line.
std::string_view LineOfText(std::string_view text, int line);

// One problem in compiler form, with the source line and a caret under its
// column (and tildes under the rest of the bytes it covers) when `source`
// holds the line; ends with a line feed.
std::string FormatDiagnostic(const TProblem& problem, std::string_view source, bool color);

// The JSON form: file, line, column, severity, cause, the source line (and
// the specified text, when the problem carries one).
nlohmann::ordered_json DiagnosticJson(const TProblem& problem, std::string_view source);

// Prints the problems of one source to `out` as the options ask.
class TDiagnosticsPrinter {
 public:
  TDiagnosticsPrinter(const TDiagnosticsOptions& options, std::FILE* out);
  bool Json() const { return json_; }
  // `sourceText` is the whole source.
  void Print(const TProblems& problems, std::string_view sourceText);

 private:
  std::FILE* out_;
  bool json_;
  bool color_;
};

// Whether a stream should get colour: --color=always, or auto on a terminal
// without NO_COLOR set.
bool WantColor(const std::string& choice, std::FILE* stream);

}  // namespace zarvik
