// The debug log. Lines are only ever appended. A sink either keeps compact
// records and formats a line only when it is shown (TLogStore, the window), or
// writes every line out at once (TStreamLog, the runner).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "ui/text_pool.h"

namespace zarvik {

class TLogSink {
 public:
  virtual ~TLogSink() = default;
  // False when nothing is kept or written: callers may skip building lines.
  virtual bool Enabled() const { return true; }
  virtual void AppendText(std::string_view text) = 0;
  // "Executing instruction line %d %s [%s]"
  virtual void AppendExecuting(int32_t line, int32_t unit, uint32_t textId) = 0;
  // "Result: %s"
  virtual void AppendResult(int32_t code) = 0;
  // "Instruction line %d [%s][%s] completed"
  virtual void AppendCompleted(int32_t line, uint32_t upperId, uint32_t lowerId) = 0;
};

const char* UnitName(int32_t unit);  // "UPPER", "LOWER"
std::string FormatExecuting(int32_t line, int32_t unit, std::string_view text);
std::string FormatResult(int32_t code);
std::string FormatCompleted(int32_t line, std::string_view upper, std::string_view lower);

// Keeps every line as a 16-byte record; texts live in the shared pool.
class TLogStore : public TLogSink {
 public:
  explicit TLogStore(TTextPool& pool) : pool_(pool) {}

  void AppendText(std::string_view text) override;
  void AppendExecuting(int32_t line, int32_t unit, uint32_t textId) override;
  void AppendResult(int32_t code) override;
  void AppendCompleted(int32_t line, uint32_t upperId, uint32_t lowerId) override;

  std::size_t Count() const { return records_.size(); }
  std::string Line(std::size_t index) const;
  // Bytes held by the records (the pool is shared and counted apart).
  std::size_t MemoryBytes() const { return records_.capacity() * sizeof(TRecord); }

 private:
  enum class TKind : uint8_t { Text, Executing, Result, Completed };
  struct TRecord {
    TKind Kind;
    uint8_t Unit;
    int16_t Code;
    int32_t Number;
    uint32_t TextA;
    uint32_t TextB;
  };
  static_assert(sizeof(TRecord) == 16);

  TTextPool& pool_;
  std::vector<TRecord> records_;
};

// Writes each line to a stream as it comes.
class TStreamLog : public TLogSink {
 public:
  TStreamLog(std::FILE* stream, const TTextPool& pool) : stream_(stream), pool_(pool) {}

  void AppendText(std::string_view text) override;
  void AppendExecuting(int32_t line, int32_t unit, uint32_t textId) override;
  void AppendResult(int32_t code) override;
  void AppendCompleted(int32_t line, uint32_t upperId, uint32_t lowerId) override;

 private:
  std::FILE* stream_;
  const TTextPool& pool_;
};

// Drops every line.
class TNullLog : public TLogSink {
 public:
  bool Enabled() const override { return false; }
  void AppendText(std::string_view) override {}
  void AppendExecuting(int32_t, int32_t, uint32_t) override {}
  void AppendResult(int32_t) override {}
  void AppendCompleted(int32_t, uint32_t, uint32_t) override {}
};

}  // namespace zarvik
