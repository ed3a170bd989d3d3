// What the behaviours need of the engine, which lies above them: time
// passing without a try (the wait behaviours), and the delay slot of a
// branch, which steps the next line inside the branch's try.
#pragma once

#include <cstdint>

#include "core/engine_context.h"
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

// `cycles` such cycles at once (cycles > 0), as that many PassCycle calls
// leave the machine.
inline void PassCycles(TMachine& machine, TProgramLine& line, int64_t cycles) {
  const auto low = static_cast<uint32_t>(static_cast<uint64_t>(cycles));
  line.LineCycles = static_cast<int32_t>(static_cast<uint32_t>(line.LineCycles) + low);
  machine.CycleCount = static_cast<int32_t>(static_cast<uint32_t>(machine.CycleCount) + low);
  machine.TickRegisters(cycles);
  machine.InstrDefs.TickIssueCounters(cycles);
}

// A cycle that a wait behaviour lets pass while register `slot` is not
// ready: told to the step's listeners as a try of the lower half that the
// wait let pass, naming the line whose write it waits for, then passed.
inline void PassWaitedCycle(TMachine& machine, TEngineContext& engine, TProgramLine& line, int slot) {
  if (engine.Report != nullptr) [[unlikely]] {
    engine.SendTry(machine.CycleCount, machine.CurrentLine, kReportLower, kStatusWaiting, TCause::Wait,
                   TEventKind::Try, PackSource(machine.Regs[slot].LastWrite, slot));
  }
  PassCycle(machine, line);
}

// The delay slot of the branch at CurrentLine: reports entry, steps the next
// line as a full line (through the engine's line stepper, which the engine
// installs in its context), restores CurrentLine and reports exit.
inline void RunDelaySlot(TMachine& machine, TEngineContext& engine) {
  const uint16_t branchLine = machine.CurrentLine;
  engine.SendTry(machine.CycleCount, branchLine, kReportLower, kStatusEnterDelaySlot, TCause::None,
                 TEventKind::DelaySlotEntry);
  machine.CurrentLine = static_cast<uint16_t>(branchLine + 1);
  if (engine.StepNestedLine != nullptr) engine.StepNestedLine(machine, engine);
  machine.CurrentLine = branchLine;
  engine.SendTry(machine.CycleCount, branchLine, kReportLower, kStatusExitDelaySlot, TCause::None,
                 TEventKind::DelaySlotExit);
}

}  // namespace zarvik
