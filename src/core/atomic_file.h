// Output files that replace their target only when complete: the text goes to
// a temporary file beside the target, every write and the final flush and
// close are checked, and a rename puts it in place. A failure or an interrupt
// leaves the previous file as it was. Every file writer goes through it.
#pragma once

#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

namespace zarvik {

// What an existing target that is not a regular file may be.
enum class TTargetKind {
  RegularOnly,  // refused with "it is not a regular file" (saves of user data)
  AnyStream,    // a device or a pipe (/dev/null, a FIFO) is written directly, checked
};

class TAtomicFile {
 public:
  TAtomicFile();
  ~TAtomicFile();
  TAtomicFile(const TAtomicFile&) = delete;
  TAtomicFile& operator=(const TAtomicFile&) = delete;

  // Opens the temporary file for `path` (or the stream itself, see
  // TTargetKind). False with Error() set when it cannot be opened.
  bool Open(const std::string& path, TTargetKind kind);
  // Writes to the process's standard output instead; Commit() flushes it.
  void OpenStandardOutput();

  // The stream to write to; nullptr before Open().
  std::FILE* Stream() const { return stream_; }
  // The same stream as a std::ostream (made on first use), for writers
  // that take one; Commit() flushes it first.
  std::ostream& Ostream();
  // A checked write; after the first failure every later write fails too.
  bool Write(std::string_view text);
  // Flushes, checks and closes the stream and renames the temporary file
  // over the target. False with Error() set when anything failed; the
  // target is then untouched.
  bool Commit();
  // Drops what was written: the temporary file is removed.
  void Abandon();

  bool Failed() const { return !error_.empty() || (stream_ != nullptr && std::ferror(stream_) != 0); }
  const std::string& Error() const { return error_; }
  const std::string& Path() const { return path_; }

 private:
  bool Fail(const std::string& reason);
  void Close();
  int OpenTemporary();
  std::string TemporaryPattern() const;
  bool NameUnnamed();

  class TStdioBuffer;
  std::FILE* stream_ = nullptr;
  std::unique_ptr<TStdioBuffer> buffer_;
  std::unique_ptr<std::ostream> ostream_;
  bool standardOutput_ = false;
  bool unnamed_ = false;  // an O_TMPFILE file, named only at Commit()
  std::string path_;      // the target as given
  std::string target_;    // what the rename replaces (a symbolic link's destination)
  std::string tempPath_;  // empty when writing the target directly
  std::string error_;
};

// Writes `text` to `path` through a TAtomicFile; false with `reason` set
// (the system's message) when it failed.
bool WriteFileAtomically(const std::string& path, std::string_view text, TTargetKind kind,
                         std::string& reason);

// Removes the temporary files still open: called from a signal handler
// before the process ends, so an interrupt leaves no stray file behind.
void RemovePendingTemporaryFiles();

}  // namespace zarvik
