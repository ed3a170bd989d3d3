// What a script's machine did since its step history began (a load, a
// reset, a restart, a memory image, a restore): the state then, and every
// step, run, step back and edit since, with the seeds its steps drew from
// the clock. A restore plays it again in another machine, so that the
// copy's step history reaches as far back as the original's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace zarvik {

struct TMachineState;

struct TReplayEntry {
  enum class TKind : uint8_t {
    Steps,           // Count steps, one at a time
    Run,             // a run of Count steps
    StepBack,        // Count steps back
    Register,        // an edit: register Index's lanes become Words
    Flags,           // an edit: the flag words become Words (clip, clip, status, mac)
    RegistersNoted,  // the register edits before it go to the history
    MemoryWord,      // an edit of memory quadword Index to Words, told to the history
  };
  static constexpr uint8_t kKindCount = 7;
  TKind Kind = TKind::Steps;
  uint8_t Spare[3] = {};  // so that the bytes of an entry are all its own
  int32_t Index = 0;
  uint64_t Count = 0;
  uint32_t Words[4] = {};
};

struct TReplayJournal {
  std::shared_ptr<const TMachineState> Start;  // never changes once taken
  std::vector<TReplayEntry> Entries;
  std::vector<uint32_t> Seeds;  // in the order the steps drew them

  // Steps, runs and steps back of `count` (none when 0); steps one at a time
  // and steps back join the entry before them of the same kind.
  void Add(TReplayEntry::TKind kind, uint64_t count);
  void Add(const TReplayEntry& entry) { Entries.push_back(entry); }
};

// The engine's seed clock while a journal follows a machine's steps: the
// clock's seeds go into the journal, and while a journal is played again
// they come from it. `SeedClock` is the clock for the engine's context.
class TSeedTape {
 public:
  // Records into `journal` (none: the calendar clock alone) while it lives.
  explicit TSeedTape(TReplayJournal* journal);
  // Plays `seeds` back while it lives.
  explicit TSeedTape(const std::vector<uint32_t>& seeds);
  ~TSeedTape();
  TSeedTape(const TSeedTape&) = delete;
  TSeedTape& operator=(const TSeedTape&) = delete;

  static uint32_t SeedClock();

 private:
  TReplayJournal* recording_ = nullptr;
  const std::vector<uint32_t>* playing_ = nullptr;
  std::size_t next_ = 0;
  TSeedTape* outer_;
};

}  // namespace zarvik
