// Instruction definitions: the table read from the definitions file, with the
// issue counters that hold back an instruction until its throughput allows.
#pragma once

#include <cstdint>

namespace zarvik {

inline constexpr int kMaxInstrDefs = 200;
inline constexpr int kMaxOperands = 4;
inline constexpr int kMnemonicSize = 16;  // 15 characters and the terminator
inline constexpr int kPatternSize = 50;   // 49 characters and the terminator
inline constexpr int kIssueCounterCount = 15;
inline constexpr int kReadChunk = 249;  // characters taken per read, line end included

struct TInstrDef {
  int32_t Unit = 0;
  int32_t VariantSet = 0;
  char Mnemonic[kMnemonicSize] = {};
  int32_t OperandCount = 0;
  char OperandPatterns[kMaxOperands][kPatternSize] = {};
  int32_t Throughput = 0;
  int32_t SpareNumber = 0;
  // The issue counters, kept as the tick of TInstrDefs at which each one
  // reaches 0 (read them with TInstrDefs::IssueCounter).
  int64_t IssueReadyTick[kIssueCounterCount] = {};
  // The program line whose issue last started each counter: what a try held
  // by it waits for.
  uint16_t IssuedBy[kIssueCounterCount] = {};
};

// The definitions table with its issue counters. A counter counts down by one
// per tick towards 0 and stays there; it is stored as the tick at which it
// reaches 0, so a tick is one increment however many counters run.
class TInstrDefs {
 public:
  TInstrDef Defs[kMaxInstrDefs];
  int32_t Count = 0;

  // Counter `variant` of definition `def`; both must be in range.
  int32_t IssueCounter(int def, int variant) const {
    const int64_t left = Defs[def].IssueReadyTick[variant] - tick_;
    return left > 0 ? static_cast<int32_t>(left) : 0;
  }
  void SetIssueCounter(int def, int variant, int32_t value) {
    Defs[def].IssueReadyTick[variant] = tick_ + (value > 0 ? value : 0);
  }
  // The same for indexes that may be out of range: 0 / nothing then.
  int32_t IssueCounterAt(int def, int variant) const {
    return Valid(def, variant) ? IssueCounter(def, variant) : 0;
  }
  bool HasRunningCounters() const;

  // Decrements every nonzero counter of every definition below Count.
  void TickIssueCounters() { ++tick_; }
  // The same `ticks` times.
  void TickIssueCounters(int64_t ticks) { tick_ += ticks; }
  // The tick the counters are measured against (saved by step back).
  int64_t Tick() const { return tick_; }
  void RestoreTick(int64_t tick) { tick_ = tick; }
  // Sets all counters of every definition below Count to 0.
  void ClearIssueCounters();
  // Empties the table (counters included).
  void Clear();

 private:
  static bool Valid(int def, int variant) {
    return def >= 0 && def < kMaxInstrDefs && variant >= 0 && variant < kIssueCounterCount;
  }
  int64_t tick_ = 0;
};

// Why a definitions file was not read to its end as a complete set.
enum class TDefsProblem {
  None,
  CannotOpen,
  EndsInsideDefinition,
  TooManyDefinitions,
  BadOperandCount,
  MnemonicTooLong,
  PatternTooLong,
  NegativeThroughput,
  NumberOutOfRange,
};

struct TDefsLoadResult {
  int Result = 0;  // 1 when the file ended with its last definition complete
  TDefsProblem Problem = TDefsProblem::None;
  int Line = 0;  // field line (1-based read count) where the problem was found
};

// Reads the definitions file into `defs`. Returns 1 when the file ended with its
// last definition complete (or held no field line), else 0. A file beyond the
// table's limits stops at the flaw and keeps the complete definitions before it.
int LoadInstrDefs(TInstrDefs& defs, const char* path, TDefsLoadResult* detail = nullptr);
// The same reader over text already in memory (fuzzing, tests).
int LoadInstrDefsFromText(TInstrDefs& defs, const char* data, std::size_t size,
                          TDefsLoadResult* detail = nullptr);

const char* DefsProblemText(TDefsProblem problem);

// Tabs, carriage returns and line feeds become blanks; leading and trailing
// blanks are removed. Works in place and returns `text`.
char* CleanLine(char* text);

// Reads a leading decimal integer the way atoi does: optional blanks, optional
// sign, digits; 0 when no digit comes first. A number outside
// -2147483648..4294967295 does not fit in 32 bits: `outOfRange` (when given)
// is set then, and the value is the nearest end of that range.
int32_t ReadDecimal(const char* text, bool* outOfRange = nullptr);

}  // namespace zarvik
