// Where the loader's line numbers fall in a source text. The loader reads
// pieces of at most 249 characters, so one long text line can count as
// several loader lines; the editor needs the text line behind a syntax-error
// line number and behind each program line.
#pragma once

#include <string_view>
#include <vector>

namespace zarvik {

struct TSourceLineMap {
  // Text line (0-based) of loader line n (1-based, as in "Sintax error in
  // line %d"), at index n - 1.
  std::vector<int> TextLineOfLoaderLine;
  // Text line (0-based) of each instruction line, in program-line order.
  std::vector<int> TextLineOfProgramLine;

  // -1 when the number names no such line.
  int TextLineOfError(int loaderLine) const;
  int TextLineOfProgram(int programLine) const;
};

// Counts the lines of `text` as the loader does.
TSourceLineMap MapSourceLines(std::string_view text);

// The line number of a loader message "Sintax error in line %d...", or 0
// when the message is no syntax error.
int SyntaxErrorLine(std::string_view message);

}  // namespace zarvik
