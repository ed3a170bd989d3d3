#include "debugger/timing_recorder.h"

#include <algorithm>

#include "core/status.h"

namespace zarvik {

namespace {
// Events waiting in the log beyond this are worked off at the end of a
// step, while the log's newest records are still in the cache; and within
// a step at twice as many, which stays well within the block of the log's
// store that goes first when its budget is full (the store holds at least
// two blocks).
constexpr uint64_t kMostPending = 16384;
static_assert(2 * kMostPending < TLogStore::kBlockRecords);
}  // namespace

TTimingRecorder::TDerived::TDerived(std::size_t capacity)
    : ProfileTracker(Profile),
      History(capacity),
      HistoryTracker([this](TExecutionRow& row) { TakeHistoryRow(row); }) {}

TTimingRecorder::TTimingRecorder(const TLogStore& log, std::size_t capacity)
    : log_(log), capacity_(capacity), stepBegunAt_(log.Count()), derived_(capacity) {
  derived_.Processed.Position = log_.End();
  derived_.LastStepAt = log_.End();
}

// The tries and completions are in the log, which took them first: only
// the steps' beginnings and the ends of the program are noted here.
void TTimingRecorder::OnEvent(const TEvent& event) {
  if (event.Kind != TEventKind::StepBegin && event.Kind != TEventKind::EndOfProgram) [[likely]] {
    if (log_.End() - derived_.Processed.Position >= 2 * kMostPending) [[unlikely]]
      CatchUp();
    return;
  }
  if (event.Kind == TEventKind::StepBegin) {
    inStep_ = true;
    stepBegunAt_ = log_.End();
    if (StepBegun) StepBegun();
    return;
  }
  if (event.Kind != TEventKind::EndOfProgram) return;
  const bool beginsStep = inStep_ && log_.End() == stepBegunAt_;
  marks_.Push({log_.End(), event.Cycle, event.Line, event.Unit, beginsStep});
}

void TTimingRecorder::OnStepEnd() {
  inStep_ = false;
  if (log_.End() - derived_.Processed.Position >= kMostPending) CatchUp();
}

void TTimingRecorder::OnProgramReset() {
  Clear();
  if (ProgramReset) ProgramReset();
}

// Serials go on across a clear, so that the timeline tells new rows apart.
void TTimingRecorder::Clear() {
  CatchUp();
  TDerived& d = derived_;
  marks_.DropFront(marks_.Back());
  d.StepStarts.Clear();
  d.History.Clear();
  d.Profile.Clear();
  d.WaitingCount = 0;
  d.ProfileTracker.Clear();
  const uint64_t serial = d.ProfileTracker.NextSerial();
  d.HistoryTracker.Restart(serial);
  d.NextSerial = serial;
  d.StepSerial = serial;
  d.LastStepAt = log_.End();
  ++d.Revision;
}

namespace {
// History rebuilds start at steps at least this many rows apart.
constexpr uint64_t kRowsBetweenStarts = 64;
}  // namespace

// A step's beginning ends the step before it: ending a step twice does
// nothing the second time.
inline void TTimingRecorder::TDerived::TakeStepBegin(bool profile, const TCursor& at) {
  if (profile) {
    StepSerial = ProfileTracker.NextSerial();
    LastStepAt = at.Position;
    if (StepStarts.Back() == StepStarts.Front() ||
        StepStarts.At(StepStarts.Back() - 1).Serial + kRowsBetweenStarts <= StepSerial) {
      StepStarts.Push({at, StepSerial});
    }
    ProfileTracker.EndStep();
    ProfileTracker.BeginStep();
  }
  if (HistoryFollowed) {
    EndHistoryStep();
    HistoryTracker.BeginStep();
  }
}

inline void TTimingRecorder::TDerived::TakeReport(bool profile, const TEvent& report) {
  if (profile) ProfileTracker.Take(report);
  if (HistoryFollowed) HistoryTracker.Take(report);
}

void TTimingRecorder::Walk(TCursor& cursor, const TCursor& end, bool profile) const {
  // Records the log dropped before they were read are lost to the walk (a
  // budget made smaller, a log cleared, before the recorder caught up).
  if (cursor.Position < log_.Begin()) cursor.Position = log_.Begin();
  while (true) {
    while (cursor.Mark != end.Mark && marks_.At(cursor.Mark).Position <= cursor.Position) {
      TakeMark(cursor.Mark, profile);
      ++cursor.Mark;
    }
    const uint64_t stop = cursor.Mark != end.Mark ? marks_.At(cursor.Mark).Position : end.Position;
    if (cursor.Position >= stop) return;
    WalkLog(cursor.Position, stop, cursor.Mark, profile);
  }
}

namespace {
// The commonest row: both halves ready in the same cycle, then the line's
// completion, within one step.
bool OneCycleRow(const TEvent* e) {
  return e[0].Kind == TEventKind::Try && e[0].Unit == kReportUpper && e[0].Status == kStatusCompleted &&
         e[1].Kind == TEventKind::Try && e[1].Unit == kReportLower && e[1].Status == kStatusCompleted &&
         e[1].Line == e[0].Line && e[1].Cycle == e[0].Cycle && !TLogStore::BeginsStep(e[1]) &&
         e[2].Kind == TEventKind::Completion && !TLogStore::BeginsStep(e[2]);
}
}  // namespace

// The store's events are the session's: each goes on as it is, and the
// profile takes a row of one cycle whole.
void TTimingRecorder::WalkLog(uint64_t& position, uint64_t stop, uint64_t mark, bool profile) const {
  TDerived& d = derived_;
  while (position < stop) {
    const std::span<const TEvent> events = log_.Records(position, stop);
    const TEvent* e = events.data();
    const TEvent* const end = e + events.size();
    for (; e != end; ++e, ++position) {
      if (TLogStore::BeginsStep(*e)) d.TakeStepBegin(profile, {position, mark});
      if (e->Kind == TEventKind::Text) continue;
      if (profile && end - e >= 3 && OneCycleRow(e) && d.ProfileTracker.OpensRow()) [[likely]] {
        d.ProfileTracker.TakeOneCycleRow(e[0].Line, e[0].Cycle);
        if (d.HistoryFollowed) {
          for (int i = 0; i < 3; ++i) d.TakeReport(false, e[i]);
        }
        e += 2;
        position += 2;
        continue;
      }
      d.TakeReport(profile, *e);
    }
  }
}

void TTimingRecorder::TakeMark(uint64_t index, bool profile) const {
  const TMark& mark = marks_.At(index);
  if (mark.BeginsStep) derived_.TakeStepBegin(profile, {mark.Position, index});
  TEvent end = EndEvent(mark.Cycle, mark.Line);
  end.Unit = mark.Unit;
  derived_.TakeReport(profile, end);
}

void TTimingRecorder::TDerived::EndHistoryStep() {
  HistoryTracker.EndStep();
  Flush();
}

void TTimingRecorder::CatchUp() const {
  TDerived& d = derived_;
  if (AtEnd(d.Processed)) return;
  // The history is followed only while somebody keeps asking for it.
  if (!d.HistoryAsked) d.HistoryFollowed = false;
  d.HistoryAsked = false;
  Walk(d.Processed, {log_.End(), marks_.Back()}, true);
  if (!inStep_) {
    d.ProfileTracker.EndStep();
    if (d.HistoryFollowed) d.EndHistoryStep();
  }
  // Keep the marks of the newest steps that give a full history.
  const uint64_t next = d.ProfileTracker.NextSerial();
  while (d.StepStarts.Back() - d.StepStarts.Front() >= 2 &&
         d.StepStarts.At(d.StepStarts.Front() + 1).Serial + capacity_ <= next) {
    d.StepStarts.DropFront(d.StepStarts.Front() + 1);
  }
  if (d.StepStarts.Back() != d.StepStarts.Front()) {
    marks_.DropFront(d.StepStarts.At(d.StepStarts.Front()).At.Mark);
  }
  ++d.Revision;
}

void TTimingRecorder::LogCleared() {
  CatchUp();
  derived_.HistoryFollowed = false;
  derived_.History.Clear();
  ++derived_.Revision;
}

const TExecutionHistory& TTimingRecorder::History() const {
  CatchUp();
  derived_.HistoryAsked = true;
  if (!derived_.HistoryFollowed) Rebuild();
  return derived_.History;
}

// The history again from the oldest step kept, which leaves it as if it had
// been followed all along.
void TTimingRecorder::Rebuild() const {
  TDerived& d = derived_;
  d.HistoryFollowed = true;
  d.History.Clear();
  d.WaitingCount = 0;
  ++d.Revision;
  if (d.StepStarts.Back() == d.StepStarts.Front()) {
    d.NextSerial = d.ProfileTracker.NextSerial();
    d.HistoryTracker.Restart(d.NextSerial);
    return;
  }
  // Steps whose records the log has dropped cannot be read again.
  while (d.StepStarts.Back() != d.StepStarts.Front() &&
         d.StepStarts.At(d.StepStarts.Front()).At.Position < log_.Begin()) {
    d.StepStarts.DropFront(d.StepStarts.Front() + 1);
  }
  if (d.StepStarts.Back() == d.StepStarts.Front()) {
    d.NextSerial = d.ProfileTracker.NextSerial();
    d.HistoryTracker.Restart(d.NextSerial);
    return;
  }
  const TStepStart& start = d.StepStarts.At(d.StepStarts.Front());
  d.NextSerial = start.Serial;
  d.HistoryTracker.Restart(start.Serial);
  TCursor at = start.At;
  Walk(at, d.Processed, false);
  if (!inStep_) d.EndHistoryStep();
}

void TTimingRecorder::TDerived::TakeHistoryRow(TExecutionRow& row) {
  if (row.Serial != NextSerial) {
    if (WaitingCount == Waiting.size()) Waiting.emplace_back();
    std::swap(Waiting[WaitingCount++], row);
    return;
  }
  Keep(row);
  KeepWaiting();
}

// The waiting rows that follow now, in serial order.
void TTimingRecorder::TDerived::KeepWaiting() {
  for (std::size_t i = 0; i < WaitingCount;) {
    if (Waiting[i].Serial != NextSerial) {
      ++i;
      continue;
    }
    Keep(Waiting[i]);
    std::swap(Waiting[i], Waiting[--WaitingCount]);
    i = 0;
  }
}

void TTimingRecorder::TDerived::Keep(TExecutionRow& row) {
  NextSerial = row.Serial + 1;
  History.Take(row);
}

// At the end of a step every row has come; whatever still waits (a row whose
// predecessor was never closed) goes in, in serial order.
void TTimingRecorder::TDerived::Flush() {
  if (WaitingCount == 0) return;
  const auto end = Waiting.begin() + static_cast<std::ptrdiff_t>(WaitingCount);
  std::sort(Waiting.begin(), end,
            [](const TExecutionRow& a, const TExecutionRow& b) { return a.Serial < b.Serial; });
  for (auto row = Waiting.begin(); row != end; ++row) Keep(*row);
  WaitingCount = 0;
}

}  // namespace zarvik
