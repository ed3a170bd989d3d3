/*
 * Turns tries, completions and free text into log lines in two ways. The store appends 16-byte
 * records to mapped blocks and builds a line's text only when it is asked for; its positions and
 * line numbers are absolute and keep growing, so begin_, lineBegin_ and the front of blocks_ have
 * to move together whenever records go. The stream writer builds a recurring line once, keeps it
 * in a slot, and on later calls copies the slot into its buffer. Its header methods try the slot
 * first and come here on a miss, a long text or a nearly full buffer.
 */
#include "present/debug_log.h"

#include <sys/mman.h>

#include <cstring>
#include <new>

#include "core/status.h"

namespace zarvik {

// Only 0 gives "UPPER"; every other number gives "LOWER".
const char* UnitName(int32_t unit) { return unit == 0 ? "UPPER" : "LOWER"; }

std::string FormatExecuting(int32_t line, int32_t unit, std::string_view text) {
  std::string out = "Executing instruction line ";
  out += std::to_string(line);
  out += ' ';
  out += UnitName(unit);
  out += " [";
  out += text;
  out += ']';
  return out;
}

std::string FormatResult(int32_t code) { return std::string("Result: ") + StatusText(code); }

std::string FormatCompleted(int32_t line, std::string_view upper, std::string_view lower) {
  std::string out = "Instruction line ";
  out += std::to_string(line);
  out += " [";
  out += upper;
  out += "][";
  out += lower;
  out += "] completed";
  return out;
}

// The length has to equal the one MapBlock asked for, or part of the block would stay mapped.
void TLogStore::TBlockRelease::operator()(TRecord* block) const { munmap(block, kBlockBytes); }

TLogStore::TBlock TLogStore::MapBlock() {
  void* memory = mmap(nullptr, kBlockBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  // mmap reports failure with MAP_FAILED, not with a null pointer, so a null test would miss it.
  if (memory == MAP_FAILED) throw std::bad_alloc();
  return TBlock(static_cast<TRecord*>(memory));
}

TLogStore::~TLogStore() = default;

void TLogStore::AddBlock() {
  // A release can leave end_ in the middle of a block while blocks_ is empty. A block is then
  // taken all the same, and its places before end_ % kBlockRecords stay unused.
  if (end_ % kBlockRecords != 0 && !blocks_.empty()) return;
  // A full budget gives its oldest block to the new records; its pages stay
  // mapped, so that a long run reuses the same memory.
  if (!blocks_.empty() && (blocks_.size() + 1) * kBlockBytes > budget_) {
    // The block leaves the deque before DropOldestBlock runs, because that reads the first line of
    // the new front block. The minimum budget of two blocks ensures that one remains there.
    TBlock reused = std::move(blocks_.front());
    blocks_.pop_front();
    DropOldestBlock();
    blocks_.push_back(std::move(reused));
    writeBlock_ = blocks_.back().get();
    return;
  }
  blocks_.push_back(MapBlock());
  writeBlock_ = blocks_.back().get();
}

// The records of the block just taken from the front are gone, and the
// lines kept from released runs, which are older still.
void TLogStore::DropOldestBlock() {
  dropped_ += kept_.size();
  kept_.clear();
  kept_.shrink_to_fit();
  // Rounds up to the next block boundary, since begin_ may lie inside a block after a release:
  // 70000 becomes 131072, not 135536.
  const uint64_t next = (begin_ / kBlockRecords + 1) * kBlockRecords;
  begin_ = std::min(next, end_);
  // The new front block begins at a chunk, whose first line is noted.
  const uint64_t lineBegin = begin_ < end_ ? ChunkLines(blocks_.front())[0] : lineEnd_;
  dropped_ += lineBegin - lineBegin_;
  lineBegin_ = lineBegin;
  ++generation_;
}

void TLogStore::SetBudget(std::size_t bytes) {
  budget_ = std::max(bytes, kMinimumBudget);
  if (blocks_.size() * kBlockBytes <= budget_) return;
  while (blocks_.size() > 1 && blocks_.size() * kBlockBytes > budget_) {
    blocks_.pop_front();
    DropOldestBlock();
  }
}

// Empties the store but lets positions and line numbers run on, so a reader's old position is
// never given to another record. The generation tells readers that lines went.
void TLogStore::Release(bool keepText) {
  if (keepText) {
    // Must run before the blocks are cleared; only the pool ids are copied, in their order.
    for (uint64_t p = begin_; p < end_; ++p) {
      const TRecord& r = Record(p);
      if (r.Kind == TEventKind::Text) kept_.push_back(r.Text);
    }
  } else {
    kept_.clear();
    kept_.shrink_to_fit();
    dropped_ = 0;
  }
  blocks_.clear();
  writeBlock_ = nullptr;
  begin_ = end_;
  lineBegin_ = lineEnd_;
  // Pair ids are indexes into pairs_, so the map and the recent pairs have to be emptied with it.
  // A recent pair left behind would return an id past the end of the new table.
  pairs_.clear();
  pairs_.shrink_to_fit();
  pairIndex_ = {};
  for (TRecentPair& recent : recentPairs_) recent = TRecentPair{};
  ++generation_;
}

// Finds or adds the pair for a key that holds the upper text id in its high 32 bits and the lower
// one in its low 32 bits, so equal pairs share one entry.
uint32_t TLogStore::NewPairId(int32_t line, uint64_t key) {
  uint32_t id = 0;
  if (auto found = pairIndex_.find(key); found != pairIndex_.end()) {
    id = found->second;
  } else {
    id = static_cast<uint32_t>(pairs_.size());
    pairs_.emplace_back(static_cast<uint32_t>(key >> 32), static_cast<uint32_t>(key));
    pairIndex_.emplace(key, id);
  }
  // The cast turns a negative line into a huge number, so one comparison rejects both ends of the
  // range.
  if (static_cast<uint32_t>(line) < recentPairs_.size())
    recentPairs_[static_cast<std::size_t>(line)] = TRecentPair{key, id};
  return id;
}

// Leaves a pending step flag alone: it waits for the next try or completion.
void TLogStore::AppendLog(std::string_view text) {
  TRecord record;
  record.Kind = TEventKind::Text;
  record.Text = pool_.Intern(text);
  Push(record, 1);
}

// The line is stored in 16 bits, so it has to be below 65536.
void TLogStore::AppendTry(int32_t line, int32_t unit, uint32_t textId, int32_t code) {
  PushTry(TryEventOfStatus(0, static_cast<uint16_t>(line), unit, code, CauseOfStatus(code)), textId);
}

void TLogStore::AppendCompleted(int32_t line, uint32_t upperId, uint32_t lowerId) {
  PushCompleted(CompletionEvent(0, static_cast<uint16_t>(line), kStatusCompleted), upperId, lowerId);
}

// Walks the three groups in display order, taking each one's size off the index. With a note and 2
// kept lines, index 3 becomes 2, then 0, the first held line. An index past the end gives empty
// text.
std::string TLogStore::Line(std::size_t index) const {
  if (index < Notes()) return std::to_string(dropped_) + " earlier lines were dropped";
  index -= Notes();
  if (index < kept_.size()) return pool_.Text(kept_[index]);
  index -= kept_.size();
  if (index >= lineEnd_ - lineBegin_) return {};
  const auto [position, part] = RecordOfLine(lineBegin_ + index);
  return RecordLine(Record(position), part);
}

uint64_t TLogStore::FirstLineOfBlock(std::size_t block) const {
  // The front block may begin in a later chunk after a release, and its entry 0 is then not set;
  // lineBegin_ is right in either case.
  return block == 0 ? lineBegin_ : ChunkLines(blocks_[block])[0];
}

// The line must be a held one, from lineBegin_ up to but not including lineEnd_; Line checks this.
std::pair<uint64_t, uint64_t> TLogStore::RecordOfLine(uint64_t line) const {
  // The last block and, in it, the last chunk that begins at or before the
  // line; then the records of that chunk up to the line.
  std::size_t low = 0;
  std::size_t high = blocks_.size();
  while (high - low > 1) {
    const std::size_t middle = (low + high) / 2;
    (FirstLineOfBlock(middle) <= line ? low : high) = middle;
  }
  const uint64_t blockStart = (begin_ / kBlockRecords + low) * kBlockRecords;
  const uint64_t first = std::max(blockStart, begin_);
  const uint64_t last = std::min(blockStart + kBlockRecords, end_);
  const uint64_t* chunks = ChunkLines(blocks_[low]);
  std::size_t chunk = static_cast<std::size_t>((first - blockStart) / kChunkRecords);
  // Counts only chunks that have records: with 130 records in the block, (129 / 64) + 1 = 3.
  // Entries behind them may be left from the block's earlier use.
  const std::size_t chunkEnd = static_cast<std::size_t>((last - 1 - blockStart) / kChunkRecords) + 1;
  chunk =
      static_cast<std::size_t>(std::upper_bound(chunks + chunk + 1, chunks + chunkEnd, line) - chunks) - 1;
  uint64_t position = std::max(blockStart + chunk * kChunkRecords, begin_);
  uint64_t at = chunks[chunk];
  while (at + LinesOf(Record(position)) <= line) at += LinesOf(Record(position++));
  return {position, line - at};
}

std::string TLogStore::RecordLine(const TRecord& r, uint64_t part) const {
  switch (r.Kind) {
    case TEventKind::Text: return pool_.Text(r.Text);
    case TEventKind::Completion: {
      // For a completion, Text is an index into pairs_, not a pool id.
      const auto& [upper, lower] = pairs_[r.Text];
      return FormatCompleted(r.Line, pool_.Text(upper), pool_.Text(lower));
    }
    default: return part == 0 ? FormatExecuting(r.Line, r.Unit, pool_.Text(r.Text)) : FormatResult(r.Status);
  }
}

std::size_t TLogStore::MemoryBytes() const {
  // Blocks count in full however few records they hold; the map's nodes are an estimate.
  return blocks_.size() * (kBlockBytes + sizeof(blocks_[0])) + pairs_.capacity() * sizeof(pairs_[0]) +
         pairIndex_.size() * (sizeof(uint64_t) + sizeof(uint32_t) + 2 * sizeof(void*)) +
         kept_.capacity() * sizeof(kept_[0]);
}

TStreamLog::TStreamLog(std::FILE* stream, const TTextPool& pool) : stream_(stream), pool_(pool) {
  for (int32_t code = 0; code < kStatusTextCount; ++code) {
    // The line has to fit kBlock: "Result: " and the newline take 9 of its 64 bytes, which leaves
    // 55 for a status text.
    const std::string text = FormatResult(code) + "\n";
    static_assert(kBlock >= 48, "the longest result line fits a block");
    results_[code].Size = static_cast<uint32_t>(text.size());
    std::memcpy(results_[code].Text, text.data(), text.size());
  }
}

// The destructor calls this too, so the stream must still be open then, unless Detach came first.
void TStreamLog::Flush() {
  if (stream_ == nullptr) {
    used_ = 0;
    return;
  }
  if (used_ > 0) std::fwrite(buffer_.get(), 1, used_, stream_);
  used_ = 0;
  std::fflush(stream_);
}

void TStreamLog::Detach() {
  Flush();
  stream_ = nullptr;
}

void TStreamLog::WriteOut() {
  if (stream_ != nullptr) std::fwrite(buffer_.get(), 1, used_, stream_);
  used_ = 0;
}

// Takes text that no longer fits. What is buffered goes out first to keep the lines in order; text
// larger than the whole buffer then goes straight to the stream.
void TStreamLog::Spill(const char* data, std::size_t size) {
  if (stream_ != nullptr) std::fwrite(buffer_.get(), 1, used_, stream_);
  used_ = 0;
  if (size > kBufferSize) {
    if (stream_ != nullptr) std::fwrite(data, 1, size, stream_);
    return;
  }
  std::memcpy(buffer_.get(), data, size);
  used_ = size;
}

void TStreamLog::AppendLog(std::string_view text) {
  Write(text);
  Write("\n", 1);
}

void TStreamLog::AppendExecuting(int32_t line, int32_t unit, uint32_t textId) {
  Write(FormatExecuting(line, unit, pool_.Text(textId)) + "\n");
}

void TStreamLog::AppendResult(int32_t code) {
  if (code >= 0 && code < kStatusTextCount) {
    Write(results_[code].Text, results_[code].Size);
  } else {
    Write(FormatResult(code) + "\n");
  }
}

// The text id stands for the text: the "Executing" line is rebuilt only when the id differs, and a
// new status just replaces the result behind it.
void TStreamLog::FillTrySlot(TTrySlot& slot, int32_t line, int32_t unit, uint32_t textId, int32_t code) {
  if (slot.TextId != textId) {
    const std::string executing = FormatExecuting(line, unit, pool_.Text(textId)) + "\n";
    slot.TextId = textId;
    // At most 192 bytes, so that the result block copied behind it ends within the slot's 256.
    slot.ExecutingSize = executing.size() <= kTrySlot - kBlock ? static_cast<uint32_t>(executing.size()) : 0;
    if (slot.ExecutingSize != 0) std::memcpy(slot.Text, executing.data(), executing.size());
    slot.Code = -1;
  }
  if (slot.ExecutingSize == 0) return;
  std::memcpy(slot.Text + slot.ExecutingSize, results_[code].Text, kBlock);
  slot.Code = code;
  slot.Size = slot.ExecutingSize + results_[code].Size;
}

void TStreamLog::AppendTryFormatted(int32_t line, int32_t unit, uint32_t textId, int32_t code) {
  AppendExecuting(line, unit, textId);
  AppendResult(code);
}

void TStreamLog::AppendTryInSlots(int32_t line, int32_t unit, uint32_t textId, int32_t code) {
  if (static_cast<uint32_t>(line) >= kCachedLines || code < 0 || code >= kStatusTextCount) {
    AppendTryFormatted(line, unit, textId, code);
    return;
  }
  const auto half = static_cast<std::size_t>(line * 2 + (unit == 0 ? 0 : 1));
  TTrySlot* slot = &tries_[2 * half];
  if (slot->TextId != textId || slot->Code != code) {
    if (slot[1].TextId == textId && slot[1].Code == code) {
      ++slot;
    } else {
      // An empty first slot first: the fast path looks there.
      if (slot->Code >= 0) slot += lastSlot_[half] == 0 ? 1 : 0;
      FillTrySlot(*slot, line, unit, textId, code);
      if (slot->ExecutingSize == 0) {
        AppendTryFormatted(line, unit, textId, code);
        return;
      }
    }
  }
  lastSlot_[half] = static_cast<uint8_t>(slot - &tries_[2 * half]);
  if (used_ + kSlack > kBufferSize) WriteOut();
  WriteBlocks(slot->Text, slot->Size);
}

void TStreamLog::AppendCompletedInSlot(int32_t line, uint32_t upperId, uint32_t lowerId) {
  const uint64_t key = (uint64_t{upperId} << 32) | lowerId;
  // A completion may carry line + 1, so 1024 is still a cached number and completed_ has one entry
  // more than the other tables have lines.
  if (static_cast<uint32_t>(line) > kCachedLines) {
    Write(FormatCompleted(line, pool_.Text(upperId), pool_.Text(lowerId)) + "\n");
    return;
  }
  TCompletedEntry& entry = completed_[static_cast<std::size_t>(line)];
  if (entry.Key != key) {
    const std::string text = FormatCompleted(line, pool_.Text(upperId), pool_.Text(lowerId)) + "\n";
    entry.Key = key;
    entry.Size = text.size() <= kCompletedSlot ? static_cast<uint32_t>(text.size()) : 0;
    if (entry.Size != 0) std::memcpy(entry.Text, text.data(), text.size());
  }
  if (entry.Size == 0) {
    Write(FormatCompleted(line, pool_.Text(upperId), pool_.Text(lowerId)) + "\n");
    return;
  }
  // A whole-block copy can run past the text's size, so room is made for kSlack bytes, not just
  // for the text.
  if (used_ + kSlack > kBufferSize) WriteOut();
  WriteBlocks(entry.Text, entry.Size);
}

void TStreamLog::WriteOneCycleLineInSlot(int32_t line, uint32_t upperId, uint32_t lowerId) {
  // Writes the same five lines one by one, for a line outside the table or a text over kRowSlot;
  // the order must match the joined text below.
  const auto apart = [&] {
    WriteTry(line, kReportUpper, upperId, kStatusCompleted);
    WriteTry(line, kReportLower, lowerId, kStatusCompleted);
    WriteCompleted(line + 1, upperId, lowerId);
  };
  if (static_cast<uint32_t>(line) >= kCachedLines) return apart();
  TRowEntry& row = rows_[static_cast<std::size_t>(line)];
  const uint64_t key = (uint64_t{upperId} << 32) | lowerId;
  if (row.Key != key) {
    const std::string done = FormatResult(kStatusCompleted) + "\n";
    const std::string text = FormatExecuting(line, kReportUpper, pool_.Text(upperId)) + "\n" + done +
                             FormatExecuting(line, kReportLower, pool_.Text(lowerId)) + "\n" + done +
                             FormatCompleted(line + 1, pool_.Text(upperId), pool_.Text(lowerId)) + "\n";
    row.Key = key;
    // The key is kept even when the text is too long, so later calls go to the separate writes
    // without building it again.
    row.Size = text.size() <= kRowSlot ? static_cast<uint32_t>(text.size()) : 0;
    if (row.Size != 0) std::memcpy(row.Text, text.data(), text.size());
  }
  if (row.Size == 0) return apart();
  if (used_ + kSlack > kBufferSize) WriteOut();
  WriteRowBlocks(row.Text, row.Size);
}

}  // namespace zarvik
