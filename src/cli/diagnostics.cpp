/*
 * Prints problems either as text, with the source line and a caret under the fault, or as one JSON
 * object per line. The printer settles format and colour once, when it is built; for each problem
 * it then cuts the source line out of the full text and hands both to the chosen formatter.
 * Problem columns count bytes, so the text form first converts them to display columns, while JSON
 * passes them on unchanged.
 */
#include "cli/diagnostics.h"

#include <fmt/format.h>
#include <unistd.h>

#include <cstdlib>

#include "core/utf8.h"

namespace zarvik {
namespace {

constexpr const char* kBold = "\x1b[1m";
constexpr const char* kReset = "\x1b[0m";
constexpr int kTabWidth = 8;

const char* SeverityColor(TSeverity severity) {
  switch (severity) {
    case TSeverity::Error: return "\x1b[1;31m";
    case TSeverity::Warning: return "\x1b[1;35m";
    case TSeverity::Note: return "\x1b[1;36m";
  }
  return "";
}

// A source line made safe for a terminal: tabs to the next stop, control
// characters as \xNN, ill-formed UTF-8 as U+FFFD. `column` (1-based bytes)
// and `length` come back as display columns of the shown text.
struct TShownLine {
  std::string Text;
  int Column = 1;
  int Width = 1;
};

// Walks the line once, noting the display position where the byte range starts and ends. For a tab
// followed by "ab", column 2 and length 2 give bytes 1 to 3; the tab fills 8 columns, so Column is
// 9 and Width 2.
TShownLine ShowLine(std::string_view line, int column, int length) {
  TShownLine shown;
  int display = 0;
  const std::size_t start = column > 0 ? static_cast<std::size_t>(column - 1) : 0;
  const std::size_t end = start + static_cast<std::size_t>(length > 0 ? length : 1);
  bool startSet = false;
  int startDisplay = 0;
  int endDisplay = -1;
  for (std::size_t i = 0; i < line.size();) {
    // Tested before the character is added, so it records where that character begins. With >= a
    // column inside a multibyte character moves on to the next one.
    if (!startSet && i >= start) {
      startDisplay = display;
      startSet = true;
    }
    if (endDisplay < 0 && i >= end) endDisplay = display;
    const auto byte = static_cast<unsigned char>(line[i]);
    if (byte == '\t') {
      // From display position 3 this gives 5 blanks, from 8 a full 8.
      const int spaces = kTabWidth - display % kTabWidth;
      shown.Text.append(static_cast<std::size_t>(spaces), ' ');
      display += spaces;
      ++i;
    } else if (byte < 0x20 || byte == 0x7F) {
      // An escape byte comes out as the four characters \x1b, so it cannot start a terminal
      // sequence; hence the 4 added below.
      shown.Text += fmt::format("\\x{:02x}", byte);
      display += 4;
      ++i;
    } else {
      const TUtf8Char c = DecodeUtf8At(line, i);
      AppendUtf8(shown.Text, c.CodePoint);
      ++display;
      i += c.Length;
    }
  }
  // A column past the end lands just after the text: "abc" with column 10 gives Column 4 and Width
  // 1.
  if (!startSet) startDisplay = display;
  if (endDisplay < 0) endDisplay = display > startDisplay ? display : startDisplay + 1;
  shown.Column = startDisplay + 1;
  shown.Width = endDisplay > startDisplay ? endDisplay - startDisplay : 1;
  return shown;
}

std::string Painted(bool color, const char* code, std::string_view text) {
  if (!color) return std::string(text);
  return std::string(code) + std::string(text) + kReset;
}

}  // namespace

// Lines count from 1. The result is a view into `text`, without its line end; it is empty for a
// line that does not exist.
std::string_view LineOfText(std::string_view text, int line) {
  if (line < 1) return {};
  std::size_t begin = 0;
  for (int i = 1; i < line; ++i) {
    const std::size_t next = text.find('\n', begin);
    if (next == std::string_view::npos) return {};
    begin = next + 1;
  }
  if (begin >= text.size()) return {};
  std::size_t end = text.find('\n', begin);
  if (end == std::string_view::npos) end = text.size();
  if (end > begin && text[end - 1] == '\r') --end;
  return text.substr(begin, end - begin);
}

std::string FormatDiagnostic(const TProblem& problem, std::string_view source, bool color) {
  std::string place = ValidUtf8(problem.File.empty() ? std::string("<source>") : problem.File);
  if (problem.Line > 0) place += ":" + std::to_string(problem.Line);
  if (problem.Line > 0 && problem.Column > 0) place += ":" + std::to_string(problem.Column);
  // Used only for its escaping: a newline in the cause becomes \x0a and the message stays on one
  // line.
  const TShownLine cause = ShowLine(problem.Cause, 0, 0);
  std::string out =
      Painted(color, kBold, place + ":") + " " +
      Painted(color, SeverityColor(problem.Severity), std::string(SeverityName(problem.Severity)) + ":") +
      " " + Painted(color, kBold, cause.Text) + "\n";
  if (problem.Line <= 0 || source.empty()) return out;
  const TShownLine shown = ShowLine(source, problem.Column, problem.Length);
  out += shown.Text + "\n";
  if (problem.Column <= 0) return out;
  std::string caret(static_cast<std::size_t>(shown.Column - 1), ' ');
  // The "^" takes the first column, so Width - 1 tildes follow; ShowLine keeps Width at 1 or more,
  // which this subtraction needs.
  std::string marks = "^" + std::string(static_cast<std::size_t>(shown.Width - 1), '~');
  out += caret + Painted(color, "\x1b[1;32m", marks) + "\n";
  return out;
}

nlohmann::ordered_json DiagnosticJson(const TProblem& problem, std::string_view source) {
  nlohmann::ordered_json out;
  // Strings pass through ValidUtf8 because dump() throws on ill-formed UTF-8 by default.
  out["file"] = ValidUtf8(problem.File);
  out["line"] = problem.Line;
  out["column"] = problem.Column;
  out["severity"] = SeverityName(problem.Severity);
  out["cause"] = ValidUtf8(problem.Cause);
  out["source"] = ValidUtf8(source);
  if (!problem.Text.empty()) out["text"] = ValidUtf8(problem.Text);
  return out;
}

// An explicit choice beats NO_COLOR, and an empty NO_COLOR counts as unset.
bool WantColor(const std::string& choice, std::FILE* stream) {
  if (choice == "always") return true;
  if (choice == "never") return false;
  const char* noColor = std::getenv("NO_COLOR");
  if (noColor != nullptr && *noColor != '\0') return false;
  return ::isatty(::fileno(stream)) != 0;
}

// color_ reads json_, so the class must declare json_ first: members are initialized in
// declaration order.
TDiagnosticsPrinter::TDiagnosticsPrinter(const TDiagnosticsOptions& options, std::FILE* out)
    : out_(out), json_(options.Format == "json"), color_(!json_ && WantColor(options.Color, out)) {}

void TDiagnosticsPrinter::Print(const TProblems& problems, std::string_view sourceText) {
  for (const TProblem& problem : problems) {
    const std::string_view line = LineOfText(sourceText, problem.Line);
    if (json_) {
      fmt::print(out_, "{}\n", DiagnosticJson(problem, line).dump());
    } else {
      fmt::print(out_, "{}", FormatDiagnostic(problem, line, color_));
    }
  }
  std::fflush(out_);
}

}  // namespace zarvik
