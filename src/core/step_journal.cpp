#include "core/step_journal.h"

namespace zarvik {

void RecordQuadword(TMachine& machine, int32_t address) {
  machine.Journal->Memory.Push({address, machine.DataMemory[address]});
}

void RecordIssueCounter(TMachine& machine, int32_t def, int32_t variant) {
  machine.Journal->Counters.Push({def, variant, machine.InstrDefs.Defs[def].IssueReadyTick[variant]});
}

void RecordLineCycles(TMachine& machine, uint16_t line) {
  machine.Journal->Cycles.Push({line, machine.Lines[line].LineCycles});
}

}  // namespace zarvik
