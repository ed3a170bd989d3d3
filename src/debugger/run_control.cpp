/*
 * Maps the reason a run stopped to a string literal, so the caller has nothing to free.
 */
#include "debugger/run_control.h"

namespace zarvik {

const char* StopReasonName(TRunOutcome reason) {
  switch (reason) {
    case TRunOutcome::End: return "end";
    case TRunOutcome::Breakpoint: return "breakpoint";
    case TRunOutcome::Stopped: return "stopped";
    case TRunOutcome::MaxSteps: return "max-steps";
    case TRunOutcome::Error: return "error";
    case TRunOutcome::Refused: return "refused";
    case TRunOutcome::Watchpoint: return "watchpoint";
    case TRunOutcome::ConditionError: return "condition-error";
  }
  // Reached only by a value outside the enumerators, since each has its case.
  return "end";
}

}  // namespace zarvik
