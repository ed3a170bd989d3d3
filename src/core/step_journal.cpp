#include "core/step_journal.h"

namespace zarvik {

void RecordQuadword(TMachine& machine, int32_t address) {
  machine.Journal->Memory.push_back({address, machine.DataMemory[address]});
}

void RecordIssueCounter(TMachine& machine, int32_t def, int32_t variant) {
  machine.Journal->Counters.push_back({def, variant, machine.InstrDefs.Defs[def].IssueReadyTick[variant]});
}

void RecordLineCycles(TMachine& machine, uint16_t line) {
  machine.Journal->Cycles.push_back({line, machine.Lines[line].LineCycles});
}

}  // namespace zarvik
