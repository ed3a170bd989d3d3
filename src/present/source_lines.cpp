/*
 * Relates loader line numbers and program line numbers to the 0-based lines of a source text. One
 * pass over the text fills both tables, and the two lookups then only index them, answering -1
 * outside their range.
 */
#include "present/source_lines.h"

#include <cstring>
#include <string>

#include "core/defs.h"
#include "core/line_reader.h"

namespace zarvik {

int TSourceLineMap::TextLineOfError(int loaderLine) const {
  if (loaderLine < 1 || loaderLine > static_cast<int>(TextLineOfLoaderLine.size())) return -1;
  return TextLineOfLoaderLine[static_cast<std::size_t>(loaderLine - 1)];
}

int TSourceLineMap::TextLineOfProgram(int programLine) const {
  if (programLine < 0 || programLine >= static_cast<int>(TextLineOfProgramLine.size())) return -1;
  return TextLineOfProgramLine[static_cast<std::size_t>(programLine)];
}

TSourceLineMap MapSourceLines(std::string_view text) {
  TSourceLineMap map;
  TLineReader reader(text.data(), text.size());
  char piece[kLineBufferSize];
  int textLine = 0;
  bool inComment = false;  // a comment began in an earlier piece of this text line
  while (reader.Next(piece)) {
    map.TextLineOfLoaderLine.push_back(textLine);
    // A piece ends its text line only when it took the line end.
    const bool endsLine = std::strchr(piece, '\n') != nullptr;
    // The line end has to be looked for before this: emptying the piece, or cutting it at a
    // semicolon, hides the '\n' that ends the comment.
    if (inComment) piece[0] = '\0';
    if (char* semicolon = std::strchr(piece, ';')) {
      *semicolon = '\0';
      inComment = true;
    }
    const std::size_t length = std::strlen(CleanLine(piece));
    if (length > 0 && piece[length - 1] != ':') map.TextLineOfProgramLine.push_back(textLine);
    if (endsLine) {
      ++textLine;
      inComment = false;
    }
  }
  return map;
}

int SyntaxErrorLine(std::string_view message) {
  constexpr std::string_view kPrefix = "Sintax error in line ";
  if (message.substr(0, kPrefix.size()) != kPrefix) return 0;
  int line = 0;
  for (std::size_t i = kPrefix.size(); i < message.size() && message[i] >= '0' && message[i] <= '9'; ++i) {
    // Keeps the next step inside int: the largest value let through, 100000000, grows to
    // 1000000009 at most.
    if (line > 100000000) return 0;
    line = line * 10 + (message[i] - '0');
  }
  return line;
}

}  // namespace zarvik
