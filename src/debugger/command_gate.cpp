/*
 * Admits one command at a time and lets reads on other threads share the state between commands.
 * One mutex guards the flags, reader list and ticket counters, and one condition variable serves
 * all waiters, so each wait tests its own condition again when woken. A command waits out the
 * reads in progress, while new reads hold back for it unless Pause admits them at a safe point.
 */
#include "debugger/command_gate.h"

#include <algorithm>

namespace zarvik {

// Call with mutex_ held, as it reads running_ and commandName_.
TProblem TCommandGate::Refusal(std::string_view what) const {
  TProblem problem;
  problem.Kind = TProblemKind::Refused;
  problem.Cause = running_ ? std::string(what) + " while another command runs (" + commandName_ + ")"
                           : std::string(what) + ": another command is about to run";
  return problem;
}

TProblem TCommandGate::BeginCommand(std::string_view name) {
  std::unique_lock lock(mutex_);
  // A read of this thread's own would never end while the command waits.
  if (std::find(readerThreads_.begin(), readerThreads_.end(), std::this_thread::get_id()) !=
      readerThreads_.end()) {
    TProblem problem;
    problem.Kind = TProblemKind::Refused;
    problem.Cause = std::string(name) + " refused inside a read of the same thread";
    return problem;
  }
  // New reads hold back while a command waits, so that it gets its turn.
  ++commandsWaiting_;
  // Several commands can wait here for the same reads. The first to wake sets running_, which ends
  // the wait of the others, and they are refused below.
  changed_.wait(lock, [this] { return readers_ == 0 || running_; });
  --commandsWaiting_;
  if (running_) return Refusal(std::string(name) + " refused");
  running_ = true;
  commandThread_ = std::this_thread::get_id();
  commandName_ = std::string(name);
  return {};
}

void TCommandGate::EndCommand() {
  {
    std::lock_guard lock(mutex_);
    running_ = false;
    commandThread_ = {};
  }
  changed_.notify_all();
}

TProblem TCommandGate::BeginRead(TReadMode mode, bool& counted) {
  std::unique_lock lock(mutex_);
  counted = false;
  // The command's own thread is let through uncounted; waiting here for its own command to end
  // would never finish.
  if (OnCommandThread()) return {};
  const auto free = [this] { return !running_ && commandsWaiting_ == 0; };
  if (!free()) {
    switch (mode) {
      case TReadMode::Refuse: return Refusal("a read refused");
      case TReadMode::Wait: changed_.wait(lock, free); break;
      case TReadMode::AtSafePoint: {
        // With three tickets taken before, this read gets ticket 3 and the count becomes 4. A
        // pause then admits tickets below 4, while a later ticket 4 waits for the next one.
        const uint64_t ticket = ticketsTaken_++;
        safePointWaiters_.store(ticketsTaken_ - ticketsDone_, std::memory_order_relaxed);
        changed_.wait(lock,
                      [this, ticket, &free] { return free() || (paused_ && ticket < ticketsAdmitted_); });
        // The lock is held from here until readers_ is raised, so Pause cannot see the ticket done
        // without also seeing its reader.
        ++ticketsDone_;
        safePointWaiters_.store(ticketsTaken_ - ticketsDone_, std::memory_order_relaxed);
        break;
      }
    }
  }
  ++readers_;
  readerThreads_.push_back(std::this_thread::get_id());
  counted = true;
  return {};
}

void TCommandGate::EndRead(bool counted) {
  if (!counted) return;
  {
    std::lock_guard lock(mutex_);
    --readers_;
    readerThreads_.erase(std::find(readerThreads_.begin(), readerThreads_.end(), std::this_thread::get_id()));
  }
  changed_.notify_all();
}

// The command's thread at a safe point: the reads that asked for one before
// it came read now; later ones wait for the next.
void TCommandGate::Pause() {
  std::unique_lock lock(mutex_);
  if (!OnCommandThread() || ticketsAdmitted_ == ticketsTaken_) return;
  ticketsAdmitted_ = ticketsTaken_;
  paused_ = true;
  changed_.notify_all();
  // The tickets show that each admitted read has begun, and readers_ at zero that it has ended;
  // neither is enough alone.
  changed_.wait(lock, [this] { return ticketsDone_ >= ticketsAdmitted_ && readers_ == 0; });
  paused_ = false;
}

bool TCommandGate::CommandRunning() const {
  std::lock_guard lock(mutex_);
  return running_;
}

}  // namespace zarvik
