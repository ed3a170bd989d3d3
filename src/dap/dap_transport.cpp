/*
 * Reads protocol messages on a background thread and hands them to the consumer through a
 * mutex-guarded queue. The constructor starts the thread and the destructor stops it through a
 * pipe. Deliver fills the queue, Next blocks on it and Poll only looks. Sending bypasses the queue
 * and has its own lock, so a slow write does not hold up incoming messages.
 */
#include "dap/dap_transport.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace zarvik::dap {

namespace {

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
  // With -1 in both ends, ReadLoop polls the input alone.
  if (::pipe(stopPipe_) != 0) stopPipe_[0] = stopPipe_[1] = -1;
  thread_ = std::thread([this] { ReadLoop(); });
}

TTransport::~TTransport() {
  if (stopPipe_[1] >= 0) {
    const char byte = 0;
    (void)!::write(stopPipe_[1], &byte, 1);
  }
  // Join before closing: the thread still polls the pipe's read end.
  if (thread_.joinable()) thread_.join();
  for (int fd : stopPipe_) {
    if (fd >= 0) ::close(fd);
  }
}

void TTransport::Deliver(TIncoming incoming) {
  {
    std::lock_guard lock(mutex_);
    if (incoming.Closed) inputEnded_ = true;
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
  // A queued end is left for Next to report.
  if (queue_.empty() || queue_.front().Closed) return std::nullopt;
  TIncoming incoming = std::move(queue_.front());
  queue_.pop_front();
  return incoming;
}

void TTransport::PushFront(TIncoming incoming) {
  std::lock_guard lock(mutex_);
  // Wakes nobody, so a thread already blocked in Next would sleep on.
  queue_.push_front(std::move(incoming));
}

bool TTransport::Send(const nlohmann::json& message) {
  const std::string body = message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // The length counts UTF-8 bytes, not characters: {"a":"é"} is 9 characters but announces 10.
  const std::string header = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  std::lock_guard lock(sendMutex_);
  if (outputFailed_) return false;
  if (WriteAll(outputFd_, header.data(), header.size()) && WriteAll(outputFd_, body.data(), body.size()))
    return true;
  // A failed write may leave half a message behind, so nothing more is sent.
  outputFailed_ = true;
  return false;
}

void TTransport::ReadLoop() {
  char chunk[1 << 16];
  for (;;) {
    pollfd fds[2] = {{inputFd_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    // Waits forever between messages; the timeout runs only while reader_ holds unfinished bytes.
    const int ready = ::poll(fds, stopPipe_[0] >= 0 ? 2 : 1, reader_.Empty() ? -1 : kStallMilliseconds);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0 || (fds[1].revents & POLLIN) != 0) break;
    if (ready == 0) {
      reader_.Stalled();
      continue;
    }
    const ssize_t got = ::read(inputFd_, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    reader_.Append(std::string_view(chunk, static_cast<std::size_t>(got)));
  }
  reader_.Finish();
}

}  // namespace zarvik::dap
