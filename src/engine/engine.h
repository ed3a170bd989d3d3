// The line-step engine: executes the line at CurrentLine cycle by cycle,
// trying each unfinished half once per cycle and reporting every try.
#pragma once

#include <cstdint>

#include "core/engine_context.h"
#include "core/machine.h"

namespace zarvik {

// Executes the line at CurrentLine until both halves have completed,
// sending its events through `engine`, which is the active context meanwhile.
void StepLine(TMachine& machine, TEngineContext& engine);
// The same with the active context (the idle one outside a step).
void StepLine(TMachine& machine);

// Steps lines as a run does, counting them in `steps`, while `steps` is
// below `maxSteps`: stops in front of a line past the program, with an end
// marker or with a breakpoint, and after a step in which the end of the
// program was reported (a delay slot ran into it). A run-time error leaves
// through it with the step that raised it counted.
void RunSteps(TMachine& machine, TEngineContext& engine, uint64_t maxSteps, uint64_t& steps);

// One try of a line's upper or lower instruction, through the issue gate,
// with the active context and nothing told.
int32_t DispatchUpper(TMachine& machine, const TProgramLine& line);
int32_t DispatchLower(TMachine& machine, const TProgramLine& line);

}  // namespace zarvik
