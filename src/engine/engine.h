// The line-step engine: executes the line at CurrentLine cycle by cycle,
// trying each unfinished half once per cycle and reporting every try.
#pragma once

#include <cstdint>

#include "core/engine_context.h"
#include "core/machine.h"

namespace zarvik {

// Executes the line at CurrentLine until both halves have completed,
// sending its events through `engine`.
void StepLine(TMachine& machine, TEngineContext& engine);

// Steps lines as a run does, counting them in `steps`, while `steps` is
// below `maxSteps`: stops in front of a line past the program, with an end
// marker or with a breakpoint, and after a step in which the end of the
// program was reported (a delay slot ran into it). A run-time error leaves
// through it with the step that raised it counted. The context's StepBegins
// is told of each step before it runs.
void RunSteps(TMachine& machine, TEngineContext& engine, uint64_t maxSteps, uint64_t& steps);

// One try of `unit`'s instruction of `line` in its general form, through
// the issue gate, at CurrentLine and with nothing told: what a line does
// when tried on its own (the tuning assistant's probe of a line's effects).
int32_t TryHalf(TMachine& machine, TEngineContext& engine, const TProgramLine& line, int unit);

}  // namespace zarvik
