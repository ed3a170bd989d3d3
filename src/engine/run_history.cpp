#include "engine/run_history.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <iterator>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "core/run_error.h"
#include "engine/engine.h"
#include "engine/step_history.h"

namespace zarvik {

namespace {

// The data memory in pages: a copy shares each page that is the same as in
// the copy before it, so a run that stores little copies little.
constexpr int kPageQuadwords = 50;
constexpr int kMemoryPages = kMemoryQuadwords / kPageQuadwords;
static_assert(kMemoryPages * kPageQuadwords == kMemoryQuadwords);
struct TMemoryPage {
  TQuadword Words[kPageQuadwords];
};

}  // namespace

// Everything a step reads or writes apart from the program itself.
struct TRunHistory::TSnapshot {
  uint64_t Position = 0;
  bool Pinned = false;
  TStepHistory::TState State;
  std::shared_ptr<const TMemoryPage> Memory[kMemoryPages];
  std::vector<int64_t> IssueReadyTicks;  // kIssueCounterCount per definition
  std::vector<int32_t> LineCycles;
  std::optional<TRunCounts> Counts;
};

TRunHistory::TClockScope::TClockScope(TRunHistory& history, TEngineContext& engine, const TMachine& machine,
                                      bool replay)
    : history_(history),
      engine_(engine),
      machine_(machine),
      savedHook_(engine.SeedHook),
      savedHookContext_(engine.SeedHookContext),
      user_(engine.SeedClock),
      replay_(replay) {
  engine.SeedHook = &TRunHistory::HistoryClock;
  engine.SeedHookContext = this;
}

TRunHistory::TClockScope::~TClockScope() {
  engine_.SeedHook = savedHook_;
  engine_.SeedHookContext = savedHookContext_;
}

uint32_t TRunHistory::HistoryClock(void* context) {
  const TClockScope& scope = *static_cast<const TClockScope*>(context);
  return scope.history_.SeedFor(scope.machine_.RegisterTick(), scope.user_, scope.replay_);
}

uint32_t TRunHistory::SeedFor(int64_t tick, TEngineContext::TClock user, bool replay) {
  const auto at = std::lower_bound(seeds_.begin(), seeds_.end(), tick,
                                   [](const TSeed& seed, int64_t t) { return seed.Tick < t; });
  if (replay && at != seeds_.end() && at->Tick == tick) return at->Value;
  const uint32_t value = user != nullptr ? user() : static_cast<uint32_t>(std::time(nullptr));
  if (!replay) {
    // Seeds from at this tick on belong to steps that were forgotten.
    seeds_.erase(at, seeds_.end());
    seeds_.push_back({tick, value});
  }
  return value;
}

TRunHistory::TRunHistory(std::size_t budgetBytes) : budgetBytes_(budgetBytes) {}
TRunHistory::~TRunHistory() = default;

void TRunHistory::Clear() {
  const bool held = !snapshots_.empty();
  snapshots_.clear();
  snapshots_.shrink_to_fit();
  seeds_.clear();
  seeds_.shrink_to_fit();
#if defined(__GLIBC__)
  // The copies were thousands of blocks of the heap, which keeps their pages
  // when they are freed: a restart gives them back to the system, as the
  // debug log does with its own.
  if (held) malloc_trim(0);
#endif
  position_ = 0;
  lastCopy_ = 0;
  editPending_ = false;
  density_ = 0;
}

uint64_t TRunHistory::StepsUntilCopy() const {
  if (snapshots_.empty() || editPending_) return 0;
  const uint64_t due = lastCopy_ + kNearSpacing;
  return due > position_ ? due - position_ : 0;
}

uint64_t TRunHistory::Oldest() const { return snapshots_.empty() ? position_ : snapshots_.front()->Position; }

std::size_t TRunHistory::CopyBytes(const TMachine& machine) const {
  // Each copy is counted with a whole data memory of its own, shared pages
  // or not: the budget holds however the pages are shared.
  return sizeof(TSnapshot) + sizeof(machine.DataMemory) +
         sizeof(int64_t) * kIssueCounterCount * static_cast<std::size_t>(machine.InstrDefs.Count) +
         sizeof(int32_t) * static_cast<std::size_t>(std::max(machine.LineCount, 0));
}

std::size_t TRunHistory::MemoryBytes() const {
  return snapshots_.size() * copyBytes_ + seeds_.size() * sizeof(TSeed);
}

bool TRunHistory::BeforeStep(const TMachine& machine) {
  if (StepsUntilCopy() != 0) return false;
  const bool pinned = editPending_ || snapshots_.empty();
  editPending_ = false;
  std::optional<TRunCounts> counts;
  if (!snapshots_.empty() && snapshots_.back()->Position == position_) {
    // A copy of this very position exists (the present after a rebuild):
    // an edit since replaces it, and an edit changes no count.
    if (!pinned) return false;
    counts = snapshots_.back()->Counts;
    snapshots_.pop_back();
  }
  copyBytes_ = CopyBytes(machine);
  auto snapshot = Capture(machine, snapshots_.empty() ? nullptr : snapshots_.back().get());
  snapshot->Pinned = pinned;
  snapshot->Counts = counts;
  snapshots_.push_back(std::move(snapshot));
  lastCopy_ = position_;
  if (MemoryBytes() > budgetBytes_) Thin();
  return true;
}

void TRunHistory::SetNewestCounts(const std::optional<TRunCounts>& counts) {
  if (!snapshots_.empty()) snapshots_.back()->Counts = counts;
}

bool TRunHistory::CountedCopyAtOrBefore(uint64_t target, uint64_t& position, TRunCounts& counts) const {
  if (snapshots_.empty() || target < Oldest()) return false;
  for (std::size_t index = CopyAtOrBefore(target) + 1; index-- > 0;) {
    const TSnapshot& copy = *snapshots_[index];
    if (!copy.Counts) continue;
    position = copy.Position;
    counts = *copy.Counts;
    return true;
  }
  return false;
}

std::unique_ptr<TRunHistory::TSnapshot> TRunHistory::Capture(const TMachine& machine,
                                                             const TSnapshot* previous) const {
  auto s = std::make_unique_for_overwrite<TSnapshot>();
  s->Position = position_;
  s->State = TStepHistory::CaptureState(machine);
  for (int p = 0; p < kMemoryPages; ++p) {
    const TQuadword* words = &machine.DataMemory[p * kPageQuadwords];
    if (previous != nullptr && std::memcmp(previous->Memory[p]->Words, words, sizeof(TMemoryPage)) == 0) {
      s->Memory[p] = previous->Memory[p];
      continue;
    }
    auto page = std::make_shared_for_overwrite<TMemoryPage>();
    std::memcpy(page->Words, words, sizeof(TMemoryPage));
    s->Memory[p] = std::move(page);
  }
  const int defs = std::clamp(machine.InstrDefs.Count, 0, kMaxInstrDefs);
  s->IssueReadyTicks.reserve(static_cast<std::size_t>(defs) * kIssueCounterCount);
  for (int d = 0; d < defs; ++d) {
    const int64_t* ticks = machine.InstrDefs.Defs[d].IssueReadyTick;
    s->IssueReadyTicks.insert(s->IssueReadyTicks.end(), ticks, ticks + kIssueCounterCount);
  }
  const int lines = std::clamp(machine.LineCount, 0, kMaxLines);
  s->LineCycles.reserve(static_cast<std::size_t>(lines));
  for (int line = 0; line < lines; ++line) s->LineCycles.push_back(machine.Lines[line].LineCycles);
  return s;
}

void TRunHistory::Apply(const TSnapshot& s, TMachine& machine) {
  TStepHistory::ApplyState(machine, s.State);
  for (int p = 0; p < kMemoryPages; ++p) {
    std::memcpy(&machine.DataMemory[p * kPageQuadwords], s.Memory[p]->Words, sizeof(TMemoryPage));
  }
  const std::size_t defs = s.IssueReadyTicks.size() / kIssueCounterCount;
  for (std::size_t d = 0; d < defs; ++d) {
    std::copy_n(s.IssueReadyTicks.begin() + static_cast<std::ptrdiff_t>(d * kIssueCounterCount),
                kIssueCounterCount, machine.InstrDefs.Defs[d].IssueReadyTick);
  }
  for (std::size_t line = 0; line < s.LineCycles.size(); ++line)
    machine.Lines[line].LineCycles = s.LineCycles[line];
}

std::size_t TRunHistory::CopyAtOrBefore(uint64_t target) const {
  const auto after =
      std::upper_bound(snapshots_.begin(), snapshots_.end(), target,
                       [](uint64_t position, const auto& s) { return position < s->Position; });
  return static_cast<std::size_t>(after - snapshots_.begin()) - 1;
}

TEngineContext TRunHistory::Silent(const TEngineContext& engine) {
  TEngineContext silent = engine;
  silent.Report = nullptr;
  silent.Journal = nullptr;
  return silent;
}

// A step that an error ended was kept too; running it again ends the same way.
void TRunHistory::Replay(TMachine& machine, TEngineContext& engine, uint64_t count) {
  for (uint64_t i = 0; i < count; ++i) {
    try {
      StepLine(machine, engine);
    } catch (const TRunError&) {
    }
  }
}

bool TRunHistory::Rebuild(TMachine& machine, const TEngineContext& engine, uint64_t target) {
  if (snapshots_.empty() || target < Oldest() || target > position_) return false;
  const TSnapshot& base = *snapshots_[CopyAtOrBefore(target)];
  Apply(base, machine);
  TEngineContext replay = Silent(engine);
  TClockScope clock(*this, replay, machine, true);
  Replay(machine, replay, target - base.Position);
  ForgetAfter(target);
  return true;
}

bool TRunHistory::ApplyCopyAt(TMachine& machine, uint64_t position) const {
  if (snapshots_.empty() || position < Oldest()) return false;
  const TSnapshot& copy = *snapshots_[CopyAtOrBefore(position)];
  if (copy.Position != position) return false;
  Apply(copy, machine);
  return true;
}

void TRunHistory::ForgetAfter(uint64_t target) {
  if (target >= position_) return;
  while (!snapshots_.empty() && snapshots_.back()->Position > target) snapshots_.pop_back();
  position_ = target;
  lastCopy_ = snapshots_.empty() ? 0 : snapshots_.back()->Position;
  editPending_ = false;
}

bool TRunHistory::FindLatestStop(TMachine& machine, const TEngineContext& engine, TReplayProbe& probe,
                                 uint64_t& found, bool presentCounts) {
  TEngineContext replay = Silent(engine);
  TClockScope clock(*this, replay, machine, true);
  bool hit = false;
  uint64_t end = position_;
  for (std::size_t index = snapshots_.size(); index-- > 0 && !hit;) {
    const TSnapshot& base = *snapshots_[index];
    if (base.Position >= end) continue;
    Apply(base, machine);
    for (uint64_t p = base.Position; p < end; ++p) {
      if (!probe.KeepGoing()) return false;
      if (probe.IsStop(machine)) {
        found = p;
        hit = true;
      }
      probe.BeforeStep(machine);
      try {
        StepLine(machine, replay);
      } catch (const TRunError&) {
      }
      // For a search for an earlier stop the present itself is no answer:
      // its step is not looked at.
      if ((presentCounts || p + 1 < position_) && probe.AfterStep(machine)) {
        found = p + 1;
        hit = true;
      }
    }
    end = base.Position;
  }
  return hit;
}

// Drops copies so that, going back from the present, each kept copy lies at
// least max(kNearSpacing, age / density) steps before the next newer one.
// The first copy and the copies made after edits stay.
void TRunHistory::Thin() {
  const std::size_t maxCopies = std::max<std::size_t>(budgetBytes_ / std::max<std::size_t>(copyBytes_, 1), 4);
  if (density_ == 0) density_ = std::max<uint64_t>(maxCopies / 8, 1);
  while (snapshots_.size() > maxCopies * 3 / 4) {
    std::vector<std::unique_ptr<TSnapshot>> kept;
    kept.reserve(snapshots_.size());
    uint64_t newerKept = position_ + kNearSpacing;
    for (std::size_t i = snapshots_.size(); i-- > 0;) {
      TSnapshot& s = *snapshots_[i];
      const uint64_t age = position_ - s.Position;
      const uint64_t spacing = std::max<uint64_t>(kNearSpacing, age / density_);
      if (i == 0 || s.Pinned || newerKept - s.Position >= spacing) {
        newerKept = s.Position;
        kept.push_back(std::move(snapshots_[i]));
      }
    }
    std::reverse(kept.begin(), kept.end());
    const bool thinnedEnough = kept.size() <= maxCopies * 3 / 4;
    snapshots_ = std::move(kept);
    if (thinnedEnough) break;
    if (density_ > 1) {
      density_ /= 2;
      continue;
    }
    // Only pinned copies are left to drop: the oldest part of the run goes.
    snapshots_.erase(snapshots_.begin(),
                     snapshots_.begin() + static_cast<std::ptrdiff_t>(snapshots_.size() / 4));
  }
}

}  // namespace zarvik
