// What the behaviours need of the engine, which lies above them: time
// passing without a try (the wait behaviours), and the delay slot of a
// branch, which steps the next line inside the branch's try.
#pragma once

#include <cstdint>

#include "core/machine.h"
#include "core/status.h"

namespace zarvik {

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
// line as a full line (through the engine's line stepper, which the engine
// installs before it runs a behaviour), restores CurrentLine and reports exit.
inline void RunDelaySlot(TMachine& machine) {
  const uint16_t branchLine = machine.CurrentLine;
  machine.SendReport(kReportLower, kStatusEnterDelaySlot);
  machine.CurrentLine = static_cast<uint16_t>(branchLine + 1);
  if (machine.StepNestedLine != nullptr) machine.StepNestedLine(machine);
  machine.CurrentLine = branchLine;
  machine.SendReport(kReportLower, kStatusExitDelaySlot);
}

}  // namespace zarvik
