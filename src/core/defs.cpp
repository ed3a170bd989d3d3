/*
 * Fills the definitions table from text and does the bulk work on its issue counters. Both loaders
 * wrap their source in a line reader and share one loop, which cleans each line, skips those
 * starting with '#' and feeds the rest to a state machine that expects the fields in a fixed
 * order. A definition enters the table only after its last field, so refused or truncated input
 * leaves the earlier ones in place. Loading clears the table first, even when the source then
 * proves unreadable.
 */
#include "core/defs.h"

#include <climits>
#include <cstring>

#include "core/line_reader.h"

namespace zarvik {

bool TInstrDefs::HasRunningCounters() const {
  for (int d = 0; d < Count; ++d) {
    for (int v = 0; v < kIssueCounterCount; ++v) {
      if (IssueCounter(d, v) != 0) return true;
    }
  }
  return false;
}

void TInstrDefs::ClearIssueCounters() {
  for (int d = 0; d < Count; ++d) {
    // A counter reads as its ready tick minus tick_, so storing the current tick makes it 0
    // without moving the clock that all counters share.
    for (int64_t& ready : Defs[d].IssueReadyTick) ready = tick_;
  }
}

void TInstrDefs::Clear() {
  for (TInstrDef& def : Defs) def = TInstrDef{};
  Count = 0;
  tick_ = 0;
}

char* CleanLine(char* text) {
  for (char* p = text; *p != '\0'; ++p) {
    if (*p == '\t' || *p == '\n' || *p == '\r') *p = ' ';
  }
  if (*text == '\0') return text;
  std::size_t lead = 0;
  while (text[lead] == ' ') ++lead;
  // In a line of blanks only, `lead` equals the length, so the trim below stops at once and the
  // result is empty.
  std::size_t end = std::strlen(text);
  while (end > lead && text[end - 1] == ' ') --end;
  text[end] = '\0';
  // The ranges overlap, hence memmove; the extra byte carries the terminator. "  ab " has lead 2
  // and end 4, so 3 bytes move.
  std::memmove(text, text + lead, end - lead + 1);
  return text;
}

int32_t ReadDecimal(const char* text, bool* outOfRange) {
  while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = (*text++ == '-');
  // Beyond the 32-bit patterns a number is out of range, however many
  // digits follow, and reads as the nearest end.
  const uint64_t limit = negative ? uint64_t{1} << 31 : uint64_t{UINT32_MAX};
  uint64_t magnitude = 0;
  bool beyond = false;
  for (; *text >= '0' && *text <= '9'; ++text) {
    magnitude = magnitude * 10 + static_cast<uint64_t>(*text - '0');
    // Testing after every digit keeps the 64-bit product from overflowing, since the value before
    // each step is at most 4294967295.
    if (magnitude > limit) {
      beyond = true;
      magnitude = limit;
      break;
    }
  }
  if (outOfRange != nullptr) *outOfRange = beyond;
  // The low 32 bits are the result, so "-5" gives -5 and "4294967295" gives -1 without being out
  // of range.
  const uint64_t bits = negative ? 0 - magnitude : magnitude;
  return static_cast<int32_t>(static_cast<uint32_t>(bits));
}

// The limits are spelled out in these texts, so they must change together with the table's size
// constants.
const char* DefsProblemText(TDefsProblem problem) {
  switch (problem) {
    case TDefsProblem::None: return "";
    case TDefsProblem::CannotOpen: return "the file cannot be opened";
    case TDefsProblem::EndsInsideDefinition: return "the file ends inside a definition";
    case TDefsProblem::TooManyDefinitions: return "more than 200 definitions";
    case TDefsProblem::BadOperandCount: return "an operand count outside 0 to 4";
    case TDefsProblem::MnemonicTooLong: return "a mnemonic longer than 15 characters";
    case TDefsProblem::PatternTooLong: return "an operand pattern longer than 49 characters";
    case TDefsProblem::NegativeThroughput: return "a negative throughput";
    case TDefsProblem::NumberOutOfRange: return "a number that does not fit in 32 bits";
  }
  return "";
}

namespace {

enum class TField { Unit, Mnemonic, VariantSet, OperandCount, Pattern, Throughput, SpareNumber };

void UpperCase(char* text) {
  for (; *text != '\0'; ++text) {
    if (*text >= 'a' && *text <= 'z') *text = static_cast<char>(*text - 'a' + 'A');
  }
}

// The reader's state machine over field lines. It fills a scratch record and
// copies it into the table only when the definition is complete and valid.
class TDefsReader {
 public:
  explicit TDefsReader(TInstrDefs& defs) : defs_(defs) {}

  // Takes one field line; returns false when the file must be refused here.
  bool Take(const char* line) {
    switch (field_) {
      case TField::Unit:
        // Capacity is tested when a further definition begins, so a file with exactly 200 still
        // loads.
        if (defs_.Count >= kMaxInstrDefs) return Refuse(TDefsProblem::TooManyDefinitions);
        def_ = TInstrDef{};
        if (!Number(line, def_.Unit)) return false;
        field_ = TField::Mnemonic;
        return true;
      case TField::Mnemonic:
        if (std::strlen(line) >= kMnemonicSize) return Refuse(TDefsProblem::MnemonicTooLong);
        std::strcpy(def_.Mnemonic, line);
        UpperCase(def_.Mnemonic);
        field_ = TField::VariantSet;
        return true;
      case TField::VariantSet:
        if (!Number(line, def_.VariantSet)) return false;
        field_ = TField::OperandCount;
        return true;
      case TField::OperandCount:
        if (!Number(line, def_.OperandCount)) return false;
        if (def_.OperandCount < 0 || def_.OperandCount > kMaxOperands) {
          return Refuse(TDefsProblem::BadOperandCount);
        }
        pattern_ = 0;
        // A count of 0 must bypass the pattern state, which compares after incrementing: pattern_
        // would never equal 0 and would run past the array.
        field_ = def_.OperandCount == 0 ? TField::Throughput : TField::Pattern;
        return true;
      case TField::Pattern:
        if (std::strlen(line) >= kPatternSize) return Refuse(TDefsProblem::PatternTooLong);
        std::strcpy(def_.OperandPatterns[pattern_++], line);
        if (pattern_ == def_.OperandCount) field_ = TField::Throughput;
        return true;
      case TField::Throughput:
        if (!Number(line, def_.Throughput)) return false;
        // Numbers from 2147483648 to 4294967295 fit in 32 bits but arrive here negative, so they
        // are refused too.
        if (def_.Throughput < 0) return Refuse(TDefsProblem::NegativeThroughput);
        field_ = TField::SpareNumber;
        return true;
      case TField::SpareNumber:
        if (!Number(line, def_.SpareNumber)) return false;
        defs_.Defs[defs_.Count++] = def_;
        field_ = TField::Unit;
        return true;
    }
    return true;
  }

  // Also true before the first field, so input without field lines loads successfully as an empty
  // table.
  bool Complete() const { return field_ == TField::Unit; }
  TDefsProblem Problem() const { return problem_; }

 private:
  bool Number(const char* line, int32_t& value) {
    bool outOfRange = false;
    value = ReadDecimal(line, &outOfRange);
    return !outOfRange || Refuse(TDefsProblem::NumberOutOfRange);
  }

  bool Refuse(TDefsProblem problem) {
    problem_ = problem;
    return false;
  }

  TInstrDefs& defs_;
  TInstrDef def_{};
  TField field_ = TField::Unit;
  int pattern_ = 0;
  TDefsProblem problem_ = TDefsProblem::None;
};

int ReadDefs(TInstrDefs& defs, TLineReader& reader, TDefsLoadResult* detail) {
  TDefsLoadResult result;
  defs.Clear();
  if (!reader.Ok()) {
    result.Problem = TDefsProblem::CannotOpen;
    if (detail != nullptr) *detail = result;
    return 0;
  }
  TDefsReader state(defs);
  char line[kLineBufferSize];
  int lineNumber = 0;
  bool refused = false;
  while (reader.Next(line)) {
    // Comment lines are counted as well, so the reported number matches the lines read, not the
    // fields taken.
    ++lineNumber;
    CleanLine(line);
    // A line left empty by cleaning is not skipped: it is taken as a field, 0 where a number is
    // expected.
    if (line[0] == '#') continue;
    if (!state.Take(line)) {
      refused = true;
      break;
    }
  }
  if (refused) {
    result.Problem = state.Problem();
    result.Line = lineNumber;
  } else if (!reader.Ok()) {
    // Asked again because the reader may stop being Ok during the loop; this goes before the
    // completeness test, and Line stays 0.
    result.Problem = TDefsProblem::CannotOpen;
  } else if (!state.Complete()) {
    result.Problem = TDefsProblem::EndsInsideDefinition;
    result.Line = lineNumber;
  }
  result.Result = result.Problem == TDefsProblem::None ? 1 : 0;
  if (detail != nullptr) *detail = result;
  return result.Result;
}

}  // namespace

int LoadInstrDefs(TInstrDefs& defs, const char* path, TDefsLoadResult* detail) {
  TLineReader reader(path);
  return ReadDefs(defs, reader, detail);
}

int LoadInstrDefsFromText(TInstrDefs& defs, const char* data, std::size_t size, TDefsLoadResult* detail) {
  TLineReader reader(data, size);
  return ReadDefs(defs, reader, detail);
}

}  // namespace zarvik
