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
  int32_t IssueCounters[kIssueCounterCount] = {};
};

// The definitions table. Counters are written only through SetIssueCounter so
// that the running ones sit in a short active list: a simulated cycle then
// ticks just those, and costs nothing when none is running.
class TInstrDefs {
 public:
  TInstrDef Defs[kMaxInstrDefs];
  int32_t Count = 0;

  int32_t IssueCounter(int def, int variant) const;
  void SetIssueCounter(int def, int variant, int32_t value);
  bool HasRunningCounters() const { return activeCount_ > 0; }

  // Decrements every nonzero counter of every definition below Count.
  void TickIssueCounters();
  // Sets all counters of every definition below Count to 0.
  void ClearIssueCounters();
  // Empties the table (counters included).
  void Clear();

 private:
  static constexpr int kMaxActive = kMaxInstrDefs * kIssueCounterCount;
  uint16_t active_[kMaxActive] = {};  // def * kIssueCounterCount + variant
  int activeCount_ = 0;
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
// sign, digits; 0 when no digit comes first.
int32_t ReadDecimal(const char* text);

}  // namespace zarvik
