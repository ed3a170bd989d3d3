// The state before each of the most recent steps, so that a debugger can
// step back. Every step keeps its journal of the memory, issue counters and
// cycle counts it changed; only every kCheckpointInterval-th step (and the
// first step after an edit) keeps a whole copy of the registers, flag words,
// clocks and random state. Stepping back to a step without a copy undoes the
// steps back to the nearest copy and runs them again, which the engine does
// exactly as the first time: a step depends on nothing but the machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/engine_context.h"
#include "core/machine.h"
#include "core/step_journal.h"

namespace zarvik {

class TStepHistory {
 public:
  static constexpr std::size_t kDefaultCapacity = 4096;
  static constexpr uint32_t kCheckpointInterval = 64;

  explicit TStepHistory(std::size_t capacity = kDefaultCapacity);

  // Before a step: keeps what is needed to undo it and installs the journal
  // in the engine's context.
  void Begin(const TMachine& machine, TEngineContext& engine);
  // After the step, whether it completed or an error ended it: removes the
  // journal.
  void End(TEngineContext& engine);
  // Puts the machine back as it was before the newest kept step and drops
  // that record. False when none is kept. Steps run again run with the seed
  // clock of `engine` and tell nothing.
  bool Restore(TMachine& machine, const TEngineContext& engine);
  // The lines whose cycle counts the last Restore gave back.
  const std::vector<uint16_t>& RestoredLines() const { return restoredLines_; }

  // The user changed the machine between steps: the next step keeps a whole
  // copy, since running earlier steps again would not make the change.
  void NoteEdit() { editPending_ = true; }
  // The same for a quadword about to be edited; its old value joins the
  // newest step's journal, so stepping back over that step restores it.
  void NoteMemoryEdit(const TMachine& machine, int32_t address);

  void Clear();
  std::size_t Size() const { return size_; }
  std::size_t Capacity() const { return capacity_; }

  // The registers with their countdowns and stamps, the flag words, the
  // clocks and the random state: the part of the machine a whole copy of a
  // step keeps (the whole run's history keeps it too).
  struct TState {
    TRegister Regs[kRegisterCount];
    uint16_t CurrentLine = 0;
    int32_t CycleCount = 0;
    uint16_t ClipFlags[4] = {};
    uint32_t StatusFlags = 0;
    int8_t MacFlags[4] = {};
    uint32_t RandomState = 0;
    int64_t RegisterTick = 0;
    int64_t IssueTick = 0;
  };
  static TState CaptureState(const TMachine& machine);
  static void ApplyState(TMachine& machine, const TState& state);

 private:
  // Where a step's journal entries start; they end where the next step's
  // start, or at the back of the journal for the newest step.
  struct TRecord {
    uint64_t Memory = 0;
    uint64_t Counters = 0;
    uint64_t Cycles = 0;
    uint64_t State = 0;            // position in states_ when StepsSinceState is 0
    uint32_t StepsSinceState = 0;  // steps back to the nearest record with a copy
  };

  // Records are addressed from the oldest kept one (0) to the newest.
  TRecord& RecordAt(std::size_t index) { return records_[(first_ + index) & (records_.size() - 1)]; }
  std::size_t Newest() const { return count_ - 1; }
  void Append(const TMachine& machine);
  void DropUnneeded();
  void UndoFrom(TMachine& machine, std::size_t index);
  void StartJournal(TRecord& record) const;
  void RunAgain(TMachine& machine, const TEngineContext& engine, std::size_t from, std::size_t to);

  std::size_t capacity_;
  // A ring of records with room for the steps that can be stepped back to
  // and for the older ones that lead to their nearest copy; a power of two
  // in size, so that a record is found without a division.
  std::vector<TRecord> records_;
  std::size_t first_ = 0;
  std::size_t count_ = 0;  // records held
  std::size_t size_ = 0;   // of them, the newest that can be stepped back to
  TStepJournal journal_;
  TJournalRing<TState> states_;
  bool open_ = false;
  bool editPending_ = false;
  std::vector<uint16_t> restoredLines_;
};

}  // namespace zarvik
