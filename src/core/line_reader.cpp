#include "core/line_reader.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace zarvik {

TLineReader::TLineReader(const char* path) {
  struct stat info {};
  if (path == nullptr || *path == '\0') {
    error_ = "no file name given";
    return;
  }
  if (stat(path, &info) != 0) {
    error_ = std::strerror(errno);
    return;
  }
  if (S_ISDIR(info.st_mode)) {
    error_ = "it is a directory";
    return;
  }
  // A device or a pipe may never end (/dev/zero) or block the open (a FIFO
  // without a writer), and a source is read twice: only files are read.
  if (!S_ISREG(info.st_mode)) {
    error_ = "it is not a regular file";
    return;
  }
  file_ = std::fopen(path, "rb");
  if (file_ == nullptr) error_ = std::strerror(errno);
}

TLineReader::TLineReader(const char* data, std::size_t size) : data_(data), size_(size) {}

TLineReader::~TLineReader() {
  if (file_ != nullptr) std::fclose(file_);
}

int TLineReader::Read() {
  if (file_ != nullptr) return std::getc(file_);
  if (data_ == nullptr || pos_ >= size_) return EOF;
  return static_cast<unsigned char>(data_[pos_++]);
}

int TLineReader::Get() {
  if (pendingCount_ > 0) return pending_[--pendingCount_];
  return Read();
}

void TLineReader::Unget(int c) {
  if (c != EOF) pending_[pendingCount_++] = c;
}

// Editors may begin a UTF-8 file with a byte-order mark; it is no text.
void TLineReader::SkipByteOrderMark() {
  static constexpr int kMark[3] = {0xEF, 0xBB, 0xBF};
  int seen[3];
  int count = 0;
  while (count < 3 && (seen[count] = Read()) == kMark[count]) ++count;
  if (count == 3) return;
  // Given back in reverse, as Get() takes the last one first.
  if (count < 3) Unget(seen[count]);
  for (int i = count - 1; i >= 0; --i) Unget(seen[i]);
}

bool TLineReader::Next(char* line) {
  line[0] = '\0';
  if (!Ok()) return false;
  if (atStart_) {
    atStart_ = false;
    SkipByteOrderMark();
  }
  int length = 0;
  bool sawNul = false;
  int c = EOF;
  while (length < kLineBufferSize - 1 && (c = Get()) != EOF) {
    // CR LF is one line end, as LF alone.
    if (c == '\r') {
      const int next = Get();
      if (next == '\n') {
        c = '\n';
      } else {
        Unget(next);
      }
    }
    if (!sawNul) {
      line[length] = static_cast<char>(c);
      if (c == '\0') sawNul = true;
    }
    ++length;
    if (c == '\n') break;
  }
  if (file_ != nullptr && std::ferror(file_)) {
    error_ = std::strerror(errno != 0 ? errno : EIO);
    line[0] = '\0';
    return false;
  }
  if (length == 0) return false;
  if (!sawNul) line[length] = '\0';
  return true;
}

}  // namespace zarvik
