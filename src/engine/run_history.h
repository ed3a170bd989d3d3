// The whole run, for stepping back and reverse-continue beyond the recent
// steps: whole copies of the machine's changing state taken every two thousand
// steps near the present and thinned further back, so that the
// copies stay within a memory budget whatever the run's length. Any earlier
// step is rebuilt by running forward from the nearest copy before it, which
// the engine does exactly: a step depends on nothing but the machine.
// Positions count the steps since the history was cleared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/engine_context.h"
#include "core/machine.h"

namespace zarvik {

// Looks at the states a search runs through, oldest first.
class TReplayProbe {
 public:
  virtual ~TReplayProbe() = default;
  // The machine as it is before a step: true when that state is a stop.
  virtual bool IsStop(const TMachine& machine) = 0;
  virtual void BeforeStep(const TMachine& /*machine*/) {}
  // After the step: true when the state after it is a stop (a watchpoint).
  virtual bool AfterStep(const TMachine& /*machine*/) { return false; }
  // Asked before each step the search runs: false ends the search at once
  // (the user cancelled it), with no answer.
  virtual bool KeepGoing() { return true; }
};

// What a debugger counted of a run up to a step, from the events of the
// steps before it: the cycles in which a half was held up and all the
// cycles. The history keeps it with its copies, so that a count up to any
// earlier step is the nearest copy's and a short run from there.
struct TRunCounts {
  uint64_t Held = 0;
  uint64_t Total = 0;
  TRunCounts operator+(const TRunCounts& other) const { return {Held + other.Held, Total + other.Total}; }
  bool operator==(const TRunCounts&) const = default;
};

class TRunHistory {
 public:
  static constexpr std::size_t kDefaultBudgetBytes = std::size_t{64} << 20;
  static constexpr uint64_t kNearSpacing = 2048;

  explicit TRunHistory(std::size_t budgetBytes = kDefaultBudgetBytes);
  ~TRunHistory();

  // Forgets every copy; the next step starts at position 0.
  void Clear();
  // The bytes the copies may take; the next copy over it thins them.
  void SetBudget(std::size_t budgetBytes) {
    budgetBytes_ = budgetBytes;
    density_ = 0;
  }
  // Steps until the next copy is due: a bulk run stops there and calls
  // BeforeStep, which takes it.
  uint64_t StepsUntilCopy() const;
  // Before a step: takes a copy when one is due (or an edit is pending);
  // true when it took one.
  bool BeforeStep(const TMachine& machine);
  // What was counted up to the newest copy's step (nullopt: not known).
  void SetNewestCounts(const std::optional<TRunCounts>& counts);
  // The newest copy at or before `target` that knows its counts: its
  // position and counts. False when there is none.
  bool CountedCopyAtOrBefore(uint64_t target, uint64_t& position, TRunCounts& counts) const;
  // After `count` steps (a bulk run's, or one).
  void Advance(uint64_t count) { position_ += count; }
  // The user changed the machine between steps: the next step keeps a copy
  // that thinning never drops, since running earlier steps again would not
  // make the change.
  void NoteEdit() { editPending_ = true; }

  uint64_t Position() const { return position_; }
  // The earliest position that can be rebuilt.
  uint64_t Oldest() const;
  bool Empty() const { return snapshots_.empty(); }

  // Makes the state before step `target` (Oldest() <= target < Position())
  // the present, forgetting the later steps; the steps run again in a copy
  // of `engine` that reports nothing. False when it cannot be reached.
  bool Rebuild(TMachine& machine, const TEngineContext& engine, uint64_t target);
  // Puts the copy taken before step `position` into `machine` (a scratch
  // copy, to run the kept run again with a report); false when there is no
  // copy there. Running from Oldest(), applying each copy met on the way
  // keeps the user's edits between steps.
  bool ApplyCopyAt(TMachine& machine, uint64_t position) const;
  // The history followed a step back made some other way: the present is
  // `target` now (at most Position()).
  void ForgetAfter(uint64_t target);
  // Runs through the earlier states, newest stretch first, and finds the
  // latest position before the present that `probe` calls a stop. The
  // machine is left in some replayed state: Rebuild the answer (or the
  // present) afterwards. False when no earlier position is a stop, or when
  // the probe ended the search (KeepGoing). With `presentCounts` the step
  // that led to the present is looked at too (AfterStep), and the present
  // can be the answer: "which step wrote this" may be the last one.
  bool FindLatestStop(TMachine& machine, const TEngineContext& engine, TReplayProbe& probe, uint64_t& found,
                      bool presentCounts = false);

  std::size_t CopyCount() const { return snapshots_.size(); }
  // Bytes held by the copies and the seeds.
  std::size_t MemoryBytes() const;

  // A step that reseeds the random generator reads the clock; run again, it
  // must get what the clock said the first time. While a scope lives, the
  // seeds of `engine` (and of its copies) go through the history:
  // steps run for the first time note each seed with the register tick it
  // was drawn at, steps run again (`replay`) get the noted seed back.
  class TClockScope {
   public:
    TClockScope(TRunHistory& history, TEngineContext& engine, const TMachine& machine, bool replay);
    ~TClockScope();
    TClockScope(const TClockScope&) = delete;
    TClockScope& operator=(const TClockScope&) = delete;

   private:
    friend class TRunHistory;
    TRunHistory& history_;
    TEngineContext& engine_;
    const TMachine& machine_;
    TEngineContext::TSeedHook savedHook_;
    void* savedHookContext_;
    TEngineContext::TClock user_;  // the engine's own clock (null: calendar time)
    bool replay_;
  };

 private:
  struct TSnapshot;
  // A copy of the machine's state; `previous` (the newest copy, or null)
  // lends it the pages of data memory that have not changed since.
  std::unique_ptr<TSnapshot> Capture(const TMachine& machine, const TSnapshot* previous) const;
  static void Apply(const TSnapshot& snapshot, TMachine& machine);
  // The newest copy at or before `target`, as an index into snapshots_.
  std::size_t CopyAtOrBefore(uint64_t target) const;
  // Runs `count` steps from the machine's state in `engine`.
  void Replay(TMachine& machine, TEngineContext& engine, uint64_t count);
  // A copy of `engine` that reports and journals nothing, its clock the
  // history's.
  static TEngineContext Silent(const TEngineContext& engine);
  void Thin();
  std::size_t CopyBytes(const TMachine& machine) const;

  struct TSeed {
    int64_t Tick;
    uint32_t Value;
  };
  static uint32_t HistoryClock(void* scope);
  uint32_t SeedFor(int64_t tick, TEngineContext::TClock user, bool replay);

  std::size_t budgetBytes_;
  std::vector<TSeed> seeds_;                           // by tick
  std::vector<std::unique_ptr<TSnapshot>> snapshots_;  // by position
  uint64_t position_ = 0;
  uint64_t lastCopy_ = 0;
  bool editPending_ = false;
  // Copies older than the newest ones keep a spacing of about their age
  // divided by this; halved when even that does not fit the budget.
  uint64_t density_ = 0;
  std::size_t copyBytes_ = 0;
};

}  // namespace zarvik
