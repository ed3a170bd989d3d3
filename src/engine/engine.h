// The line-step engine: executes the line at CurrentLine cycle by cycle,
// trying each unfinished half once per cycle and reporting every try.
#pragma once

#include <cstdint>

#include "core/cycle.h"
#include "core/machine.h"

namespace zarvik {

// Executes the line at CurrentLine until both halves have completed.
void StepLine(TMachine& machine);

// Steps lines as a run does, counting them in `steps`, while `steps` is
// below `maxSteps`: stops in front of a line past the program, with an end
// marker or with a breakpoint, and after a step in which the end of the
// program was reported (a delay slot ran into it). A run-time error leaves
// through it with the step that raised it counted.
void RunSteps(TMachine& machine, uint64_t maxSteps, uint64_t& steps);

// One try of a line's upper or lower instruction, through the issue gate.
int32_t DispatchUpper(TMachine& machine, const TProgramLine& line);
int32_t DispatchLower(TMachine& machine, const TProgramLine& line);

}  // namespace zarvik
