/*
 * Rebuilds line executions from the report stream, as whole rows and as counts per line.
 * TRowStream decides where rows begin and end and calls the OpenRow, Mark and CloseRow functions
 * of the tracker derived from it. TExecutionTracker keeps a cell for each cycle and passes
 * finished rows to its sink; TExecutionHistory is a ring that can store such rows. TProfileTracker
 * holds just the latest cycle of an open row and counts it into TProfile once a later cycle
 * arrives or the row closes.
 */
#include "debugger/execution_history.h"

#include "core/status.h"

namespace zarvik {

const char* CellKindName(TCellKind kind) {
  switch (kind) {
    case TCellKind::None: return "not tried";
    case TCellKind::Completed: return "completed";
    case TCellKind::OperandStall: return "stalled on an operand";
    case TCellKind::IssueHeld: return "held by its issue counter";
    case TCellKind::WaitP: return "waiting for P";
    case TCellKind::WaitQ: return "waiting for Q";
    case TCellKind::Waited: return "cycle let pass by a wait";
    case TCellKind::BranchTaken: return "branch taken: delay slot";
    case TCellKind::EndOfProgram: return "end of program";
  }
  return "";
}

// A cycle counts once even if both halves were busy: an upper try in cycle 0 and lower tries in
// cycles 0 and 1 give 2, not 3.
int64_t TExecutionRow::OwnCycles() const {
  int64_t cycles = 0;
  for (std::size_t i = 0; i < Upper.size(); ++i) {
    if (Upper[i].Kind != TCellKind::None || Lower[i].Kind != TCellKind::None) ++cycles;
  }
  return cycles;
}

void TExecutionTracker::OpenRow(const TEvent& report, std::size_t depth, uint64_t serial) {
  // Rows open one depth at a time, so one new element is enough. An existing element is reused,
  // and clearing its cells keeps their storage.
  if (depth == open_.size()) open_.emplace_back();
  TExecutionRow& row = open_[depth];
  row.Serial = serial;
  row.Line = report.Line;
  row.Depth = static_cast<int32_t>(depth);
  row.FirstCycle = report.Cycle;
  row.Upper.clear();
  row.Lower.clear();
  lastLower_.resize(depth + 1);
  // -1 means no lower try yet, which makes MarkLower count waited cycles from the row's first
  // cycle.
  lastLower_[depth] = -1;
}

namespace {
// Sets the cell of `cycle` in one half of `row`, growing both halves to it.
void Mark(std::vector<TCell>& cells, TExecutionRow& row, int64_t cycle, TCell cell) {
  const int64_t index = cycle - row.FirstCycle;
  if (index < 0) return;
  const auto at = static_cast<std::size_t>(index);
  if (at == row.Upper.size()) {
    // The usual case: the row grows by the cycle just begun.
    row.Upper.emplace_back();
    row.Lower.emplace_back();
  } else if (at > row.Upper.size()) {
    // With FirstCycle 100 and one cell so far, a mark for cycle 102 has index 2 and grows both
    // halves to three cells; cycle 101 stays None in both.
    row.Upper.resize(at + 1);
    row.Lower.resize(at + 1);
  }
  // `cells` is one of the row's own two vectors, so the growth above has already made room in it.
  cells[at] = cell;
}
}  // namespace

void TExecutionTracker::MarkUpper(std::size_t depth, int64_t cycle, TCell cell) {
  TExecutionRow& row = open_[depth];
  Mark(row.Upper, row, cycle, cell);
}

// The lower half is tried in every cycle until it completes, so a report
// later than the cycle after its last try means a wait let cycles pass.
void TExecutionTracker::MarkLower(std::size_t depth, int64_t cycle, TCell cell) {
  TExecutionRow& row = open_[depth];
  int64_t& last = lastLower_[depth];
  const int64_t tryStart = last < 0 ? row.FirstCycle : last + 1;
  // After a lower try in cycle 10, a report for cycle 13 marks 11 and 12 as Waited.
  for (int64_t c = tryStart; c < cycle; ++c) Mark(row.Lower, row, c, TCell{TCellKind::Waited, 0});
  Mark(row.Lower, row, cycle, cell);
  last = cycle;
}

void TExecutionHistory::Take(TExecutionRow& row) {
  if (size_ < capacity_) {
    // The slot equals rows_.size() only while the ring fills for the first time. After Clear the
    // old rows are still there and their slots are used again.
    const std::size_t slot = Wrap(first_ + size_);
    if (slot == rows_.size()) rows_.emplace_back();
    std::swap(rows_[slot], row);
    ++size_;
  } else {
    std::swap(rows_[first_], row);  // the oldest row makes room
    // Moving the start past the slot just written makes that row the newest: with capacity 3 and
    // first_ at 2, slot 2 is replaced and first_ wraps to 0.
    first_ = Wrap(first_ + 1);
  }
  ++revision_;
}

void TExecutionHistory::Add(const TExecutionRow& row) {
  if (size_ < capacity_) {
    const std::size_t slot = Wrap(first_ + size_);
    if (slot == rows_.size()) {
      rows_.push_back(row);
    } else {
      rows_[slot] = row;
    }
    ++size_;
  } else {
    rows_[first_] = row;  // the oldest row makes room
    first_ = Wrap(first_ + 1);
  }
  ++revision_;
}

namespace {
bool IsStall(TCellKind kind) {
  return kind == TCellKind::OperandStall || kind == TCellKind::IssueHeld || kind == TCellKind::WaitP ||
         kind == TCellKind::WaitQ || kind == TCellKind::Waited;
}

void CountStall(TLineProfile& line, TCellKind kind) {
  switch (kind) {
    case TCellKind::OperandStall: ++line.OperandStalls; break;
    case TCellKind::IssueHeld: ++line.IssueStalls; break;
    case TCellKind::WaitP: ++line.PWaits; break;
    case TCellKind::WaitQ: ++line.QWaits; break;
    case TCellKind::Waited: ++line.WaitCycles; break;
    default: break;
  }
}

// Quotes inside the text are doubled and the whole is quoted, so a comma in an instruction does
// not split the field.
std::string CsvField(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}
}  // namespace

// A cycle held up by both halves counts once, by the upper half's cause.
void TProfile::AddCycle(int lineIndex, TCellKind upper, TCellKind lower) {
  if (upper == TCellKind::None && lower == TCellKind::None) return;
  if (lineIndex < 0 || lineIndex >= kMaxLines) return;
  TLineProfile& line = lines_[static_cast<std::size_t>(lineIndex)];
  ++line.Cycles;
  ++totalCycles_;
  // At most one cause is counted per cycle: if the upper half waits for Q and the lower stalls on
  // an operand, only QWaits grows.
  if (IsStall(upper)) {
    CountStall(line, upper);
  } else if (IsStall(lower)) {
    CountStall(line, lower);
  }
  ++revision_;
}

void TProfile::AddRun(int line) {
  if (line < 0 || line >= kMaxLines) return;
  ++lines_[static_cast<std::size_t>(line)].Runs;
  ++revision_;
}

void TProfile::Add(const TExecutionRow& row) {
  if (row.Upper.empty() || row.Line < 0 || row.Line >= kMaxLines) return;  // an end line: no run
  AddRun(row.Line);
  // One index serves both halves because they are always grown together.
  for (std::size_t i = 0; i < row.Upper.size(); ++i) AddCycle(row.Line, row.Upper[i].Kind, row.Lower[i].Kind);
}

void TProfileTracker::OpenRow(const TEvent& report, std::size_t depth, uint64_t) {
  if (depth == open_.size()) open_.emplace_back();
  // The members not named here return to their defaults, so a reused element starts with no cycle
  // marked and no lower try.
  open_[depth] = TOpenRow{report.Line, report.Cycle};
}

void TProfileTracker::CloseRow(std::size_t depth) {
  const TOpenRow& row = open_[depth];
  const int64_t span = row.Cycle >= 0 ? row.Cycle - row.FirstCycle + 1 : 0;
  // A row that began in cycle 5 and was last marked in cycle 7 has span 3 and ends at 8. A row
  // without marks, such as an end line, still reaches one past its first cycle.
  cycleEnd_ = std::max(cycleEnd_, row.FirstCycle + std::max<int64_t>(span, 1));
  // The last cycle has had no later mark to count it, so it is counted here; nothing is added if
  // no cycle was marked.
  row.Flush(profile_);
  if (span > 0) profile_.AddRun(row.Line);
}

// Sets the kind of one half in the cell of `cycle`; a later cycle counts the
// one before it.
void TProfileTracker::Mark(TOpenRow& row, int64_t cycle, TCellKind kind, bool lower) {
  // A cycle before the current one has already been flushed into the profile and can no longer
  // change.
  if (cycle < row.FirstCycle || cycle < row.Cycle) return;
  if (cycle > row.Cycle) {
    // Must come before the fields are overwritten, or the finished cycle would be lost.
    row.Flush(profile_);
    row.Cycle = cycle;
    row.Upper = TCellKind::None;
    row.Lower = TCellKind::None;
  }
  (lower ? row.Lower : row.Upper) = kind;
}

void TProfileTracker::MarkUpper(std::size_t depth, int64_t cycle, TCell cell) {
  Mark(open_[depth], cycle, cell.Kind, false);
}

void TProfileTracker::MarkLower(std::size_t depth, int64_t cycle, TCell cell) {
  TOpenRow& row = open_[depth];
  const int64_t tryStart = row.LastLower < 0 ? row.FirstCycle : row.LastLower + 1;
  for (int64_t c = tryStart; c < cycle; ++c) Mark(row, c, TCellKind::Waited, true);
  Mark(row, cycle, cell.Kind, true);
  row.LastLower = cycle;
}

void TProfile::SetLine(int line, const TLineProfile& counts) {
  if (line < 0 || line >= kMaxLines) return;
  TLineProfile& kept = lines_[static_cast<std::size_t>(line)];
  // Swaps this line's share of the total: with 100 cycles in all, replacing a line's 30 by 10
  // leaves 80.
  totalCycles_ = totalCycles_ - kept.Cycles + counts.Cycles;
  kept = counts;
  ++revision_;
}

void TProfile::Clear() {
  for (TLineProfile& line : lines_) line = TLineProfile{};
  totalCycles_ = 0;
  // The revision goes on rising instead of returning to 0, so a reader that compares it sees the
  // clearing as a change.
  ++revision_;
}

std::string TProfile::Csv(const std::function<std::string(int line, int unit)>& text) const {
  std::string out =
      "line,upper,lower,runs,cycles,stall_cycles,operand_stalls,issue_stalls,p_waits,q_waits,wait_cycles\n";
  for (int i = 0; i < kMaxLines; ++i) {
    const TLineProfile& p = lines_[static_cast<std::size_t>(i)];
    if (p.Runs == 0) continue;
    out += std::to_string(i) + "," + CsvField(text(i, kUnitUpper)) + "," + CsvField(text(i, kUnitLower));
    // The order must match the column names above; StallCycles is the sum of the five counts that
    // follow it.
    for (uint64_t value : {p.Runs, p.Cycles, p.StallCycles(), p.OperandStalls, p.IssueStalls, p.PWaits,
                           p.QWaits, p.WaitCycles}) {
      out += ",";
      out += std::to_string(value);
    }
    out += "\n";
  }
  return out;
}

}  // namespace zarvik
