// The state before each of the most recent steps, so that a debugger can
// step back. A record holds every register and flag word, the clocks and the
// random state whole, and a journal of the memory, issue counters and cycle
// counts the step changed; a ring keeps the newest records and drops the
// oldest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/machine.h"
#include "core/step_journal.h"

namespace zarvik {

class TStepHistory {
 public:
  static constexpr std::size_t kDefaultCapacity = 4096;

  explicit TStepHistory(std::size_t capacity = kDefaultCapacity);

  // Before a step: saves the state and installs the journal.
  void Begin(TMachine& machine);
  // After the step, whether it completed or an error ended it: removes the
  // journal and keeps the record.
  void End(TMachine& machine);
  // Puts the machine back as it was before the newest kept step and drops
  // that record. False when none is kept.
  bool Restore(TMachine& machine);
  // The lines whose cycle counts the last Restore gave back.
  const std::vector<uint16_t>& RestoredLines() const { return restoredLines_; }

  void Clear();
  std::size_t Size() const { return size_; }
  std::size_t Capacity() const { return capacity_; }

 private:
  struct TRecord {
    TRegister Regs[kRegisterCount];
    uint16_t CurrentLine = 0;
    int32_t CycleCount = 0;
    uint16_t ClipFlags[4] = {};
    uint32_t StatusFlags = 0;
    int8_t MacFlags[4] = {};
    uint32_t EndReports = 0;
    uint32_t RandomState = 0;
    int64_t RegisterTick = 0;
    int64_t IssueTick = 0;
    TStepJournal Journal;
  };

  std::size_t Previous(std::size_t index) const { return (index + capacity_ - 1) % capacity_; }

  std::size_t capacity_;
  // Grows to the capacity as steps are kept, then is reused as a ring.
  std::vector<TRecord> records_;
  std::size_t newest_ = 0;  // index of the newest record when size_ > 0
  std::size_t size_ = 0;
  bool open_ = false;
  std::vector<uint16_t> restoredLines_;
};

}  // namespace zarvik
