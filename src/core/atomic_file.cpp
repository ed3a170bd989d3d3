#include "core/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace zarvik {
namespace {

// Temporary files not yet renamed or removed, for RemovePendingTemporaryFiles:
// fixed storage, as a signal handler may read it at any time.
constexpr int kMaxPending = 16;
constexpr std::size_t kPendingPathSize = PATH_MAX;
char gPending[kMaxPending][kPendingPathSize];
volatile int gPendingUsed[kMaxPending];

void Remember(const std::string& path) {
  if (path.size() >= kPendingPathSize) return;
  for (int i = 0; i < kMaxPending; ++i) {
    if (gPendingUsed[i] != 0) continue;
    std::memcpy(gPending[i], path.c_str(), path.size() + 1);
    gPendingUsed[i] = 1;
    return;
  }
}

void Forget(const std::string& path) {
  for (int i = 0; i < kMaxPending; ++i) {
    if (gPendingUsed[i] != 0 && path == gPending[i]) gPendingUsed[i] = 0;
  }
}

// Where an open file's descriptor can be named, to link an unnamed file.
constexpr const char* kOwnDescriptors = "/proc/self/fd";

std::string SystemReason(int code) { return std::strerror(code != 0 ? code : EIO); }

// A symbolic link is kept: the file it points to is the one replaced.
std::string ResolvedTarget(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) return path;
  return resolved;
}

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseNameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

mode_t NewFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

// A std::ostream's buffer over the stdio stream: a block at a time goes to
// fwrite, whose failure the stream's error flag keeps for Commit().
class TAtomicFile::TStdioBuffer : public std::streambuf {
 public:
  explicit TStdioBuffer(std::FILE* file) : file_(file) { setp(block_, block_ + sizeof block_); }

 protected:
  int_type overflow(int_type c) override {
    if (!WriteBlock()) return traits_type::eof();
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
  }
  int sync() override { return WriteBlock() ? 0 : -1; }

 private:
  bool WriteBlock() {
    const auto size = static_cast<std::size_t>(pptr() - pbase());
    setp(block_, block_ + sizeof block_);
    return size == 0 || std::fwrite(block_, 1, size, file_) == size;
  }

  std::FILE* file_;
  char block_[1 << 14];
};

TAtomicFile::TAtomicFile() = default;

TAtomicFile::~TAtomicFile() { Abandon(); }

std::ostream& TAtomicFile::Ostream() {
  if (!ostream_) {
    buffer_ = std::make_unique<TStdioBuffer>(stream_ != nullptr ? stream_ : stderr);
    ostream_ = std::make_unique<std::ostream>(buffer_.get());
  }
  return *ostream_;
}

bool TAtomicFile::Fail(const std::string& reason) {
  if (error_.empty()) error_ = reason;
  return false;
}

bool TAtomicFile::Open(const std::string& path, TTargetKind kind) {
  Abandon();
  error_.clear();
  path_ = path;
  if (path.empty()) return Fail("no file name given");
  target_ = ResolvedTarget(path);
  struct stat info {};
  const bool exists = ::stat(target_.c_str(), &info) == 0;
  if (exists && S_ISDIR(info.st_mode)) return Fail(SystemReason(EISDIR));
  if (exists && !S_ISREG(info.st_mode)) {
    if (kind == TTargetKind::RegularOnly) return Fail("it is not a regular file");
    // Without blocking, so a FIFO without a reader fails at once.
    const int fd = ::open(target_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return Fail(SystemReason(errno));
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    stream_ = ::fdopen(fd, "w");
    if (stream_ == nullptr) {
      const int code = errno;
      ::close(fd);
      return Fail(SystemReason(code));
    }
    return true;
  }
  // The rename would replace a file the user may not write to.
  if (exists && ::access(target_.c_str(), W_OK) != 0) return Fail(SystemReason(errno));

  const int fd = OpenTemporary();
  if (fd < 0) return Fail(SystemReason(errno));
  ::fchmod(fd, exists ? (info.st_mode & 07777) : NewFileMode());
  stream_ = ::fdopen(fd, "w");
  if (stream_ == nullptr) {
    const int code = errno;
    ::close(fd);
    Abandon();
    return Fail(SystemReason(code));
  }
  return true;
}

// An unnamed file in the target's folder when the system has them: whatever
// ends the process, even SIGKILL, it leaves nothing behind. It gets a name
// only at Commit(), for the rename. Elsewhere a named temporary file, which
// the signal handler removes.
int TAtomicFile::OpenTemporary() {
  const std::string folder = DirectoryOf(target_);
  if (::access(kOwnDescriptors, X_OK) == 0) {
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
      unnamed_ = true;
      return fd;
    }
  }
  std::string pattern = TemporaryPattern();
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) return -1;
  tempPath_ = pattern;
  Remember(tempPath_);
  return fd;
}

std::string TAtomicFile::TemporaryPattern() const {
  return DirectoryOf(target_) + "/." + BaseNameOf(target_) + ".XXXXXX";
}

// Links the unnamed file under a fresh temporary name beside the target.
bool TAtomicFile::NameUnnamed() {
  const std::string source = std::string(kOwnDescriptors) + "/" + std::to_string(::fileno(stream_));
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    // linkat never replaces a file: a name that is taken is tried again.
    const auto clock =
        static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
    const std::string name = DirectoryOf(target_) + "/." + BaseNameOf(target_) + "." +
                             std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" +
                             std::to_string(clock % 1000000);
    Remember(name);
    if (::linkat(AT_FDCWD, source.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      tempPath_ = name;
      unnamed_ = false;
      return true;
    }
    const int code = errno;
    Forget(name);
    if (code != EEXIST) return Fail(SystemReason(code));
  }
  return Fail(SystemReason(EEXIST));
}

void TAtomicFile::OpenStandardOutput() {
  Abandon();
  error_.clear();
  path_ = "-";
  stream_ = stdout;
  standardOutput_ = true;
}

bool TAtomicFile::Write(std::string_view text) {
  if (stream_ == nullptr) return Fail("the file is not open");
  if (Failed()) return false;
  if (text.empty()) return true;
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), stream_) != text.size()) return Fail(SystemReason(errno));
  return true;
}

bool TAtomicFile::Commit() {
  if (stream_ == nullptr) return Fail("the file is not open");
  if (ostream_) ostream_->flush();
  ostream_.reset();
  buffer_.reset();
  // A write that failed inside the stream (through fprintf) left no reason:
  // the flush tries the rest again and tells it.
  errno = 0;
  const bool hadError = std::ferror(stream_) != 0;
  if (hadError) std::clearerr(stream_);
  if (std::fflush(stream_) != 0 || hadError) Fail(SystemReason(errno != 0 ? errno : ENOSPC));
  if (standardOutput_) {
    stream_ = nullptr;
    standardOutput_ = false;
    return error_.empty();
  }
  if (error_.empty() && unnamed_) NameUnnamed();
  errno = 0;
  if (std::fclose(stream_) != 0) Fail(SystemReason(errno));
  stream_ = nullptr;
  unnamed_ = false;
  if (!error_.empty()) {
    Abandon();
    return false;
  }
  if (tempPath_.empty()) return true;
  if (std::rename(tempPath_.c_str(), target_.c_str()) != 0) {
    Fail(SystemReason(errno));
    Abandon();
    return false;
  }
  Forget(tempPath_);
  tempPath_.clear();
  return true;
}

void TAtomicFile::Close() {
  ostream_.reset();
  buffer_.reset();
  if (stream_ != nullptr && !standardOutput_) std::fclose(stream_);
  stream_ = nullptr;
  standardOutput_ = false;
  unnamed_ = false;
}

void TAtomicFile::Abandon() {
  Close();
  if (tempPath_.empty()) return;
  ::unlink(tempPath_.c_str());
  Forget(tempPath_);
  tempPath_.clear();
}

bool WriteFileAtomically(const std::string& path, std::string_view text, TTargetKind kind,
                         std::string& reason) {
  TAtomicFile file;
  if (!file.Open(path, kind) || !file.Write(text) || !file.Commit()) {
    reason = file.Error();
    return false;
  }
  return true;
}

void RemovePendingTemporaryFiles() {
  for (int i = 0; i < kMaxPending; ++i) {
    if (gPendingUsed[i] != 0) ::unlink(gPending[i]);
  }
}

}  // namespace zarvik
