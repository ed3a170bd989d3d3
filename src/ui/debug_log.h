// The debug log. Lines are only ever appended. A sink either keeps compact
// records and formats a line only when it is shown (TLogStore, the window), or
// writes every line out at once (TStreamLog, the runner).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ui/text_pool.h"

namespace zarvik {

class TLogSink {
 public:
  virtual ~TLogSink() = default;
  // False when nothing is kept or written: callers may skip building lines.
  virtual bool Enabled() const { return true; }
  virtual void AppendLog(std::string_view text) = 0;
  // "Executing instruction line %d %s [%s]"
  virtual void AppendExecuting(int32_t line, int32_t unit, uint32_t textId) = 0;
  // "Result: %s"
  virtual void AppendResult(int32_t code) = 0;
  // "Instruction line %d [%s][%s] completed"
  virtual void AppendCompleted(int32_t line, uint32_t upperId, uint32_t lowerId) = 0;
  // One try: its "Executing ..." line, then its "Result: ..." line.
  virtual void AppendTry(int32_t line, int32_t unit, uint32_t textId, int32_t code) {
    AppendExecuting(line, unit, textId);
    AppendResult(code);
  }
};

const char* UnitName(int32_t unit);  // "UPPER", "LOWER"
std::string FormatExecuting(int32_t line, int32_t unit, std::string_view text);
std::string FormatResult(int32_t code);
std::string FormatCompleted(int32_t line, std::string_view upper, std::string_view lower);

// Keeps every line as a 12-byte record in fixed blocks (no copying as the
// log grows); texts live in the shared pool and are formatted only when a
// line is asked for.
class TLogStore : public TLogSink {
 public:
  explicit TLogStore(TTextPool& pool) : pool_(pool) {}

  void AppendLog(std::string_view text) override;
  void AppendExecuting(int32_t line, int32_t unit, uint32_t textId) override;
  void AppendResult(int32_t code) override;
  void AppendCompleted(int32_t line, uint32_t upperId, uint32_t lowerId) override;

  std::size_t Count() const { return count_; }
  std::string Line(std::size_t index) const;
  // Bytes held by the records and the pair table (the pool is shared and
  // counted apart).
  std::size_t MemoryBytes() const;

 private:
  enum class TKind : uint8_t { Text, Executing, Result, Completed };
  struct TRecord {
    TKind Kind;
    uint8_t Unit;
    int16_t Code;
    int32_t Number;
    uint32_t Text;  // a pool id, or for Completed an index into pairs_
  };
  static_assert(sizeof(TRecord) == 12);
  static constexpr std::size_t kBlockRecords = 4096;

  void Push(const TRecord& record);
  const TRecord& At(std::size_t index) const { return blocks_[index / kBlockRecords][index % kBlockRecords]; }
  uint32_t PairId(int32_t line, uint32_t upperId, uint32_t lowerId);

  TTextPool& pool_;
  std::vector<std::unique_ptr<TRecord[]>> blocks_;
  std::size_t count_ = 0;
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

  void AppendLog(std::string_view text) override;
  void AppendExecuting(int32_t line, int32_t unit, uint32_t textId) override;
  void AppendResult(int32_t code) override;
  void AppendCompleted(int32_t line, uint32_t upperId, uint32_t lowerId) override;
  void AppendTry(int32_t line, int32_t unit, uint32_t textId, int32_t code) override;
  // Writes out what is buffered.
  void Flush();

 private:
  static constexpr std::size_t kBufferSize = 1 << 16;
  static constexpr int kCachedLines = 1024;
  // The finished text of a line that recurs: the program does not change
  // during a run, so each line's "Executing" and "completed" texts are built
  // once and copied afterwards.
  struct TCached {
    uint64_t Key = UINT64_MAX;
    std::string Text;
  };
  void Write(const char* data, std::size_t size) {
    if (used_ + size > kBufferSize) {
      Spill(data, size);
      return;
    }
    std::memcpy(buffer_.get() + used_, data, size);
    used_ += size;
  }
  void Write(std::string_view text) { Write(text.data(), text.size()); }
  void Spill(const char* data, std::size_t size);
  const std::string& ExecutingText(int32_t line, int32_t unit, uint32_t textId);
  const std::string& CompletedText(int32_t line, uint32_t upperId, uint32_t lowerId);

  std::FILE* stream_;
  const TTextPool& pool_;
  std::unique_ptr<char[]> buffer_ = std::make_unique<char[]>(kBufferSize);
  std::size_t used_ = 0;
  std::vector<TCached> executing_ = std::vector<TCached>(2 * kCachedLines);
  std::vector<TCached> completed_ = std::vector<TCached>(kCachedLines + 1);
  std::string results_[kStatusTextCount];
  std::string scratch_;
};

// Drops every line.
class TNullLog : public TLogSink {
 public:
  bool Enabled() const override { return false; }
  void AppendLog(std::string_view) override {}
  void AppendExecuting(int32_t, int32_t, uint32_t) override {}
  void AppendResult(int32_t) override {}
  void AppendCompleted(int32_t, uint32_t, uint32_t) override {}
};

}  // namespace zarvik
