// The adapter's wire: messages framed by a "Content-Length: N" header and a
// blank line, read on a thread of their own so that a pause arrives while a
// run goes on. Whatever the bytes, the reader hands on either a message or a
// problem to answer with an error, and finds the next header.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>

namespace zarvik::dap {

struct TIncoming {
  bool Closed = false;  // the input ended
  std::string Problem;  // non-empty: a malformed message, no JSON
  nlohmann::json Message;
};

class TTransport {
 public:
  TTransport(int inputFd, int outputFd);
  ~TTransport();
  TTransport(const TTransport&) = delete;
  TTransport& operator=(const TTransport&) = delete;

  // Waits for the next message; Closed once the input ended.
  TIncoming Next();
  // The next message if one is waiting.
  std::optional<TIncoming> Poll();
  // Puts a message back in front, to be taken again by Next.
  void PushFront(TIncoming incoming);
  // Writes one framed message; false when the output is gone.
  bool Send(const nlohmann::json& message);

 private:
  void ReadLoop();
  void Deliver(TIncoming incoming);
  // Takes whole messages off the front of the buffer.
  void Parse(bool stalled);

  int inputFd_;
  int outputFd_;
  std::string buffer_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<TIncoming> queue_;
  std::mutex sendMutex_;
  std::thread reader_;
  int stopPipe_[2] = {-1, -1};
};

}  // namespace zarvik::dap
