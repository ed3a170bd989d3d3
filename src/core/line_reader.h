// Reads a text file in pieces of at most 249 characters, the line end counting
// as one: a longer physical line arrives as several pieces. Both file readers
// (definitions and program sources) take their lines this way.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace zarvik {

inline constexpr int kLineBufferSize = 250;  // 249 characters and the terminator

class TLineReader {
 public:
  // Reads from a file; Ok() tells whether it could be opened as a regular,
  // readable file, and Error() why not.
  explicit TLineReader(const char* path);
  // Reads from text in memory (tests, fuzzing). The text must outlive the reader.
  TLineReader(const char* data, std::size_t size);
  ~TLineReader();
  TLineReader(const TLineReader&) = delete;
  TLineReader& operator=(const TLineReader&) = delete;

  bool Ok() const { return error_.empty(); }
  const std::string& Error() const { return error_; }

  // Fills `line` (kLineBufferSize bytes) with the next piece, terminated.
  // Bytes after a NUL inside a piece are lost, as with the C library's line
  // reads. Returns false at the end of the text or on a read error.
  bool Next(char* line);

 private:
  int Get();

  std::FILE* file_ = nullptr;
  const char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t pos_ = 0;
  std::string error_;
};

}  // namespace zarvik
