/*
 * Judges the states and steps that a search back runs again, and keeps the details of the latest
 * hit. KeepGoing polls, checks for cancelling and counts the step; BeforeStep and AfterStep show
 * the machine to the watch rules; IsStop tests a state against the breakpoints. A later hit
 * overwrites an earlier one.
 */
#include "debugger/reverse_search.h"

namespace zarvik {

TReverseProbe::TReverseProbe(TStopRules& rules, bool lineBreakpoints, const TReverseControl& control,
                             const std::atomic<bool>& stop, uint64_t total)
    : rules_(rules), lineBreakpoints_(lineBreakpoints), control_(control), stop_(stop), total_(total) {}

bool TReverseProbe::IsStop(const TMachine& machine) {
  const uint16_t line = machine.CurrentLine;
  // The range check must precede the array read, as the current line can lie past the program.
  const bool atBreakpoint = lineBreakpoints_ && line < machine.LineCount &&
                            machine.Lines[line].Breakpoint != 0 && rules_.StopsAt(machine, line);
  if (atBreakpoint) {
    // watch_ keeps its old number here, so it counts only while lastWasWatch_ is true.
    lastWasWatch_ = false;
    hitProblem_ = rules_.Problem();
  }
  return atBreakpoint;
}

void TReverseProbe::BeforeStep(const TMachine& machine) {
  if (rules_.HasWatches()) rules_.BeforeStep(machine);
}

bool TReverseProbe::AfterStep(const TMachine& machine) {
  if (!rules_.HasWatches()) return false;
  const int hit = rules_.AfterStep(machine);
  if (hit < 0) return false;
  lastWasWatch_ = true;
  watch_ = hit;
  hitProblem_ = rules_.Problem();
  return true;
}

bool TReverseProbe::StopWanted() const {
  return stop_.load(std::memory_order_relaxed) ||
         (control_.Stop != nullptr && control_.Stop->load(std::memory_order_relaxed));
}

// The clock is read every 64 steps only: a step run again costs far less.
void TReverseProbe::PollIfDue() {
  if (!control_.Poll) return;
  bool due = control_.PollSteps != 0 && searched_ - polledAt_ >= control_.PollSteps;
  if (!due && control_.PollInterval.count() > 0 && (searched_ & 63u) == 0) {
    due = std::chrono::steady_clock::now() - lastPoll_ >= control_.PollInterval;
  }
  if (!due) return;
  polledAt_ = searched_;
  lastPoll_ = std::chrono::steady_clock::now();
  control_.Poll(TReverseProgress{searched_, total_});
}

bool TReverseProbe::KeepGoing() {
  // Polling precedes the stop test, so a Poll that raises the flag cancels before this step is
  // counted.
  if (searched_ != 0) PollIfDue();
  if (StopWanted()) {
    cancelled_ = true;
    return false;
  }
  ++searched_;
  return true;
}

}  // namespace zarvik
