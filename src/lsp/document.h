// One open source document: its text, its lines, and what the loader found
// in it (problems, tokens, the program store it built) against the
// definitions in use.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "asm/assembler.h"
#include "core/machine.h"

namespace zarvik::lsp {

// A position as the protocol counts it: 0-based line, UTF-16 code units.
struct TPosition {
  int Line = 0;
  int Character = 0;
};

class TDocument {
 public:
  TDocument(std::string uri, std::string text, int version);

  const std::string& Uri() const { return uri_; }
  const std::string& Text() const { return text_; }
  int Version() const { return version_; }
  void SetText(std::string text, int version);

  int LineCount() const { return static_cast<int>(lineStarts_.size()); }
  // Line `line` (0-based) without its line end; empty past the end.
  std::string_view Line(int line) const;
  // Byte offset in a line <-> UTF-16 column.
  int Utf16Column(int line, std::size_t byteOffset) const;
  std::size_t ByteOffset(int line, int utf16Column) const;
  // A position as a byte offset into the whole text.
  std::size_t Offset(TPosition position) const;

  // Loads the text against `defs`: every error, the warnings, the tokens.
  void Analyse(const TInstrDefs& defs);
  const TLoadDetail& Loaded() const { return detail_; }
  const TMachine& Machine() const { return *machine_; }

 private:
  void SplitLines();

  std::string uri_;
  std::string text_;
  int version_ = 0;
  std::vector<std::size_t> lineStarts_;
  std::vector<std::size_t> lineEnds_;
  TLoadDetail detail_;
  std::unique_ptr<TMachine> machine_ = std::make_unique<TMachine>();
};

}  // namespace zarvik::lsp
