// One command at a time over a debugger that more than one thread reaches: a
// script's threads, a debug adapter's request thread beside its run.
//
// A command (a load, a step, a run, an edit, a new breakpoint) holds the gate
// alone: a second command meanwhile is refused, whichever thread sends it. A
// read of state (the log, the events, registers, the watch list) shares the
// gate with other reads and never overlaps a command on another thread; what
// it does while one runs is the reader's choice:
//   Refuse       the read is refused at once with a Refused problem;
//   Wait         it waits until the command has ended;
//   AtSafePoint  it waits until the command reaches a safe point (a run's
//                poll between steps) or ends, and reads there while the
//                command waits for it: a consistent state in the middle of
//                a long run.
// The thread that runs a command may read during it (a poll, a callback):
// it is the command's own thread, so nothing else touches the state.
//
// The gate guards only what goes through it: every entry point of a front
// end that more than one thread can call takes a scope first.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/problem.h"

namespace zarvik {

class TCommandGate {
 public:
  enum class TReadMode : uint8_t { Refuse, Wait, AtSafePoint };

  TCommandGate() = default;
  TCommandGate(const TCommandGate&) = delete;
  TCommandGate& operator=(const TCommandGate&) = delete;

  // Empty when the command may run (EndCommand must follow); a Refused
  // problem naming the running command otherwise, or when this thread is
  // inside a read. Reads in progress on other threads are waited for (they
  // are short).
  TProblem BeginCommand(std::string_view name);
  void EndCommand();

  // Empty when the read may go on (EndRead(counted) must follow); a
  // Refused problem when mode is Refuse and a command runs on another
  // thread or waits to begin. `counted` says whether the read holds the
  // gate (a read on the command's own thread does not).
  TProblem BeginRead(TReadMode mode, bool& counted);
  void EndRead(bool counted);

  // Called by the thread that runs a command, between steps: when a read
  // waits for a safe point, the command waits here until it is done. One
  // relaxed load when nobody waits.
  void SafePoint() {
    if (safePointWaiters_.load(std::memory_order_relaxed) != 0) Pause();
  }

  // Whether a command runs now (on any thread); for display only, as it may
  // change at once.
  bool CommandRunning() const;

  // A command for the length of a scope; Admitted() false (and Problem()
  // the refusal) when another command runs.
  class TCommand {
   public:
    TCommand(TCommandGate& gate, std::string_view name) : gate_(gate), problem_(gate.BeginCommand(name)) {}
    ~TCommand() {
      if (problem_.Empty()) gate_.EndCommand();
    }
    TCommand(const TCommand&) = delete;
    TCommand& operator=(const TCommand&) = delete;
    bool Admitted() const { return problem_.Empty(); }
    const TProblem& Problem() const { return problem_; }

   private:
    TCommandGate& gate_;
    TProblem problem_;
  };

  // A read for the length of a scope.
  class TRead {
   public:
    TRead(TCommandGate& gate, TReadMode mode) : gate_(gate), problem_(gate.BeginRead(mode, counted_)) {}
    ~TRead() {
      if (problem_.Empty()) gate_.EndRead(counted_);
    }
    TRead(const TRead&) = delete;
    TRead& operator=(const TRead&) = delete;
    bool Admitted() const { return problem_.Empty(); }
    const TProblem& Problem() const { return problem_; }

   private:
    TCommandGate& gate_;
    bool counted_ = false;
    TProblem problem_;
  };

 private:
  bool OnCommandThread() const { return running_ && commandThread_ == std::this_thread::get_id(); }
  TProblem Refusal(std::string_view what) const;
  void Pause();

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool running_ = false;
  std::thread::id commandThread_;
  std::string commandName_;
  // Reads in progress on threads other than the command's; a read on the
  // command's own thread is not counted (the command never waits for it).
  int readers_ = 0;
  std::vector<std::thread::id> readerThreads_;  // one entry a read in progress
  int commandsWaiting_ = 0;                     // commands that wait for the reads in progress
  // Reads waiting for a safe point take a ticket; a pause admits the
  // tickets taken before it began and waits until they are done.
  uint64_t ticketsTaken_ = 0;
  uint64_t ticketsAdmitted_ = 0;  // tickets below this may read
  uint64_t ticketsDone_ = 0;      // admitted tickets that have begun reading
  bool paused_ = false;
  std::atomic<uint64_t> safePointWaiters_{0};
};

}  // namespace zarvik
