/*
 * Copies the present value of a quadword, counter or cycle count into the journal beside its
 * index, so each call must come before the write it covers.
 */
#include "core/step_journal.h"

namespace zarvik {

void RecordQuadword(TStepJournal& journal, const TMachine& machine, int32_t address) {
  journal.Memory.Push({address, machine.DataMemory[address]});
}

void RecordIssueCounter(TStepJournal& journal, const TMachine& machine, int32_t def, int32_t variant) {
  journal.Counters.Push({def, variant, machine.InstrDefs.Defs[def].IssueReadyTick[variant]});
}

void RecordLineCycles(TStepJournal& journal, const TMachine& machine, uint16_t line) {
  journal.Cycles.Push({line, machine.Lines[line].LineCycles});
}

}  // namespace zarvik
