// What a front end asks of a run and what a command answers. Every front end
// (window, runner, adapter, Python) drives the session's one run loop with a
// run-control record and reads the result; none keeps a loop, a cycle total
// or a message parser of its own.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>

#include "core/problem.h"

namespace zarvik {

enum class TStepOutcome { Completed, EndOfProgram, Error, Refused };
// Why a run stopped.
// ConditionError: a breakpoint's or watchpoint's condition cannot be
// evaluated (a division by zero, an address out of range); the run stops
// where it was met and the result's problem says which condition and why.
enum class TRunOutcome { End, Breakpoint, Stopped, MaxSteps, Error, Refused, Watchpoint, ConditionError };
// Where a reverse-continue or "who wrote this" ended. Cancelled: the
// search was stopped before it found its answer, and the machine is where
// it was before the search began.
enum class TReverseOutcome { Breakpoint, Watchpoint, Start, NotFound, Refused, Cancelled };

// "end", "breakpoint", "stopped", "max-steps", "error", "refused",
// "watchpoint", "condition-error".
const char* StopReasonName(TRunOutcome reason);

struct TRunControl {
  // At most this many steps (0: no bound).
  uint64_t MaxSteps = 0;
  // A breakpoint on the line where the last step or run stopped does not
  // hold the run there.
  bool LeaveBreakpoint = false;
  // Read between steps: set (from any thread) to end the run after its
  // current step, as the session's RequestStop does.
  const std::atomic<bool>* Stop = nullptr;
  // Poll is called between steps every PollSteps steps, or when
  // PollInterval has passed since the last call (whichever is set; with
  // neither it is never called). The views are current when it is called.
  uint64_t PollSteps = 0;
  std::chrono::milliseconds PollInterval{0};
  std::function<void()> Poll;
};

// How far a search back through the run has come: the steps it ran again,
// of at most Total (the steps between the oldest copy and the present; a
// search that finds its answer in a newer stretch runs fewer).
struct TReverseProgress {
  uint64_t Searched = 0;
  uint64_t Total = 0;
};

// What a front end asks of a search back through the run (reverse-continue,
// "who wrote this"): the same stop flag and polls as a run's. Poll is
// called between the steps the search runs again, on the searching thread;
// it may raise the stop flag (or call the session's RequestStop) to cancel.
struct TReverseControl {
  const std::atomic<bool>* Stop = nullptr;
  uint64_t PollSteps = 0;
  std::chrono::milliseconds PollInterval{0};
  std::function<void(const TReverseProgress&)> Poll;
};

// A command's answer: its problem (Empty when it went well). It reads as
// true when the command did what it was asked.
struct TCommandResult {
  TProblem Problem;
  bool Ok = true;
  operator bool() const { return Ok; }  // NOLINT(google-explicit-constructor): reads as the old bool
};

struct TStepResult {
  TStepOutcome Outcome = TStepOutcome::Completed;
  uint64_t Cycles = 0;      // cycles the step took
  uint64_t CycleTotal = 0;  // the session's 64-bit cycle total after it
  // RunTime for Error, Refused for Refused; for a watched step whose watch
  // condition cannot be evaluated, Expression (the step itself Completed).
  TProblem Problem;
  operator TStepOutcome() const { return Outcome; }  // NOLINT(google-explicit-constructor)
};

struct TRunResult {
  TRunOutcome Reason = TRunOutcome::End;
  uint64_t Steps = 0;                              // steps the run took
  uint64_t Cycles = 0;                             // cycles the run took
  uint64_t CycleTotal = 0;                         // the session's 64-bit cycle total after it
  int Watch = -1;                                  // for Watchpoint (and a watch's ConditionError): the watch
  TProblem Problem;                                // RunTime for Error, Refused for Refused,
                                                   // Expression for ConditionError
  operator TRunOutcome() const { return Reason; }  // NOLINT(google-explicit-constructor)
};

struct TReverseResult {
  TReverseOutcome Outcome = TReverseOutcome::Start;
  int Watch = -1;              // for Watchpoint: the watch that fired
  uint64_t StepsSearched = 0;  // the steps the search ran again
  uint64_t CycleTotal = 0;     // the session's 64-bit cycle total after it
  // Refused for Refused; Expression when the stop found is a condition that
  // cannot be evaluated (taken as holding, so the user sees the place).
  TProblem Problem;
  operator TReverseOutcome() const { return Outcome; }  // NOLINT(google-explicit-constructor)
};

}  // namespace zarvik
