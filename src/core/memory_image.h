// Data-memory images: a text file with one quadword a line, read into and
// written from TMachine::DataMemory.
//
// Format, line by line:
//   ADDRESS: X Y Z W   ; optional comment
// - Everything from the first ';' is a comment. Blank lines and comment-only
//   lines are allowed anywhere. Blanks, tabs and carriage returns separate.
// - ADDRESS is decimal ("12") or hexadecimal with "0x" ("0x0C"), 0..999, no
//   sign; blanks may stand before the ':'.
// - Exactly four words follow, lanes x, y, z, w in this order (the memory
//   view shows them the other way round, w first), separated by blanks.
// - A word is one of:
//     hexadecimal  "0x" or "0X" and 1 to 8 digits: the 32-bit pattern itself;
//     integer      decimal digits with an optional sign, -2147483648 to
//                  4294967295; a negative one is stored as its two's
//                  complement pattern;
//     float        decimal digits with a '.' or an exponent ("1.5", "-2e3",
//                  ".5", "1."), or inf, infinity, nan (any case, optional
//                  sign; nan is the quiet NaN 0x7FC00000, with the sign bit
//                  for "-nan"): the nearest single. A literal beyond the
//                  single range (above 3.40282357e38 in magnitude) is an
//                  error; one too small for the smallest subnormal reads as
//                  a zero of its sign.
// - An address given twice is an error: an image says once what each
//   quadword holds.
// The whole text is checked before anything is written, so a faulty image
// leaves memory as it was. Parsing does not depend on the locale.
//
// A saved image lists all 1000 quadwords in address order, words in
// hexadecimal (so NaN payloads and -0 read back to the same bits), after a
// comment header; a quadword that is not all zero carries a comment with its
// words as floats.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/machine.h"
#include "core/problem.h"

namespace zarvik {

// A larger file is refused: a full image with long comments is far below it.
inline constexpr std::size_t kMaxMemoryImageBytes = 4u << 20;

struct TMemoryImageEntry {
  int32_t Address;
  TQuadword Value;
};

// Parses a whole image. On success fills `entries` (in file order) and returns
// true; else false with `error` naming the 1-based line:
// "Memory image line %d: <what is wrong>"; `entries` is then left empty.
bool ParseMemoryImage(std::string_view text, std::vector<TMemoryImageEntry>& entries, std::string& error);
// The same with the problem as a record: kind MemoryImage, the line, the
// cause, and the message above as its text.
bool ParseMemoryImage(std::string_view text, std::vector<TMemoryImageEntry>& entries, TProblem& problem);

// Reads the file at `path`, parses it, and only when all of it is valid writes
// the entries into machine.DataMemory. On
// failure memory is unchanged and `error` says why: the parser's message, or
// "Cannot open the memory image \"p\": reason" for a file that cannot be
// opened or read (a directory, a device or pipe, a file over
// kMaxMemoryImageBytes).
bool ReadMemoryImageFile(TMachine& machine, const std::string& path, std::string& error);
// The same with the problem as a record (CannotOpen or MemoryImage, with the
// file, the line and the cause).
bool ReadMemoryImageFile(TMachine& machine, const std::string& path, TProblem& problem);

// The image of all 1000 quadwords, one line each, words in hexadecimal so it
// reads back exactly.
std::string FormatMemoryImage(const TMachine& machine);

// Writes FormatMemoryImage to `path`; on failure `error` is
// "Cannot write the memory image \"p\": reason".
bool WriteMemoryImageFile(const TMachine& machine, const std::string& path, std::string& error);
bool WriteMemoryImageFile(const TMachine& machine, const std::string& path, TProblem& problem);

}  // namespace zarvik
