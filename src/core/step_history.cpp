#include "core/step_history.h"

#include <algorithm>
#include <iterator>

namespace zarvik {

// The whole ring's storage at once: records are never moved as it fills,
// and pages are only touched as records are used.
TStepHistory::TStepHistory(std::size_t capacity) : capacity_(std::max<std::size_t>(capacity, 1)) {
  records_.reserve(capacity_);
}

void TStepHistory::Begin(TMachine& machine) {
  // The record after the newest; when the ring is full it is the oldest.
  newest_ = size_ == 0 ? 0 : (newest_ + 1) % capacity_;
  if (size_ < capacity_) ++size_;
  // Records are filled in index order before the ring first wraps.
  if (newest_ == records_.size()) records_.emplace_back();
  TRecord& record = records_[newest_];
  std::copy(std::begin(machine.Regs), std::end(machine.Regs), std::begin(record.Regs));
  record.CurrentLine = machine.CurrentLine;
  record.CycleCount = machine.CycleCount;
  std::copy(std::begin(machine.ClipFlags), std::end(machine.ClipFlags), std::begin(record.ClipFlags));
  record.StatusFlags = machine.StatusFlags;
  std::copy(std::begin(machine.MacFlags), std::end(machine.MacFlags), std::begin(record.MacFlags));
  record.EndReports = machine.EndReports;
  record.RandomState = machine.RandomState;
  record.RegisterTick = machine.RegisterTick();
  record.IssueTick = machine.InstrDefs.Tick();
  record.Journal.Clear();
  machine.Journal = &record.Journal;
  open_ = true;
}

void TStepHistory::End(TMachine& machine) {
  machine.Journal = nullptr;
  open_ = false;
}

bool TStepHistory::Restore(TMachine& machine) {
  restoredLines_.clear();
  if (size_ == 0 || open_) return false;
  TRecord& record = records_[newest_];
  const TStepJournal& journal = record.Journal;
  // Newest first, so that a value changed twice ends at its oldest.
  for (auto entry = journal.Memory.rbegin(); entry != journal.Memory.rend(); ++entry) {
    machine.DataMemory[entry->Address] = entry->Old;
    machine.MarkMemoryWritten(entry->Address);
  }
  for (auto entry = journal.Counters.rbegin(); entry != journal.Counters.rend(); ++entry) {
    machine.InstrDefs.Defs[entry->Def].IssueReadyTick[entry->Variant] = entry->OldReadyTick;
  }
  for (auto entry = journal.Cycles.rbegin(); entry != journal.Cycles.rend(); ++entry) {
    machine.Lines[entry->Line].LineCycles = entry->Old;
    restoredLines_.push_back(entry->Line);
  }
  std::copy(std::begin(record.Regs), std::end(record.Regs), std::begin(machine.Regs));
  machine.CurrentLine = record.CurrentLine;
  machine.CycleCount = record.CycleCount;
  std::copy(std::begin(record.ClipFlags), std::end(record.ClipFlags), std::begin(machine.ClipFlags));
  machine.StatusFlags = record.StatusFlags;
  std::copy(std::begin(record.MacFlags), std::end(record.MacFlags), std::begin(machine.MacFlags));
  machine.EndReports = record.EndReports;
  machine.RandomState = record.RandomState;
  machine.RestoreRegisterTick(record.RegisterTick);
  machine.InstrDefs.RestoreTick(record.IssueTick);
  newest_ = Previous(newest_);
  --size_;
  return true;
}

void TStepHistory::Clear() {
  size_ = 0;
  newest_ = 0;
}

}  // namespace zarvik
