#include "replay_journal.h"

#include <ctime>

namespace zarvik {

void TReplayJournal::Add(TReplayEntry::TKind kind, uint64_t count) {
  if (count == 0) return;
  const bool joins = kind == TReplayEntry::TKind::Steps || kind == TReplayEntry::TKind::StepBack;
  if (joins && !Entries.empty() && Entries.back().Kind == kind) {
    Entries.back().Count += count;
    return;
  }
  TReplayEntry entry;
  entry.Kind = kind;
  entry.Count = count;
  Entries.push_back(entry);
}

namespace {

// The tape of the command running on this thread: a machine's commands run
// on the thread that calls them, one at a time.
thread_local TSeedTape* tTape = nullptr;

}  // namespace

TSeedTape::TSeedTape(TReplayJournal* journal) : recording_(journal), outer_(tTape) { tTape = this; }

TSeedTape::TSeedTape(const std::vector<uint32_t>& seeds) : playing_(&seeds), outer_(tTape) { tTape = this; }

TSeedTape::~TSeedTape() { tTape = outer_; }

uint32_t TSeedTape::SeedClock() {
  TSeedTape* tape = tTape;
  if (tape != nullptr && tape->playing_ != nullptr && tape->next_ < tape->playing_->size()) {
    return (*tape->playing_)[tape->next_++];
  }
  const auto seed = static_cast<uint32_t>(std::time(nullptr));
  if (tape != nullptr && tape->recording_ != nullptr) tape->recording_->Seeds.push_back(seed);
  return seed;
}

}  // namespace zarvik
