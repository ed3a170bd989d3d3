// Reads a text file in pieces of at most 249 characters, the line end (LF or
// CR LF) counting as one: a longer physical line arrives as several pieces. A
// UTF-8 byte-order mark at the start is skipped. Both file readers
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

  // Fills `line` (kLineBufferSize bytes) with the next piece, terminated; a
  // CR LF arrives as LF.
  // Bytes after a NUL inside a piece are lost, as with the C library's line
  // reads. Returns false at the end of the text or on a read error.
  bool Next(char* line);

 private:
  int Read();
  int Get();
  void Unget(int c);
  void SkipByteOrderMark();

  std::FILE* file_ = nullptr;
  const char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t pos_ = 0;
  int pending_[4] = {};  // given back by Unget(), the last one first
  int pendingCount_ = 0;
  bool atStart_ = true;
  std::string error_;
};

}  // namespace zarvik
