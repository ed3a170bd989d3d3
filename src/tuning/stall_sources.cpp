/*
 * Turns the stream of run events into a table of held cycles keyed by who waits and on what, and
 * reads that table back as sorted rows or CSV. Each event enters through TakeEvent, which hands it
 * to the row stream; the row callbacks then mark the upper and lower half of the current cycle in
 * the open row of their depth. A marked cycle reaches the table only when a later cycle is marked
 * or the row closes, so the rows of a step must be closed before the totals are read. Backward
 * branches are counted on the side, from a taken branch and the row that opens next at depth 0.
 */
#include "tuning/stall_sources.h"

#include <algorithm>
#include <cstdio>

#include "core/machine.h"

namespace zarvik {

const char* WaitKindName(TWaitKind kind) {
  switch (kind) {
    case TWaitKind::Operand: return "operand";
    case TWaitKind::Issue: return "issue";
    case TWaitKind::P: return "P";
    case TWaitKind::Q: return "Q";
    case TWaitKind::Wait: return "wait";
  }
  return "";
}

void TStallSources::Add(int waitingLine, int producerLine, int slot, TWaitKind kind, uint64_t cycles) {
  // A zero count must not create a cell, or Empty() would turn false and a row of 0 cycles would
  // show up.
  if (cycles == 0) return;
  cells_[{waitingLine, producerLine, slot, kind}] += cycles;
  ++revision_;
}

std::vector<TStallSource> TStallSources::Rows() const {
  std::vector<TStallSource> rows;
  rows.reserve(cells_.size());
  for (const auto& [key, cycles] : cells_) {
    const auto& [waiting, producer, slot, kind] = key;
    rows.push_back({waiting, producer, slot, kind, cycles});
  }
  // Map order already sorts by line, producer, slot and kind; the stable sort keeps that order
  // among equal cycle counts, so the output is the same for the same cells.
  std::stable_sort(rows.begin(), rows.end(), [](const TStallSource& a, const TStallSource& b) {
    if (a.WaitingLine != b.WaitingLine) return a.WaitingLine < b.WaitingLine;
    return a.Cycles > b.Cycles;
  });
  return rows;
}

std::vector<TStallSource> TStallSources::RowsOf(int waitingLine) const {
  std::vector<TStallSource> rows;
  // Producer and slot use -1 for "none", so a key with -2 in both sorts before every such cell of
  // the line and the scan starts at its first one.
  for (auto it = cells_.lower_bound({waitingLine, -2, -2, TWaitKind::Operand});
       it != cells_.end() && std::get<0>(it->first) == waitingLine; ++it) {
    const auto& [waiting, producer, slot, kind] = it->first;
    rows.push_back({waiting, producer, slot, kind, it->second});
  }
  std::stable_sort(rows.begin(), rows.end(),
                   [](const TStallSource& a, const TStallSource& b) { return a.Cycles > b.Cycles; });
  return rows;
}

uint64_t TStallSources::HeldCycles(int waitingLine) const {
  uint64_t held = 0;
  for (const TStallSource& row : RowsOf(waitingLine)) held += row.Cycles;
  return held;
}

std::string TStallSources::Csv() const {
  std::string out = "waiting_line,producer_line,register,cause,cycles\n";
  for (const TStallSource& row : Rows()) {
    out += std::to_string(row.WaitingLine);
    out += ',';
    if (row.ProducerLine >= 0) out += std::to_string(row.ProducerLine);
    out += ',';
    out += SlotName(row.Slot);
    out += ',';
    out += WaitKindName(row.Kind);
    out += ',';
    out += std::to_string(row.Cycles);
    out += '\n';
  }
  return out;
}

namespace {

bool Held(TCellKind kind) {
  return kind == TCellKind::OperandStall || kind == TCellKind::IssueHeld || kind == TCellKind::WaitP ||
         kind == TCellKind::WaitQ || kind == TCellKind::Waited;
}

TWaitKind WaitKindOf(TCellKind kind) {
  switch (kind) {
    case TCellKind::IssueHeld: return TWaitKind::Issue;
    case TCellKind::WaitP: return TWaitKind::P;
    case TCellKind::WaitQ: return TWaitKind::Q;
    case TCellKind::Waited: return TWaitKind::Wait;
    // Flush asks only about kinds that Held accepts, which leaves OperandStall for the default.
    default: return TWaitKind::Operand;
  }
}

}  // namespace

void TStallSourceTracker::TakeEvent(const TEvent& event) {
  if (event.Kind == TEventKind::StepBegin) {
    EndStep();
    BeginStep();
    return;
  }
  // While a branch is pending, a second delay slot entry does not replace it: the edge belongs to
  // the first branch.
  if (event.Kind == TEventKind::DelaySlotEntry && pendingBranch_ < 0) pendingBranch_ = event.Line;
  // The row callbacks receive a cell but no event, so the source travels to MarkUpper and
  // MarkLower through this member for the length of Take.
  source_ = event.Source;
  Take(event);
  source_ = kNoSource;
}

void TStallSourceTracker::Clear() {
  Restart(NextSerial());
  open_.clear();
  sources_.Clear();
  backEdges_.clear();
  pendingBranch_ = -1;
}

std::vector<TBackEdge> TStallSourceTracker::BackEdges() const {
  std::vector<TBackEdge> edges;
  for (const auto& [key, taken] : backEdges_) edges.push_back({key.first, key.second, taken});
  return edges;
}

// A cycle held up by both halves counts once, by the upper half's source.
void TStallSourceTracker::Flush(const TOpenRow& row) {
  // A row starts with Cycle -1, meaning that no cycle has been marked and there is nothing to
  // count.
  if (row.Cycle < 0) return;
  const THalfMark* held = Held(row.Upper.Kind) ? &row.Upper : Held(row.Lower.Kind) ? &row.Lower : nullptr;
  if (held == nullptr) return;
  sources_.Add(row.Line, SourceLineOf(held->Source), SourceSlotOf(held->Source), WaitKindOf(held->Kind));
}

void TStallSourceTracker::Mark(TOpenRow& row, int64_t cycle, THalfMark mark, bool lower) {
  // An earlier cycle has already been flushed, so a late mark for it is dropped rather than
  // counted twice. Marks for cycles 5, 5 and 6 flush cycle 5 once, when 6 arrives.
  if (cycle < row.FirstCycle || cycle < row.Cycle) return;
  if (cycle > row.Cycle) {
    Flush(row);
    row.Cycle = cycle;
    row.Upper = THalfMark{};
    row.Lower = THalfMark{};
  }
  (lower ? row.Lower : row.Upper) = mark;
}

void TStallSourceTracker::OpenRow(const TEvent& report, std::size_t depth, uint64_t) {
  // Entries are reused from step to step and the vector grows by one at a time, so depth may be at
  // most open_.size().
  if (depth == open_.size()) open_.emplace_back();
  open_[depth] = TOpenRow{};
  open_[depth].Line = report.Line;
  open_[depth].FirstCycle = report.Cycle;
  if (depth == 0 && pendingBranch_ >= 0) {
    if (report.Kind == TEventKind::Try && report.Line <= pendingBranch_)
      ++backEdges_[{pendingBranch_, report.Line}];
    pendingBranch_ = -1;
  }
}

// Mark flushes a cycle only when a later one comes, so the row's last cycle has to be flushed
// here.
void TStallSourceTracker::CloseRow(std::size_t depth) { Flush(open_[depth]); }

void TStallSourceTracker::MarkUpper(std::size_t depth, int64_t cycle, TCell cell) {
  Mark(open_[depth], cycle, {cell.Kind, source_}, false);
}

// The cycles a lower half let pass without a try of its own (a store of
// events that keeps no waited cycle) wait for what its last waited cycle
// named, when the stream gave one.
void TStallSourceTracker::MarkLower(std::size_t depth, int64_t cycle, TCell cell) {
  TOpenRow& row = open_[depth];
  // If the row begins at cycle 10 and its first lower mark is at 13, cycles 10 to 12 are filled in
  // as waited; a next mark at 15 fills only 14. Mark still drops those that lie before the row's
  // current cycle.
  const int64_t tryStart = row.LastLower < 0 ? row.FirstCycle : row.LastLower + 1;
  for (int64_t c = tryStart; c < cycle; ++c) Mark(row, c, {TCellKind::Waited, row.WaitSource}, true);
  // Set after the gap is filled, so that the gap keeps the source of the waited cycle before it
  // and not that of this one.
  if (cell.Kind == TCellKind::Waited) row.WaitSource = source_;
  Mark(row, cycle, {cell.Kind, source_}, true);
  row.LastLower = cycle;
}

}  // namespace zarvik
