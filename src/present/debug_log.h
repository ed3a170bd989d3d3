// The debug log. Lines are only ever appended. A sink either keeps compact
// records and formats a line only when it is shown (TLogStore, the window), or
// writes every line out at once (TStreamLog, the runner).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/event.h"
#include "present/text_pool.h"

namespace zarvik {

class TLogSink {
 public:
  virtual ~TLogSink() = default;
  // False when nothing is kept or written: callers may skip building lines.
  virtual bool Enabled() const { return true; }
  virtual void AppendLog(std::string_view text) = 0;
  // "Instruction line %d [%s][%s] completed"
  virtual void AppendCompleted(int32_t line, uint32_t upperId, uint32_t lowerId) = 0;
  // One try: its "Executing instruction line %d %s [%s]" line, then its
  // "Result: %s" line.
  virtual void AppendTry(int32_t line, int32_t unit, uint32_t textId, int32_t code) = 0;
  // True for a sink that keeps the tries and completions as the events
  // they are, for readers of the report stream (the window's timeline and
  // profile).
  virtual bool KeepsTiming() const { return false; }
  // A try as its event (cycle, status, cause) with the text of its half.
  virtual void AppendTimedTry(const TEvent& event, uint32_t textId) {
    AppendTry(event.Line, event.Unit, textId, event.Status);
  }
  // A completion as its event with the texts of its two halves.
  virtual void AppendTimedCompleted(const TEvent& event, uint32_t upperId, uint32_t lowerId) {
    AppendCompleted(event.Line, upperId, lowerId);
  }
  // For the same readers: the next try or completion begins a step.
  virtual void BeginStep() {}
  // The program the earlier lines were about is gone (load, reset, restart,
  // new definitions): a sink that keeps lines may let their tries go.
  virtual void ReleaseEarlierRun() {}
};

const char* UnitName(int32_t unit);  // "UPPER", "LOWER"
std::string FormatExecuting(int32_t line, int32_t unit, std::string_view text);
std::string FormatResult(int32_t code);
std::string FormatCompleted(int32_t line, std::string_view upper, std::string_view lower);

// Keeps the log as a store of the events it was given, one 16-byte record
// an event (a try, a completion, a line of text), in a ring of fixed blocks
// within a budget of bytes: when it is full the oldest block goes, and the
// first line then says how many earlier lines were dropped. A try's record
// is its event as the session reported it (cycle, status, cause) and shows
// as two lines, "Executing ..." and "Result: ..."; texts live in the shared
// pool and lines are formatted only when asked for. Its readers (timeline,
// profile) read the events by absolute position: Begin() to End() are held;
// a reader that must miss none keeps up within a block of the end (the
// budget holds at least two).
//
// The blocks are mapped from the system and given back to it when dropped
// or released, so that a long run's memory does not stay with the process.
class TLogStore : public TLogSink {
 public:
  // Kind Text, Try (with the delay-slot kinds) or Completion. Text: the
  // pool id of a line of text, of a try's half, or for a completion an
  // index into pairs_.
  using TRecord = TEvent;
  static_assert(sizeof(TRecord) == 16);
  static constexpr uint8_t kBeginsStep = 0x01;  // in StoreFlags: the first event of a step
  static bool BeginsStep(const TRecord& record) { return (record.StoreFlags & kBeginsStep) != 0; }
  // Lines a record shows as: a try its "Executing" and its "Result" line.
  static uint64_t LinesOf(const TRecord& record) {
    return record.Kind == TEventKind::Text || record.Kind == TEventKind::Completion ? 1 : 2;
  }

  static constexpr std::size_t kBlockRecords = 65536;
  // Every chunk of records has the number of its first line, so that a line
  // is found without counting from the start.
  static constexpr std::size_t kChunkRecords = 64;
  static constexpr std::size_t kBlockChunks = kBlockRecords / kChunkRecords;
  static constexpr std::size_t kBlockBytes =
      kBlockRecords * sizeof(TRecord) + kBlockChunks * sizeof(uint64_t);
  static constexpr std::size_t kDefaultBudget = std::size_t{256} << 20;
  static constexpr std::size_t kMinimumBudget = 2 * kBlockBytes;

  explicit TLogStore(TTextPool& pool) : pool_(pool) {}
  ~TLogStore() override;
  TLogStore(const TLogStore&) = delete;
  TLogStore& operator=(const TLogStore&) = delete;

  void AppendLog(std::string_view text) final;
  void AppendCompleted(int32_t line, uint32_t upperId, uint32_t lowerId) final;
  void AppendTry(int32_t line, int32_t unit, uint32_t textId, int32_t code) final;
  bool KeepsTiming() const final { return true; }
  void BeginStep() final { stepFlag_ = kBeginsStep; }
  void AppendTimedTry(const TEvent& event, uint32_t textId) final { PushTry(event, textId); }
  void AppendTimedCompleted(const TEvent& event, uint32_t upperId, uint32_t lowerId) final {
    PushCompleted(event, upperId, lowerId);
  }
  // The same without a virtual call, for a writer that knows its sink.
  void PushTry(const TEvent& event, uint32_t textId) {
    TRecord record = event;
    record.Text = textId;
    record.StoreFlags = TakeStepFlag();
    Push(record, 2);
  }
  void PushCompleted(const TEvent& event, uint32_t upperId, uint32_t lowerId) {
    TRecord record = event;
    record.Text = PairId(event.Line, upperId, lowerId);
    record.StoreFlags = TakeStepFlag();
    Push(record, 1);
  }
  // The records of a line whose two halves both completed in its first
  // cycle: its two tries and its completion (`e`, three events), written
  // together where they fall inside one chunk that has its first line.
  void PushOneCycleLine(const TEvent* e, uint32_t upperId, uint32_t lowerId) {
    const std::size_t inChunk = end_ % kChunkRecords;
    if (inChunk == 0 || inChunk > kChunkRecords - 3 || end_ == begin_ || writeBlock_ == nullptr)
        [[unlikely]] {
      PushTry(e[0], upperId);
      PushTry(e[1], lowerId);
      PushCompleted(e[2], upperId, lowerId);
      return;
    }
    TRecord upper = e[0];
    upper.Text = upperId;
    upper.StoreFlags = TakeStepFlag();
    TRecord lower = e[1];
    lower.Text = lowerId;
    lower.StoreFlags = 0;
    TRecord completed = e[2];
    completed.Text = PairId(completed.Line, upperId, lowerId);
    completed.StoreFlags = 0;
    TRecord* out = writeBlock_ + end_ % kBlockRecords;
    out[0] = upper;
    out[1] = lower;
    out[2] = completed;
    end_ += 3;
    lineEnd_ += 5;
  }
  // The tries and completions go, and their memory with them; the lines of
  // text stay.
  void ReleaseEarlierRun() override { Release(true); }
  // Every line goes ("Clear log").
  void Clear() { Release(false); }

  // The budget in bytes of the records (at least kMinimumBudget); a smaller
  // one drops the oldest blocks at once.
  void SetBudget(std::size_t bytes);
  std::size_t Budget() const { return budget_; }

  // The lines as shown: the note of dropped lines (when any were), the
  // lines of text kept from released runs (until the budget drops lines:
  // they are the oldest), then the lines of the held records.
  std::size_t Count() const {
    return Notes() + kept_.size() + static_cast<std::size_t>(lineEnd_ - lineBegin_);
  }
  std::string Line(std::size_t index) const;
  // Lines dropped by the budget since the last Clear.
  uint64_t DroppedLines() const { return dropped_; }
  // Changes whenever lines go (dropped, released, cleared).
  uint64_t Generation() const { return generation_; }

  // The events by absolute position: those from Begin() to End() are held.
  uint64_t Begin() const { return begin_; }
  uint64_t End() const { return end_; }
  const TRecord& Record(uint64_t position) const {
    return blocks_[Block(position)].get()[position % kBlockRecords];
  }
  // The events from `position` on that lie side by side in memory, up to
  // `end` (at most End()): at least one while position < end.
  std::span<const TRecord> Records(uint64_t position, uint64_t end) const {
    const std::size_t inBlock = position % kBlockRecords;
    return {&blocks_[Block(position)].get()[inBlock],
            static_cast<std::size_t>(std::min<uint64_t>(end - position, kBlockRecords - inBlock))};
  }
  // Bytes held by the records, the pair table and the kept lines (the pool
  // is shared and counted apart).
  std::size_t MemoryBytes() const;

 private:
  struct TBlockRelease {
    void operator()(TRecord* block) const;
  };
  using TBlock = std::unique_ptr<TRecord[], TBlockRelease>;
  static TBlock MapBlock();
  // The first line of each chunk, kept behind the block's records.
  static uint64_t* ChunkLines(TRecord* block) { return reinterpret_cast<uint64_t*>(block + kBlockRecords); }
  static const uint64_t* ChunkLines(const TBlock& block) {
    return reinterpret_cast<const uint64_t*>(block.get() + kBlockRecords);
  }

  std::size_t Block(uint64_t position) const {
    return static_cast<std::size_t>(position / kBlockRecords - begin_ / kBlockRecords);
  }
  std::size_t Notes() const { return dropped_ > 0 ? 1 : 0; }
  // The record that shows the held line `line` (absolute), and which of
  // its lines it is.
  std::pair<uint64_t, uint64_t> RecordOfLine(uint64_t line) const;
  uint64_t FirstLineOfBlock(std::size_t block) const;
  std::string RecordLine(const TRecord& record, uint64_t part) const;
  // `lines`: LinesOf(record).
  void Push(TRecord record, uint64_t lines) {
    const std::size_t inBlock = end_ % kBlockRecords;
    if (inBlock == 0 || writeBlock_ == nullptr) [[unlikely]]
      AddBlock();
    if (inBlock % kChunkRecords == 0 || end_ == begin_) [[unlikely]]
      ChunkLines(writeBlock_)[inBlock / kChunkRecords] = lineEnd_;
    writeBlock_[inBlock] = record;
    ++end_;
    lineEnd_ += lines;
  }
  void AddBlock();
  void DropOldestBlock();
  void Release(bool keepText);
  // kBeginsStep for the first report record after BeginStep, then 0.
  uint8_t TakeStepFlag() {
    const uint8_t flag = stepFlag_;
    stepFlag_ = 0;
    return flag;
  }
  // The pair last used by the line is nearly always the one it uses again.
  uint32_t PairId(int32_t line, uint32_t upperId, uint32_t lowerId) {
    const uint64_t key = (uint64_t{upperId} << 32) | lowerId;
    if (static_cast<uint32_t>(line) < recentPairs_.size()) [[likely]] {
      const TRecentPair& recent = recentPairs_[static_cast<std::size_t>(line)];
      if (recent.Key == key) [[likely]]
        return recent.Id;
    }
    return NewPairId(line, key);
  }
  uint32_t NewPairId(int32_t line, uint64_t key);

  TTextPool& pool_;
  uint8_t stepFlag_ = 0;
  std::size_t budget_ = kDefaultBudget;
  // blocks_[0] holds position begin_ (rounded down to its block).
  std::deque<TBlock> blocks_;
  TRecord* writeBlock_ = nullptr;  // blocks_.back(), nullptr while there is none
  uint64_t begin_ = 0;
  uint64_t end_ = 0;
  // The lines of the held records, by absolute number.
  uint64_t lineBegin_ = 0;
  uint64_t lineEnd_ = 0;
  uint64_t dropped_ = 0;
  uint64_t generation_ = 0;
  std::vector<uint32_t> kept_;                        // pool ids of the lines of text of released runs
  std::vector<std::pair<uint32_t, uint32_t>> pairs_;  // the two texts of a completion line
  std::unordered_map<uint64_t, uint32_t> pairIndex_;
  // The pair last used by each line number, which is nearly always the one
  // it uses again: spares the map lookup.
  struct TRecentPair {
    uint64_t Key = UINT64_MAX;
    uint32_t Id = 0;
  };
  std::vector<TRecentPair> recentPairs_ = std::vector<TRecentPair>(1024);
};

// Writes each line to a stream as it comes, through a buffer of its own.
inline constexpr int kStatusTextCount = 8;

class TStreamLog : public TLogSink {
 public:
  TStreamLog(std::FILE* stream, const TTextPool& pool);
  ~TStreamLog() override { Flush(); }
  TStreamLog(const TStreamLog&) = delete;
  TStreamLog& operator=(const TStreamLog&) = delete;

  void AppendLog(std::string_view text) final;
  void AppendCompleted(int32_t line, uint32_t upperId, uint32_t lowerId) final {
    WriteCompleted(line, upperId, lowerId);
  }
  void AppendTry(int32_t line, int32_t unit, uint32_t textId, int32_t code) final {
    WriteTry(line, unit, textId, code);
  }
  // The same without a virtual call, for a writer that knows its sink. A
  // try of a line in the cache with a status of the table is one slot copy;
  // the common case, a text of up to two blocks in the first slot, has a
  // path of its own.
  void WriteTry(int32_t line, int32_t unit, uint32_t textId, int32_t code) {
    if (static_cast<uint32_t>(line) < kCachedLines && used_ + kSlack <= kBufferSize) [[likely]] {
      const std::size_t half = 2 * static_cast<std::size_t>(line) + (unit == 0 ? 0 : 1);
      const TTrySlot& slot = tries_[2 * half];
      if (slot.TextId == textId && slot.Code == code && slot.Size <= 2 * kBlock) [[likely]] {
        std::memcpy(buffer_.get() + used_, slot.Text, 2 * kBlock);
        used_ += slot.Size;
        lastSlot_[half] = 0;
        return;
      }
    }
    AppendTryInSlots(line, unit, textId, code);
  }
  void WriteCompleted(int32_t line, uint32_t upperId, uint32_t lowerId) {
    if (static_cast<uint32_t>(line) <= kCachedLines && used_ + kSlack <= kBufferSize) [[likely]] {
      const TCompletedEntry& entry = completed_[static_cast<std::size_t>(line)];
      if (entry.Key == ((uint64_t{upperId} << 32) | lowerId) && entry.Size != 0) [[likely]] {
        WriteBlocks(entry.Text, entry.Size);
        return;
      }
    }
    AppendCompletedInSlot(line, upperId, lowerId);
  }
  // The lines of a line `line` whose two halves both completed in its first
  // cycle: both tries and the completion (of line + 1, as it is printed).
  void WriteOneCycleLine(int32_t line, uint32_t upperId, uint32_t lowerId) {
    if (static_cast<uint32_t>(line) < kCachedLines && used_ + kSlack <= kBufferSize) [[likely]] {
      const TRowEntry& row = rows_[static_cast<std::size_t>(line)];
      if (row.Key == ((uint64_t{upperId} << 32) | lowerId) && row.Size != 0) [[likely]] {
        WriteRowBlocks(row.Text, row.Size);
        return;
      }
    }
    WriteOneCycleLineInSlot(line, upperId, lowerId);
  }
  // Writes out what is buffered.
  void Flush();
  // Writes what is buffered and lets go of the stream (a file about to be
  // closed): later lines are dropped.
  void Detach();

 private:
  static constexpr std::size_t kBufferSize = 1 << 16;
  static constexpr uint32_t kCachedLines = 1024;
  // The finished text of a line that recurs, in a slot of fixed size: the
  // program does not change during a run, so each line's texts are built
  // once, and a text is copied as one or two fixed-size blocks with the
  // buffer's position then advanced by its size.
  // A try's slot holds its "Executing" line followed by a "Result" line.
  // Each half of a line has two slots, for the two statuses it had last,
  // which are nearly always the ones it has again (a stall and the success,
  // the entry and the exit of a delay slot); another status is copied in
  // behind the "Executing" line of the slot used less recently.
  static constexpr std::size_t kBlock = 64;
  static constexpr std::size_t kTrySlot = 4 * kBlock;  // "Executing" in the first 3 blocks
  static constexpr std::size_t kCompletedSlot = 4 * kBlock;
  struct TTrySlot {
    uint32_t TextId = UINT32_MAX;
    int32_t Code = -1;           // whose "Result" line follows; -1: none yet
    uint32_t ExecutingSize = 0;  // 0: the line is longer than its room
    uint32_t Size = 0;
    char Text[kTrySlot] = {};
  };
  struct TCompletedEntry {
    uint64_t Key = UINT64_MAX;
    uint32_t Size = 0;  // 0: the line is longer than the slot
    char Text[kCompletedSlot] = {};
  };
  // The lines of a line that completed in one cycle, in a slot of its own.
  static constexpr std::size_t kRowSlot = 6 * kBlock;
  struct TRowEntry {
    uint64_t Key = UINT64_MAX;
    uint32_t Size = 0;  // 0: the lines are longer than the slot
    char Text[kRowSlot] = {};
  };
  struct TResultText {
    uint32_t Size = 0;
    char Text[kBlock] = {};
  };
  // Room a whole-slot copy needs past the buffer's position.
  static constexpr std::size_t kSlack = kTrySlot + kCompletedSlot;
  static_assert(kRowSlot <= kSlack);

  void Write(const char* data, std::size_t size) {
    if (used_ + size > kBufferSize) {
      Spill(data, size);
      return;
    }
    std::memcpy(buffer_.get() + used_, data, size);
    used_ += size;
  }
  void Write(std::string_view text) { Write(text.data(), text.size()); }
  // Copies `size` bytes of `text` in whole blocks (the slot has room for
  // them) into the buffer, which has kSlack bytes of room.
  void WriteBlocks(const char* text, std::size_t size) {
    char* out = buffer_.get() + used_;
    std::memcpy(out, text, kBlock);
    if (size > kBlock) [[unlikely]] {
      std::memcpy(out + kBlock, text + kBlock, kBlock);
      if (size > 2 * kBlock) std::memcpy(out + 2 * kBlock, text + 2 * kBlock, 2 * kBlock);
    }
    used_ += size;
  }
  // Copies the `size` bytes of a row slot in whole blocks.
  void WriteRowBlocks(const char* text, std::size_t size) {
    char* out = buffer_.get() + used_;
    for (std::size_t at = 0; at < size; at += kBlock) std::memcpy(out + at, text + at, kBlock);
    used_ += size;
  }
  void Spill(const char* data, std::size_t size);
  void WriteOut();  // the buffer to the stream, without flushing the stream
  void FillTrySlot(TTrySlot& slot, int32_t line, int32_t unit, uint32_t textId, int32_t code);
  void AppendTryFormatted(int32_t line, int32_t unit, uint32_t textId, int32_t code);
  // "Executing instruction line %d %s [%s]", "Result: %s".
  void AppendExecuting(int32_t line, int32_t unit, uint32_t textId);
  void AppendResult(int32_t code);
  [[gnu::noinline]] void AppendTryInSlots(int32_t line, int32_t unit, uint32_t textId, int32_t code);
  [[gnu::noinline]] void AppendCompletedInSlot(int32_t line, uint32_t upperId, uint32_t lowerId);
  [[gnu::noinline]] void WriteOneCycleLineInSlot(int32_t line, uint32_t upperId, uint32_t lowerId);

  std::FILE* stream_;
  const TTextPool& pool_;
  // kSlack bytes past kBufferSize take the tail of a whole-block copy.
  std::unique_ptr<char[]> buffer_ = std::make_unique<char[]>(kBufferSize + kSlack);
  std::size_t used_ = 0;
  std::vector<TTrySlot> tries_ = std::vector<TTrySlot>(4 * kCachedLines);
  // Per half of a line: which of its two slots was used last.
  std::vector<uint8_t> lastSlot_ = std::vector<uint8_t>(2 * kCachedLines);
  std::vector<TCompletedEntry> completed_ = std::vector<TCompletedEntry>(kCachedLines + 1);
  std::vector<TRowEntry> rows_ = std::vector<TRowEntry>(kCachedLines);
  TResultText results_[kStatusTextCount];
};

// Drops every line.
class TNullLog : public TLogSink {
 public:
  bool Enabled() const override { return false; }
  void AppendLog(std::string_view) override {}
  void AppendCompleted(int32_t, uint32_t, uint32_t) override {}
  void AppendTry(int32_t, int32_t, uint32_t, int32_t) override {}
};

}  // namespace zarvik
