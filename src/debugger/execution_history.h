// What happened in every cycle of every line execution, rebuilt from the
// engine's report stream: a bounded history for the timeline and a per-line
// profile of cycles and stalls by cause. Both cost nothing unless installed
// as listeners of the session.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/event.h"
#include "core/machine.h"
#include "core/status.h"
#include "debugger/event_listener.h"

namespace zarvik {

// What one half did in one cycle.
enum class TCellKind : uint8_t {
  None = 0,      // not tried in this cycle
  Completed,     // status 0
  OperandStall,  // status 1 to 3: an operand not ready
  IssueHeld,     // status 1 from the issue gate: throughput not yet allowed
  WaitP,         // status 4: P read before it is fixed
  WaitQ,         // status 5: Q read before it is fixed
  Waited,        // a cycle a wait behaviour let pass
  BranchTaken,   // the lower half branched: its delay slot follows
  EndOfProgram,  // the line is the end of the program
};
inline constexpr int kCellKindCount = 9;
const char* CellKindName(TCellKind kind);

struct TCell {
  TCellKind Kind = TCellKind::None;
  int16_t Code = 0;  // the reported status code (999 for the end)
  // A held try's PackSource: the line it waits for and the register, so
  // that the timeline can point from the producer to the cell.
  uint16_t Source = kNoSource;
  bool operator==(const TCell&) const = default;
  int SourceLine() const { return SourceLineOf(Source); }
  int SourceSlot() const { return SourceSlotOf(Source); }
};

// One execution of one program line (one engine step of it).
struct TExecutionRow {
  uint64_t Serial = 0;              // position in the whole stream of executions
  int32_t Line = 0;                 // program line
  int32_t Depth = 0;                // 0 for a step, 1 for a delay slot, 2 for a slot's slot...
  int64_t FirstCycle = 0;           // machine cycle of the first cell
  std::vector<TCell> Upper, Lower;  // one cell per cycle from FirstCycle on

  bool operator==(const TExecutionRow&) const = default;
  int64_t CycleSpan() const { return static_cast<int64_t>(Upper.size()); }
  // Cycles this row itself accounts for (cycles in which one of its halves
  // did something), so that rows never count a delay slot's cycles twice.
  int64_t OwnCycles() const;
};

// Classifies a reported status of one half of a line.
inline TCell ClassifyReport(int32_t code, TCause cause, uint16_t source = kNoSource) {
  TCell cell;
  cell.Code = static_cast<int16_t>(code);
  cell.Source = source;
  switch (code) {
    case kStatusCompleted: cell.Kind = TCellKind::Completed; break;
    case kStatusStallParam1:
      cell.Kind = cause == TCause::IssueCounter ? TCellKind::IssueHeld : TCellKind::OperandStall;
      break;
    case kStatusStallParam2:
    case kStatusStallParam3: cell.Kind = TCellKind::OperandStall; break;
    case kStatusWaitP: cell.Kind = TCellKind::WaitP; break;
    case kStatusWaitQ: cell.Kind = TCellKind::WaitQ; break;
    case kStatusEnterDelaySlot: cell.Kind = TCellKind::BranchTaken; break;
    case kStatusWaiting:  // a waited cycle has no status of its own
      cell.Kind = TCellKind::Waited;
      cell.Code = 0;
      // Nor a source: a store of events that keeps no waited cycle (the
      // window's log) rebuilds the same rows as the stream.
      cell.Source = kNoSource;
      break;
    case kReportEndOfProgram: cell.Kind = TCellKind::EndOfProgram; break;
    default: cell.Kind = TCellKind::None; break;
  }
  return cell;
}

// The decisions that turn the report stream into line executions, shared by
// the tracker that keeps rows whole and the one that keeps only what the
// profile needs. TRows gives the open rows, innermost at depth - 1:
//   OpenRow(report, depth, serial)  a row begins at `depth`
//   CloseRow(depth)                 the row at `depth` is finished
//   MarkUpper(depth, cycle, cell)   an upper try in `cycle`
//   MarkLower(depth, cycle, cell)   a lower try in `cycle`; the cycles since
//                                   the row's last lower try were let pass
template <typename TRows>
class TRowStream {
 public:
  void BeginStep() {
    depth_ = 0;
    branches_.clear();
    startRow_ = true;
  }
  void Take(const TEvent& report);
  void EndStep() {
    while (depth_ > 0) Close();
    branches_.clear();
    startRow_ = true;
  }
  // The serial the next row opened gets.
  uint64_t NextSerial() const { return serial_; }
  // The next try opens a row (of depth 0, or in a delay slot).
  bool OpensRow() const { return startRow_ || depth_ == 0; }
  // Forgets any open row; the next row gets `serial`.
  void Restart(uint64_t serial) {
    BeginStep();
    serial_ = serial;
  }

 protected:
  // A row that the rows took whole where the next try opens one: the serial
  // it gets, and the stream as after Take of its reports.
  uint64_t SkipWholeRow() {
    startRow_ = true;
    return serial_++;
  }

 private:
  TRows& Rows() { return static_cast<TRows&>(*this); }
  void Open(const TEvent& report) { Rows().OpenRow(report, depth_++, serial_++); }
  void Close() {
    if (depth_ > 0) Rows().CloseRow(--depth_);
  }

  std::size_t depth_ = 0;
  std::vector<std::size_t> branches_;  // depth of each branch whose delay slot runs
  bool startRow_ = true;
  uint64_t serial_ = 0;
};

template <typename TRows>
void TRowStream<TRows>::Take(const TEvent& report) {
  const int32_t unit = report.Unit;
  const int32_t code = report.Status;
  if (code == kReportEndOfProgram) {
    // An end line executes nothing: a row of its own without cycles.
    Open(report);
    Close();
    return;
  }
  if (unit == kReportLineCompleted) {
    Close();
    startRow_ = true;
    return;
  }
  if (unit == kReportLower && code == kStatusExitDelaySlot) {
    const std::size_t branchDepth = branches_.empty() ? 0 : branches_.back();
    if (!branches_.empty()) branches_.pop_back();
    while (depth_ > branchDepth + 1) Close();
    startRow_ = false;
    return;
  }
  if (startRow_ || depth_ == 0) {
    Open(report);
    startRow_ = false;
  }
  const TCell cell = ClassifyReport(code, report.Cause, report.Source);
  if (unit == kReportUpper) {
    Rows().MarkUpper(depth_ - 1, report.Cycle, cell);
    return;
  }
  Rows().MarkLower(depth_ - 1, report.Cycle, cell);
  if (code == kStatusEnterDelaySlot) {
    branches_.push_back(depth_ - 1);
    startRow_ = true;
  }
}

// Builds rows from the report stream and hands each finished one on.
class TExecutionTracker : public TEventListener, public TRowStream<TExecutionTracker> {
 public:
  // Receives each finished row; it may take the row's contents (swap them
  // out), the tracker clears a row before it uses it again.
  using TRowSink = std::function<void(TExecutionRow&)>;
  explicit TExecutionTracker(TRowSink sink) : sink_(std::move(sink)) {}

  void OnEvent(const TEvent& event) override {
    if (event.Kind == TEventKind::StepBegin) {
      BeginStep();
    } else {
      Take(event);
    }
  }
  void OnStepEnd() override { EndStep(); }

 private:
  friend class TRowStream<TExecutionTracker>;
  void OpenRow(const TEvent& report, std::size_t depth, uint64_t serial);
  void CloseRow(std::size_t depth) { sink_(open_[depth]); }
  void MarkUpper(std::size_t depth, int64_t cycle, TCell cell);
  void MarkLower(std::size_t depth, int64_t cycle, TCell cell);

  TRowSink sink_;
  // The executions under way, innermost last. Rows are reused, so their
  // cell vectors keep their capacity and a step allocates nothing once the
  // tracker has warmed up.
  std::vector<TExecutionRow> open_;
  std::vector<int64_t> lastLower_;  // cycle of the last lower try of each open row
};

// The most recent executions, at most Capacity of them, oldest first. A ring
// of rows that are overwritten in place, reusing their cell storage.
class TExecutionHistory {
 public:
  explicit TExecutionHistory(std::size_t capacity = 20000) : capacity_(capacity > 0 ? capacity : 1) {}
  void Add(const TExecutionRow& row);
  // Adds `row` by swapping its contents in: the oldest row's storage goes
  // back to the caller for reuse, so nothing is copied or allocated.
  void Take(TExecutionRow& row);
  void Clear() {
    first_ = 0;
    size_ = 0;
    ++revision_;
  }
  std::size_t Size() const { return size_; }
  const TExecutionRow& Row(std::size_t index) const { return rows_[Wrap(first_ + index)]; }
  std::size_t Capacity() const { return capacity_; }
  uint64_t Revision() const { return revision_; }

 private:
  // A position below twice the capacity, into the ring.
  std::size_t Wrap(std::size_t position) const {
    return position < capacity_ ? position : position - capacity_;
  }

  std::size_t capacity_;
  std::vector<TExecutionRow> rows_;  // grows to capacity_, then wraps
  std::size_t first_ = 0;
  std::size_t size_ = 0;
  uint64_t revision_ = 0;
};

// Per program line: how often it ran, its cycles and its stall cycles by cause.
struct TLineProfile {
  uint64_t Runs = 0;
  uint64_t Cycles = 0;
  uint64_t OperandStalls = 0;
  uint64_t IssueStalls = 0;
  uint64_t PWaits = 0;
  uint64_t QWaits = 0;
  uint64_t WaitCycles = 0;
  uint64_t StallCycles() const { return OperandStalls + IssueStalls + PWaits + QWaits + WaitCycles; }
};

class TProfile {
 public:
  TProfile() : lines_(kMaxLines) {}
  void Add(const TExecutionRow& row);
  // A row counted as it comes: one cycle of it with the kinds of its two
  // halves (a cycle in which neither did anything counts nothing), and the
  // run when the row ends with at least one cycle.
  void AddCycle(int line, TCellKind upper, TCellKind lower);
  void AddRun(int line);
  // A run of one cycle in which both halves completed.
  void AddOneCycleRun(int line) {
    if (line < 0 || line >= kMaxLines) return;
    TLineProfile& runs = lines_[static_cast<std::size_t>(line)];
    ++runs.Runs;
    ++runs.Cycles;
    ++totalCycles_;
    ++revision_;
  }
  void Clear();
  // Puts back a line's counts taken by Line (a copy of a session's state).
  void SetLine(int line, const TLineProfile& counts);
  const TLineProfile& Line(int line) const { return lines_[static_cast<std::size_t>(line)]; }
  uint64_t TotalCycles() const { return totalCycles_; }
  uint64_t Revision() const { return revision_; }
  // The table as CSV: one row per line that ran, with its instruction texts.
  std::string Csv(const std::function<std::string(int line, int unit)>& text) const;

 private:
  template <typename TKindsAt>
  void AddCycles(int line, std::size_t span, TKindsAt kindsAt);

  std::vector<TLineProfile> lines_;
  uint64_t totalCycles_ = 0;
  uint64_t revision_ = 0;
};

// The profile straight from the report stream: the rows TExecutionTracker
// builds, counted as their cycles pass without keeping them. An open row is
// the kinds of its latest cycle, so that a report costs a few stores and a
// row of any length takes no more memory.
class TProfileTracker : public TRowStream<TProfileTracker> {
 public:
  explicit TProfileTracker(TProfile& profile) : profile_(profile) {}

  // One past the last cycle any row reached.
  int64_t CycleEnd() const { return cycleEnd_; }
  // The commonest row, both halves completed in the cycle the line began,
  // taken where the next try opens a row: the same as Take of its two tries
  // and its completion, at a fraction of the cost.
  void TakeOneCycleRow(int32_t line, int32_t cycle) {
    SkipWholeRow();
    cycleEnd_ = std::max<int64_t>(cycleEnd_, int64_t{cycle} + 1);
    profile_.AddOneCycleRun(line);
  }
  // Forgets the open rows and the cycles reached; serials go on.
  void Clear() {
    Restart(NextSerial());
    cycleEnd_ = 0;
  }

 private:
  friend class TRowStream<TProfileTracker>;
  struct TOpenRow {
    int32_t Line = 0;
    int64_t FirstCycle = 0;
    int64_t LastLower = -1;  // cycle of the last lower try
    // The latest cycle marked (-1: none yet) and its halves' kinds. The
    // marks of a row come in cycle order: an earlier cycle is counted.
    int64_t Cycle = -1;
    TCellKind Upper = TCellKind::None;
    TCellKind Lower = TCellKind::None;
    void Flush(TProfile& profile) const {
      if (Cycle >= 0) profile.AddCycle(Line, Upper, Lower);
    }
  };
  void Mark(TOpenRow& row, int64_t cycle, TCellKind kind, bool lower);
  void OpenRow(const TEvent& report, std::size_t depth, uint64_t serial);
  void CloseRow(std::size_t depth);
  void MarkUpper(std::size_t depth, int64_t cycle, TCell cell);
  void MarkLower(std::size_t depth, int64_t cycle, TCell cell);

  TProfile& profile_;
  std::vector<TOpenRow> open_;
  int64_t cycleEnd_ = 0;
};

// The profile as a listener of a session: what the runner's --profile
// writes, and the same tracker the window's Profile tab reads.
class TProfileListener : public TEventListener {
 public:
  TProfileListener() : tracker_(profile_) {}
  void OnEvent(const TEvent& event) override {
    if (event.Kind == TEventKind::StepBegin) {
      tracker_.EndStep();
      tracker_.BeginStep();
    } else {
      tracker_.Take(event);
    }
  }
  void OnStepEnd() override { tracker_.EndStep(); }
  void OnProgramReset() override {
    tracker_.EndStep();
    profile_.Clear();
    tracker_.Clear();
  }
  const TProfile& Profile() const { return profile_; }
  // Between steps (no row open): puts back a line's counts.
  void SetLine(int line, const TLineProfile& counts) { profile_.SetLine(line, counts); }

 private:
  TProfile profile_;
  TProfileTracker tracker_;
};

}  // namespace zarvik
