// The line-step engine: executes the line at CurrentLine cycle by cycle,
// trying each unfinished half once per cycle and reporting every try.
#pragma once

#include <cstdint>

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

// One cycle of time passing without a try: the bookkeeping that opens every
// engine cycle, also run by the wait behaviours. The counts wrap as 32-bit
// registers do: a run without a step bound, or one step held back by a huge
// throughput, may pass 2^31 cycles.
inline void PassCycle(TMachine& machine, TProgramLine& line) {
  line.LineCycles = static_cast<int32_t>(static_cast<uint32_t>(line.LineCycles) + 1u);
  machine.CycleCount = static_cast<int32_t>(static_cast<uint32_t>(machine.CycleCount) + 1u);
  machine.TickRegisters();
  machine.InstrDefs.TickIssueCounters();
}

// The delay slot of the branch at CurrentLine: reports entry, steps the next
// line as a full line, restores CurrentLine and reports exit.
void RunDelaySlot(TMachine& machine);

}  // namespace zarvik
