// The old values of what steps change outside the registers and flag words:
// the quadwords they store to, the issue counters they restart and the cycle
// counts of the lines they execute. The step history keeps one journal for
// all its steps, each step owning the entries from its start positions on,
// so that a step can be undone exactly.
#pragma once

#include <cstdint>

#include "core/engine_context.h"
#include "core/journal_ring.h"
#include "core/machine.h"

namespace zarvik {

struct TStepJournal {
  struct TMemoryEntry {
    int32_t Address;
    TQuadword Old;
  };
  struct TCounterEntry {
    int32_t Def;
    int32_t Variant;
    int64_t OldReadyTick;
  };
  struct TCyclesEntry {
    uint16_t Line;
    int32_t Old;
  };

  TJournalRing<TMemoryEntry> Memory;
  TJournalRing<TCounterEntry> Counters;
  TJournalRing<TCyclesEntry> Cycles;

  void Clear() {
    Memory.Clear();
    Counters.Clear();
    Cycles.Clear();
  }
};

// The old values recorded into a journal, out of line so that the write
// points stay small where no journal is installed.
void RecordQuadword(TStepJournal& journal, const TMachine& machine, int32_t address);
void RecordIssueCounter(TStepJournal& journal, const TMachine& machine, int32_t def, int32_t variant);
void RecordLineCycles(TStepJournal& journal, const TMachine& machine, uint16_t line);

// The write points below call these only when the engine has a journal.
// A store, from a behaviour: the journal of the step under way.
inline void JournalQuadword(const TEngineContext& engine, TMachine& machine, int32_t address) {
  if (engine.Journal != nullptr) [[unlikely]]
    RecordQuadword(*engine.Journal, machine, address);
}

inline void JournalIssueCounter(const TEngineContext& engine, TMachine& machine, int32_t def,
                                int32_t variant) {
  if (engine.Journal != nullptr) [[unlikely]]
    RecordIssueCounter(*engine.Journal, machine, def, variant);
}

inline void JournalLineCycles(const TEngineContext& engine, TMachine& machine, uint16_t line) {
  if (engine.Journal != nullptr) [[unlikely]]
    RecordLineCycles(*engine.Journal, machine, line);
}

}  // namespace zarvik
