#include "dap/dap_transport.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

namespace zarvik::dap {

namespace {

constexpr std::string_view kHeader = "Content-Length:";
constexpr std::string_view kHeaderEnd = "\r\n\r\n";
// A body longer than this is refused rather than waited for.
constexpr std::size_t kMaxBody = std::size_t{64} << 20;
// A message whose bytes stop coming for this long is answered as malformed.
constexpr int kStallMilliseconds = 1000;

bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace

TTransport::TTransport(int inputFd, int outputFd) : inputFd_(inputFd), outputFd_(outputFd) {
  if (::pipe(stopPipe_) != 0) stopPipe_[0] = stopPipe_[1] = -1;
  reader_ = std::thread([this] { ReadLoop(); });
}

TTransport::~TTransport() {
  if (stopPipe_[1] >= 0) {
    const char byte = 0;
    (void)!::write(stopPipe_[1], &byte, 1);
  }
  if (reader_.joinable()) reader_.join();
  for (int fd : stopPipe_) {
    if (fd >= 0) ::close(fd);
  }
}

void TTransport::Deliver(TIncoming incoming) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(incoming));
  }
  ready_.notify_one();
}

TIncoming TTransport::Next() {
  std::unique_lock lock(mutex_);
  ready_.wait(lock, [this] { return !queue_.empty(); });
  TIncoming incoming = std::move(queue_.front());
  if (!incoming.Closed) queue_.pop_front();  // the end stays for every later call
  return incoming;
}

std::optional<TIncoming> TTransport::Poll() {
  std::lock_guard lock(mutex_);
  if (queue_.empty() || queue_.front().Closed) return std::nullopt;
  TIncoming incoming = std::move(queue_.front());
  queue_.pop_front();
  return incoming;
}

void TTransport::PushFront(TIncoming incoming) {
  std::lock_guard lock(mutex_);
  queue_.push_front(std::move(incoming));
}

bool TTransport::Send(const nlohmann::json& message) {
  const std::string body = message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  const std::string header = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  std::lock_guard lock(sendMutex_);
  return WriteAll(outputFd_, header.data(), header.size()) && WriteAll(outputFd_, body.data(), body.size());
}

void TTransport::ReadLoop() {
  char chunk[1 << 16];
  for (;;) {
    pollfd fds[2] = {{inputFd_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    const int ready = ::poll(fds, stopPipe_[0] >= 0 ? 2 : 1, buffer_.empty() ? -1 : kStallMilliseconds);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0 || (fds[1].revents & POLLIN) != 0) break;
    if (ready == 0) {
      Parse(true);
      continue;
    }
    const ssize_t got = ::read(inputFd_, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    buffer_.append(chunk, static_cast<std::size_t>(got));
    Parse(false);
  }
  if (!buffer_.empty()) Deliver({false, "the input ended inside a message", {}});
  Deliver({true, {}, {}});
}

// `stalled`: no bytes came for a while, so an incomplete message never ends.
void TTransport::Parse(bool stalled) {
  for (;;) {
    const std::size_t header = buffer_.find(kHeader);
    if (header == std::string::npos) {
      // Keep a tail that may be the start of a header.
      if (stalled && !buffer_.empty()) {
        Deliver({false, "bytes without a Content-Length header", {}});
        buffer_.clear();
      }
      return;
    }
    if (header > 0) {
      const std::string_view skipped = std::string_view(buffer_).substr(0, header);
      if (skipped.find_first_not_of("\r\n ") != std::string_view::npos) {
        Deliver({false, "bytes without a Content-Length header", {}});
      }
      buffer_.erase(0, header);
    }
    const std::size_t end = buffer_.find(kHeaderEnd);
    if (end == std::string::npos) {
      if (stalled) {
        Deliver({false, "a header without its blank line", {}});
        buffer_.erase(0, kHeader.size());
        continue;
      }
      return;
    }
    std::string_view number = std::string_view(buffer_).substr(kHeader.size(), end - kHeader.size());
    const std::size_t lineEnd = number.find("\r\n");
    if (lineEnd != std::string_view::npos) number = number.substr(0, lineEnd);  // other header fields follow
    while (!number.empty() && number.front() == ' ') number.remove_prefix(1);
    while (!number.empty() && number.back() == ' ') number.remove_suffix(1);
    std::size_t length = 0;
    const auto parsed = std::from_chars(number.data(), number.data() + number.size(), length);
    if (parsed.ec != std::errc() || parsed.ptr != number.data() + number.size() || length > kMaxBody) {
      Deliver({false, "a Content-Length that is not a length: \"" + std::string(number) + "\"", {}});
      buffer_.erase(0, end + kHeaderEnd.size());
      continue;
    }
    const std::size_t bodyStart = end + kHeaderEnd.size();
    if (buffer_.size() - bodyStart < length) {
      if (!stalled) return;
      // The length promised more than came: what came is taken as the body.
      length = buffer_.size() - bodyStart;
    }
    std::string body = buffer_.substr(bodyStart, length);
    buffer_.erase(0, bodyStart + length);
    nlohmann::json message = nlohmann::json::parse(body, nullptr, false);
    if (!message.is_discarded() && message.is_object()) {
      Deliver({false, {}, std::move(message)});
      continue;
    }
    // A wrong length can swallow the next message's header: read on from it.
    const std::size_t next = body.find(kHeader);
    if (next != std::string::npos) {
      buffer_.insert(0, body.substr(next));
      body.resize(next);
    }
    message = nlohmann::json::parse(body, nullptr, false);
    if (!message.is_discarded() && message.is_object()) {
      Deliver({false, {}, std::move(message)});
    } else {
      Deliver({false, "a message that is not a JSON object (or a wrong Content-Length)", {}});
    }
  }
}

}  // namespace zarvik::dap
