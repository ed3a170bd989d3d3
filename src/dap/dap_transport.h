// The adapter's wire: framed messages (dap_framing.h) read on a thread of
// their own so that a pause arrives while a run goes on, and written under a
// lock so that a run's output and the answers to requests do not mix.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>

#include "dap/dap_framing.h"

namespace zarvik::dap {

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
  // The client is gone: its input ended or a write to it failed. A run
  // looks at this between steps and stops.
  bool ClientGone() const { return inputEnded_.load() || outputFailed_.load(); }

 private:
  void ReadLoop();
  void Deliver(TIncoming incoming);

  int inputFd_;
  int outputFd_;
  TFrameReader reader_{[this](TIncoming incoming) { Deliver(std::move(incoming)); }};
  std::atomic<bool> inputEnded_{false};
  std::atomic<bool> outputFailed_{false};
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<TIncoming> queue_;
  std::mutex sendMutex_;
  std::thread thread_;
  int stopPipe_[2] = {-1, -1};
};

}  // namespace zarvik::dap
