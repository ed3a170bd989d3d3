// A search back through the run: which earlier states are stops (a
// breakpoint whose condition holds, a watchpoint's write), and when to poll
// the front end or give up because the user cancelled.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "core/problem.h"
#include "debugger/run_control.h"
#include "debugger/stop_rules.h"
#include "engine/run_history.h"

namespace zarvik {

class TReverseProbe : public TReplayProbe {
 public:
  // `lineBreakpoints`: the machine's breakpoints are stops (reverse-continue);
  // else only the watchpoints of `rules` are ("who wrote this"). `stop` is
  // the session's own stop request, read beside the control's flag.
  TReverseProbe(TStopRules& rules, bool lineBreakpoints, const TReverseControl& control,
                const std::atomic<bool>& stop, uint64_t total);

  bool IsStop(const TMachine& machine) override;
  void BeforeStep(const TMachine& machine) override;
  bool AfterStep(const TMachine& machine) override;
  bool KeepGoing() override;

  // Valid for the latest hit when the search ends: a stretch's hits come in
  // order, so the last one seen is the answer's.
  bool LastWasWatch() const { return lastWasWatch_; }
  int Watch() const { return watch_; }
  // The condition of the latest hit that could not be evaluated (Empty when
  // it could).
  const TProblem& HitProblem() const { return hitProblem_; }
  bool Cancelled() const { return cancelled_; }
  uint64_t Searched() const { return searched_; }

 private:
  bool StopWanted() const;
  void PollIfDue();

  TStopRules& rules_;
  bool lineBreakpoints_;
  const TReverseControl& control_;
  const std::atomic<bool>& stop_;
  uint64_t total_;
  uint64_t searched_ = 0;
  uint64_t polledAt_ = 0;
  std::chrono::steady_clock::time_point lastPoll_ = std::chrono::steady_clock::now();
  bool cancelled_ = false;
  bool lastWasWatch_ = false;
  int watch_ = -1;
  TProblem hitProblem_;
};

}  // namespace zarvik
