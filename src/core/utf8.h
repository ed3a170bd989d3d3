// Text bound for JSON, the adapter's and the language server's messages and
// Python strings must be valid UTF-8, while programs, definitions files, paths
// and memory images may hold any bytes. These helpers check and repair it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zarvik {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// One character read from UTF-8 text: its code point and how many bytes it
// took. An ill-formed sequence reads as kReplacementCharacter with Valid
// false, covering the longest start of a well-formed sequence it has (at
// least one byte), as Unicode recommends for replacement.
struct TUtf8Char {
  char32_t CodePoint = 0;
  std::size_t Length = 0;
  bool Valid = false;
};

// The character at `offset` (which must be below text.size()).
TUtf8Char DecodeUtf8At(std::string_view text, std::size_t offset);

bool IsValidUtf8(std::string_view text);

// `text` with each ill-formed sequence replaced by U+FFFD; valid text comes
// back unchanged (no copy is made beyond the result).
std::string ValidUtf8(std::string_view text);

// Appends the UTF-8 encoding of `codePoint` (a scalar value) to `out`.
void AppendUtf8(std::string& out, char32_t codePoint);

// "U+00E9" for a code point, the name a message gives a character that may
// not display.
std::string CodePointName(char32_t codePoint);

}  // namespace zarvik
