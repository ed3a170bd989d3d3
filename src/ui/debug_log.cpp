/*
 * Builds the text of the debug log's lines and implements the two sinks that keep or write them.
 * Both sinks use the same Format functions, so a line reads alike in either. TLogStore packs each
 * line into a fixed-size record holding pool ids and formats it when Line asks; TStreamLog formats
 * at once, reuses finished texts by line number, and collects the bytes in a buffer that Flush or
 * a full buffer writes out. Both keep a reference to the text pool, which has to outlive them.
 */
#include "ui/debug_log.h"

#include <cstring>

#include "core/status.h"

namespace zarvik {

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

void TLogStore::Push(const TRecord& record) {
  // A new block is needed whenever the count reaches a multiple of 4096: record 4096 goes to slot
  // 0 of the second block. The block starts uninitialised, so only indexes below count_ may be
  // read.
  if (count_ % kBlockRecords == 0) blocks_.push_back(std::make_unique_for_overwrite<TRecord[]>(kBlockRecords));
  blocks_.back()[count_ % kBlockRecords] = record;
  ++count_;
}

uint32_t TLogStore::PairId(int32_t line, uint32_t upperId, uint32_t lowerId) {
  // Both ids fit side by side in one key without clashing: upper 2 and lower 5 give
  // 0x0000000200000005.
  const uint64_t key = (uint64_t{upperId} << 32) | lowerId;
  TRecentPair* recent = nullptr;
  // The sign is tested before the cast, which would turn a negative line into a huge index. Lines
  // outside the table still get their id, through the map.
  if (line >= 0 && static_cast<std::size_t>(line) < recentPairs_.size()) {
    recent = &recentPairs_[static_cast<std::size_t>(line)];
    if (recent->Key == key) return recent->Id;
  }
  uint32_t id = 0;
  if (auto found = pairIndex_.find(key); found != pairIndex_.end()) {
    id = found->second;
  } else {
    // The id is the pair's position in pairs_, so it must be taken before the pair is appended.
    // Pairs are never removed, which keeps the ids in old records valid.
    id = static_cast<uint32_t>(pairs_.size());
    pairs_.emplace_back(upperId, lowerId);
    pairIndex_.emplace(key, id);
  }
  if (recent != nullptr) *recent = TRecentPair{key, id};
  return id;
}

void TLogStore::AppendLog(std::string_view text) { Push({TKind::Text, 0, 0, 0, pool_.Intern(text)}); }

void TLogStore::AppendExecuting(int32_t line, int32_t unit, uint32_t textId) {
  Push({TKind::Executing, static_cast<uint8_t>(unit), 0, line, textId});
}

void TLogStore::AppendResult(int32_t code) { Push({TKind::Result, 0, static_cast<int16_t>(code), 0, 0}); }

void TLogStore::AppendCompleted(int32_t line, uint32_t upperId, uint32_t lowerId) {
  // A record has room for one id but a completion line has two texts, hence the detour through the
  // pair table.
  Push({TKind::Completed, 0, 0, line, PairId(line, upperId, lowerId)});
}

std::string TLogStore::Line(std::size_t index) const {
  if (index >= count_) return {};
  const TRecord& r = At(index);
  switch (r.Kind) {
    case TKind::Text: return pool_.Text(r.Text);
    case TKind::Executing: return FormatExecuting(r.Number, r.Unit, pool_.Text(r.Text));
    case TKind::Result: return FormatResult(r.Code);
    case TKind::Completed: {
      const auto& [upper, lower] = pairs_[r.Text];
      return FormatCompleted(r.Number, pool_.Text(upper), pool_.Text(lower));
    }
  }
  return {};
}

std::size_t TLogStore::MemoryBytes() const {
  // Blocks count in full however few records they hold: a single record already accounts for 4096
  // * 12 = 49152 bytes. The map's share is an estimate of two pointers beside each key and value.
  return blocks_.size() * (kBlockRecords * sizeof(TRecord) + sizeof(blocks_[0])) +
         pairs_.capacity() * sizeof(pairs_[0]) +
         pairIndex_.size() * (sizeof(uint64_t) + sizeof(uint32_t) + 2 * sizeof(void*));
}

TStreamLog::TStreamLog(std::FILE* stream, const TTextPool& pool) : stream_(stream), pool_(pool) {
  // The lines for codes 0 to 7 are built once, newline included, so that AppendResult only copies
  // them.
  for (int32_t code = 0; code < kStatusTextCount; ++code) results_[code] = FormatResult(code) + "\n";
}

void TStreamLog::Flush() {
  // The destructor calls this too, so the stream must still be open when the log is destroyed.
  if (used_ > 0) std::fwrite(buffer_.get(), 1, used_, stream_);
  used_ = 0;
  std::fflush(stream_);
}

void TStreamLog::Spill(const char* data, std::size_t size) {
  // What is buffered goes out first to keep the lines in order. With 65000 bytes held, a write of
  // 1000 would exceed 65536, so the 65000 are written and the 1000 start the emptied buffer.
  std::fwrite(buffer_.get(), 1, used_, stream_);
  used_ = 0;
  if (size > kBufferSize) {
    std::fwrite(data, 1, size, stream_);
    return;
  }
  std::memcpy(buffer_.get(), data, size);
  used_ = size;
}

const std::string& TStreamLog::ExecutingText(int32_t line, int32_t unit, uint32_t textId) {
  const bool cacheable = line >= 0 && line < kCachedLines;
  TCached& cached =
      cacheable ? executing_[static_cast<std::size_t>(line * 2 + (unit == 0 ? 0 : 1))] : executing_[0];
  // The text id is the key, so a line whose text changes is formatted anew. The returned reference
  // holds only until a later call rewrites the entry or scratch_, so it has to be written out at
  // once.
  if (cacheable && cached.Key == textId) return cached.Text;
  // A line beyond the cache is formatted each time.
  std::string& text = cacheable ? cached.Text : scratch_;
  text = FormatExecuting(line, unit, pool_.Text(textId));
  text += '\n';
  if (cacheable) cached.Key = textId;
  return text;
}

void TStreamLog::AppendLog(std::string_view text) {
  Write(text);
  Write("\n", 1);
}

void TStreamLog::AppendExecuting(int32_t line, int32_t unit, uint32_t textId) {
  Write(ExecutingText(line, unit, textId));
}

void TStreamLog::AppendResult(int32_t code) {
  if (code >= 0 && code < kStatusTextCount) {
    Write(results_[code]);
  } else {
    Write(FormatResult(code) + "\n");
  }
}

void TStreamLog::AppendTry(int32_t line, int32_t unit, uint32_t textId, int32_t code) {
  AppendExecuting(line, unit, textId);
  AppendResult(code);
}

const std::string& TStreamLog::CompletedText(int32_t line, uint32_t upperId, uint32_t lowerId) {
  const uint64_t key = (uint64_t{upperId} << 32) | lowerId;
  const bool cacheable = line >= 0 && line <= kCachedLines;
  TCached& cached = cacheable ? completed_[static_cast<std::size_t>(line)] : completed_[0];
  if (cacheable && cached.Key == key) return cached.Text;
  std::string& text = cacheable ? cached.Text : scratch_;
  text = FormatCompleted(line, pool_.Text(upperId), pool_.Text(lowerId));
  text += '\n';
  if (cacheable) cached.Key = key;
  return text;
}

void TStreamLog::AppendCompleted(int32_t line, uint32_t upperId, uint32_t lowerId) {
  Write(CompletedText(line, upperId, lowerId));
}

}  // namespace zarvik
