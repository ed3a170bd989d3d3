#include "engine/step_history.h"

#include <algorithm>
#include <bit>
#include <iterator>

#include "core/run_error.h"
#include "engine/engine.h"

namespace zarvik {

TStepHistory::TStepHistory(std::size_t capacity) : capacity_(std::max<std::size_t>(capacity, 1)) {}

void TStepHistory::Begin(const TMachine& machine, TEngineContext& engine) {
  Append(machine);
  size_ = std::min(size_ + 1, capacity_);
  DropUnneeded();
  engine.Journal = &journal_;
  open_ = true;
}

void TStepHistory::End(TEngineContext& engine) {
  engine.Journal = nullptr;
  open_ = false;
}

void TStepHistory::Append(const TMachine& machine) {
  // Taken at the first step kept: a session that never keeps one (the
  // runner, a sweep job) spares the table.
  if (records_.empty()) records_.resize(std::bit_ceil(capacity_ + kCheckpointInterval));
  const bool copy =
      count_ == 0 || editPending_ || RecordAt(Newest()).StepsSinceState + 1 >= kCheckpointInterval;
  TRecord& record = RecordAt(count_);
  ++count_;
  StartJournal(record);
  if (!copy) {
    record.StepsSinceState = RecordAt(count_ - 2).StepsSinceState + 1;
    return;
  }
  editPending_ = false;
  record.StepsSinceState = 0;
  record.State = states_.Back();
  states_.Push(CaptureState(machine));
}

// A step's journal entries start at the journal's back.
void TStepHistory::StartJournal(TRecord& record) const {
  record.Memory = journal_.Memory.Back();
  record.Counters = journal_.Counters.Back();
  record.Cycles = journal_.Cycles.Back();
}

TStepHistory::TState TStepHistory::CaptureState(const TMachine& machine) {
  TState state;
  std::copy(std::begin(machine.Regs), std::end(machine.Regs), std::begin(state.Regs));
  state.CurrentLine = machine.CurrentLine;
  state.CycleCount = machine.CycleCount;
  std::copy(std::begin(machine.ClipFlags), std::end(machine.ClipFlags), std::begin(state.ClipFlags));
  state.StatusFlags = machine.StatusFlags;
  std::copy(std::begin(machine.MacFlags), std::end(machine.MacFlags), std::begin(state.MacFlags));
  state.RandomState = machine.RandomState;
  state.RegisterTick = machine.RegisterTick();
  state.IssueTick = machine.InstrDefs.Tick();
  return state;
}

// Forgets the oldest records while the oldest step that can be stepped back
// to still has its nearest copy among the records after them.
void TStepHistory::DropUnneeded() {
  while (count_ > size_) {
    const std::size_t oldestKept = count_ - size_;
    if (oldestKept <= RecordAt(oldestKept).StepsSinceState) break;
    first_ = (first_ + 1) & (records_.size() - 1);
    --count_;
  }
  // The oldest record held always has a copy: the first one has, and a
  // record is dropped only when a newer one serves instead.
  const TRecord& oldest = RecordAt(0);
  journal_.Memory.DropFront(oldest.Memory);
  journal_.Counters.DropFront(oldest.Counters);
  journal_.Cycles.DropFront(oldest.Cycles);
  states_.DropFront(oldest.State);
}

void TStepHistory::NoteMemoryEdit(const TMachine& machine, int32_t address) {
  editPending_ = true;
  if (count_ == 0 || open_) return;
  journal_.Memory.Push({address, machine.DataMemory[address]});
}

// Undoes, newest first, every journal entry from the record at `index` on,
// and removes them.
void TStepHistory::UndoFrom(TMachine& machine, std::size_t index) {
  const TRecord& record = RecordAt(index);
  for (uint64_t p = journal_.Memory.Back(); p-- > record.Memory;) {
    const TStepJournal::TMemoryEntry& entry = journal_.Memory.At(p);
    machine.DataMemory[entry.Address] = entry.Old;
  }
  for (uint64_t p = journal_.Counters.Back(); p-- > record.Counters;) {
    const TStepJournal::TCounterEntry& entry = journal_.Counters.At(p);
    machine.InstrDefs.Defs[entry.Def].IssueReadyTick[entry.Variant] = entry.OldReadyTick;
  }
  for (uint64_t p = journal_.Cycles.Back(); p-- > record.Cycles;) {
    const TStepJournal::TCyclesEntry& entry = journal_.Cycles.At(p);
    machine.Lines[entry.Line].LineCycles = entry.Old;
  }
  journal_.Memory.DropBack(record.Memory);
  journal_.Counters.DropBack(record.Counters);
  journal_.Cycles.DropBack(record.Cycles);
}

void TStepHistory::ApplyState(TMachine& machine, const TState& state) {
  std::copy(std::begin(state.Regs), std::end(state.Regs), std::begin(machine.Regs));
  machine.CurrentLine = state.CurrentLine;
  machine.CycleCount = state.CycleCount;
  std::copy(std::begin(state.ClipFlags), std::end(state.ClipFlags), std::begin(machine.ClipFlags));
  machine.StatusFlags = state.StatusFlags;
  std::copy(std::begin(state.MacFlags), std::end(state.MacFlags), std::begin(machine.MacFlags));
  machine.RandomState = state.RandomState;
  machine.RestoreRegisterTick(state.RegisterTick);
  machine.InstrDefs.RestoreTick(state.IssueTick);
}

// Runs the steps of the records `from` to `to` (exclusive) again, without
// reports, each journalling into its own record as the first time. A step
// that an error ended ends there again.
void TStepHistory::RunAgain(TMachine& machine, const TEngineContext& engine, std::size_t from,
                            std::size_t to) {
  TEngineContext replay = engine;
  replay.Report = nullptr;
  replay.Journal = &journal_;
  for (std::size_t index = from; index < to; ++index) {
    StartJournal(RecordAt(index));
    try {
      StepLine(machine, replay);
    } catch (const TRunError&) {
    }
  }
}

bool TStepHistory::Restore(TMachine& machine, const TEngineContext& engine) {
  restoredLines_.clear();
  if (size_ == 0 || open_) return false;
  const std::size_t newest = Newest();
  const TRecord& record = RecordAt(newest);
  for (uint64_t p = journal_.Cycles.Back(); p-- > record.Cycles;)
    restoredLines_.push_back(journal_.Cycles.At(p).Line);
  const std::size_t base = newest - record.StepsSinceState;
  UndoFrom(machine, base);
  ApplyState(machine, states_.At(RecordAt(base).State));
  if (base == newest) {
    states_.DropBack(record.State);
  } else {
    RunAgain(machine, engine, base, newest);
  }
  --count_;
  --size_;
  return true;
}

void TStepHistory::Clear() {
  first_ = 0;
  count_ = 0;
  size_ = 0;
  journal_.Clear();
  states_.Clear();
  editPending_ = false;
}

}  // namespace zarvik
