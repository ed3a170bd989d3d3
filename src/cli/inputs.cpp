/*
 * Gathers a program from standard input, or finds out why a path cannot serve as an input file,
 * handing failures back as the system's error text.
 */
#include "cli/inputs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zarvik {

bool ReadStandardInput(std::string& text, std::string& reason) {
  text.clear();
  char block[1 << 16];
  while (true) {
    const ssize_t got = ::read(STDIN_FILENO, block, sizeof block);
    if (got > 0) {
      text.append(block, static_cast<std::size_t>(got));
    } else if (got == 0) {
      return true;
    } else if (errno != EINTR) {
      reason = std::strerror(errno);
      return false;
    }
  }
}

std::string WhyUnreadable(const std::string& path) {
  // O_NONBLOCK keeps the open from waiting on a FIFO with no writer, so the regular-file test
  // below is reached and can refuse it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::strerror(errno);
  struct stat info {};
  std::string reason;
  if (::fstat(fd, &info) != 0) {
    reason = std::strerror(errno);
  } else if (S_ISDIR(info.st_mode)) {
    reason = std::strerror(EISDIR);
  } else if (!S_ISREG(info.st_mode)) {
    reason = "it is not a regular file";
  }
  ::close(fd);
  return reason;
}

}  // namespace zarvik
