// The old values of what steps change outside the registers and flag words:
// the quadwords they store to, the issue counters they restart and the cycle
// counts of the lines they execute. The step history keeps one journal for
// all its steps, each step owning the entries from its start positions on,
// so that a step can be undone exactly.
#pragma once

#include <cstdint>
#include <vector>

#include "core/machine.h"

namespace zarvik {

// A queue of entries addressed by a position that only grows: entries are
// added at the back, undone from the back and forgotten from the front. Its
// storage doubles when full and is otherwise reused, so a journal in steady
// use does not allocate.
template <typename T>
class TJournalRing {
 public:
  uint64_t Front() const { return front_; }
  uint64_t Back() const { return back_; }  // one past the newest entry
  void Push(const T& entry) {
    if (back_ - front_ == items_.size()) Grow();
    items_[back_ & (items_.size() - 1)] = entry;
    ++back_;
  }
  const T& At(uint64_t position) const { return items_[position & (items_.size() - 1)]; }
  // Forgets the entries before `position`.
  void DropFront(uint64_t position) { front_ = position; }
  // Removes the entries from `position` on.
  void DropBack(uint64_t position) { back_ = position; }
  void Clear() { front_ = back_ = 0; }

 private:
  void Grow() {
    std::vector<T> grown(items_.empty() ? 16 : 2 * items_.size());
    for (uint64_t p = front_; p != back_; ++p) grown[p & (grown.size() - 1)] = At(p);
    items_.swap(grown);
  }

  std::vector<T> items_;  // a power of two in size, or empty
  uint64_t front_ = 0;
  uint64_t back_ = 0;
};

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

// The old values recorded into machine.Journal, out of line so that the
// write points stay small where no journal is installed.
void RecordQuadword(TMachine& machine, int32_t address);
void RecordIssueCounter(TMachine& machine, int32_t def, int32_t variant);
void RecordLineCycles(TMachine& machine, uint16_t line);

// The write points below call these only when a journal is installed.
inline void JournalQuadword(TMachine& machine, int32_t address) {
  if (machine.Journal != nullptr) [[unlikely]]
    RecordQuadword(machine, address);
}

inline void JournalIssueCounter(TMachine& machine, int32_t def, int32_t variant) {
  if (machine.Journal != nullptr) [[unlikely]]
    RecordIssueCounter(machine, def, variant);
}

inline void JournalLineCycles(TMachine& machine, uint16_t line) {
  if (machine.Journal != nullptr) [[unlikely]]
    RecordLineCycles(machine, line);
}

}  // namespace zarvik
