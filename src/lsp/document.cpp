/*
 * Holds a text with an index of its line bounds, and converts between UTF-16 columns and byte
 * offsets. Every change of text rebuilds the index, which all lookups rely on. Analyse loads the
 * current text into the machine; SetText does not, so earlier results stay until Analyse runs
 * again.
 */
#include "lsp/document.h"

#include "core/utf8.h"

namespace zarvik::lsp {

TDocument::TDocument(std::string uri, std::string text, int version)
    : uri_(std::move(uri)), text_(std::move(text)), version_(version) {
  SplitLines();
}

void TDocument::SetText(std::string text, int version) {
  text_ = std::move(text);
  version_ = version;
  SplitLines();
}

// Lines end with LF (CR LF counts as one); the loader reads them the same way.
void TDocument::SplitLines() {
  lineStarts_.clear();
  lineEnds_.clear();
  // Empty text still yields one empty line, and "a\n" yields two, the last empty.
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text_.find('\n', start);
    lineStarts_.push_back(start);
    if (end == std::string::npos) {
      lineEnds_.push_back(text_.size());
      break;
    }
    // The end > start test keeps an empty line from looking at a byte before its own start.
    lineEnds_.push_back(end > start && text_[end - 1] == '\r' ? end - 1 : end);
    start = end + 1;
  }
}

std::string_view TDocument::Line(int line) const {
  if (line < 0 || line >= LineCount()) return {};
  const auto index = static_cast<std::size_t>(line);
  return std::string_view(text_).substr(lineStarts_[index], lineEnds_[index] - lineStarts_[index]);
}

int TDocument::Utf16Column(int line, std::size_t byteOffset) const {
  const std::string_view text = Line(line);
  int column = 0;
  for (std::size_t i = 0; i < text.size() && i < byteOffset;) {
    const TUtf8Char c = DecodeUtf8At(text, i);
    // Code points above 0xFFFF take two UTF-16 units, a surrogate pair.
    column += c.CodePoint > 0xFFFF ? 2 : 1;
    i += c.Length;
  }
  return column;
}

std::size_t TDocument::ByteOffset(int line, int utf16Column) const {
  const std::string_view text = Line(line);
  int column = 0;
  std::size_t i = 0;
  // A column inside a surrogate pair lands after the character: column 1 before a four-byte
  // character gives offset 4.
  while (i < text.size() && column < utf16Column) {
    const TUtf8Char c = DecodeUtf8At(text, i);
    column += c.CodePoint > 0xFFFF ? 2 : 1;
    i += c.Length;
  }
  return i;
}

std::size_t TDocument::Offset(TPosition position) const {
  if (position.Line < 0) return 0;
  if (position.Line >= LineCount()) return text_.size();
  return lineStarts_[static_cast<std::size_t>(position.Line)] + ByteOffset(position.Line, position.Character);
}

void TDocument::Analyse(const TInstrDefs& defs) {
  ResetMachine(*machine_);
  machine_->InstrDefs = defs;
  TLoadOptions options;
  options.KeepGoing = true;
  options.Index = true;
  options.KeepStore = true;
  char message[kMessageSize] = {};
  LoadSourceWith(*machine_, nullptr, text_.data(), text_.size(), message, detail_, options);
}

}  // namespace zarvik::lsp
