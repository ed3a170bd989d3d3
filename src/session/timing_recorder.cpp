#include "session/timing_recorder.h"

#include <algorithm>

#include "core/status.h"

namespace zarvik {

namespace {
// Reports waiting in the log beyond this are worked off at the end of a
// step: the log's newest records are still in the cache then.
constexpr uint64_t kMostPending = 16384;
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

// Only the steps' beginnings and the ends of the program come here: the
// tries and completions are in the log.
void TTimingRecorder::OnEvent(const TEvent& event) {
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
using TRecord = TLogStore::TRecord;

TEvent TryReport(const TRecord& executing, const TRecord& result) {
  const TCause cause = result.Unit != 0 ? TCause::IssueCounter : CauseOfStatus(result.Code);
  return TryEventOfStatus(result.Number, static_cast<uint16_t>(executing.Number),
                          TLogStore::UnitOf(executing), result.Code, cause);
}

TEvent CompletionReport(const TRecord& completed) {
  return CompletionEvent(0, static_cast<uint16_t>(completed.Number), 0);
}

// The commonest row, from its upper try on: the lower try completes in the
// same cycle as the upper one, and the line's completion follows.
bool OneCycleRow(const TRecord* r) {
  using TKind = TLogStore::TKind;
  // Unit values without the step flag: only the first may begin a step.
  return TLogStore::UnitOf(r[0]) == kReportUpper && r[1].Code == kStatusCompleted &&
         r[2].Kind == TKind::Executing && r[2].Unit == kReportLower && r[2].Number == r[0].Number &&
         r[3].Kind == TKind::Result && r[3].Code == kStatusCompleted && r[3].Number == r[1].Number &&
         r[4].Kind == TKind::Completed && !TLogStore::BeginsStep(r[4]);
}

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

inline void TTimingRecorder::TDerived::TakeOneCycleRow(bool profile, const TRecord* row) {
  if (profile && ProfileTracker.OpensRow()) [[likely]] {
    ProfileTracker.TakeOneCycleRow(row[0].Number, row[1].Number);
    if (!HistoryFollowed) [[likely]]
      return;
    profile = false;
  }
  TakeReport(profile, TryReport(row[0], row[1]));
  TakeReport(profile, TryReport(row[2], row[3]));
  TakeReport(profile, CompletionReport(row[4]));
}

void TTimingRecorder::Walk(TCursor& cursor, const TCursor& end, bool profile) const {
  // Records the log dropped before they were read are lost to the walk (a
  // log whose BeforeDrop does not catch the recorder up).
  if (cursor.Position < log_.Begin()) cursor.Position = log_.Begin();
  while (true) {
    while (cursor.Mark != end.Mark && marks_.At(cursor.Mark).Position <= cursor.Position) {
      TakeMark(cursor.Mark, profile);
      ++cursor.Mark;
    }
    const uint64_t stop = cursor.Mark != end.Mark ? marks_.At(cursor.Mark).Position : end.Position;
    if (cursor.Position >= stop) return;
    if (!WalkLog(cursor.Position, stop, cursor.Mark, profile)) return;
  }
}

bool TTimingRecorder::WalkLog(uint64_t& position, uint64_t stop, uint64_t mark, bool profile) const {
  using TKind = TLogStore::TKind;
  TDerived& d = derived_;
  while (position < stop) {
    const std::span<const TRecord> records = log_.Records(position, stop);
    const TRecord* r = records.data();
    const TRecord* const end = r + records.size();
    while (r != end) {
      if (TLogStore::BeginsStep(*r) && r->Kind != TKind::Result) {
        d.TakeStepBegin(profile, {position + static_cast<uint64_t>(r - records.data()), mark});
      }
      if (r->Kind == TKind::Completed) {
        d.TakeReport(profile, CompletionReport(*r));
      } else if (r->Kind == TKind::Executing) {
        // A try is its Executing line and its Result line, logged together.
        if (end - r >= 5 && OneCycleRow(r)) {
          d.TakeOneCycleRow(profile, r);
          r += 5;
          continue;
        }
        if (end - r < 2) break;
        d.TakeReport(profile, TryReport(r[0], r[1]));
        ++r;
      }
      ++r;  // past a completion, a try's result or a line of text
    }
    position += static_cast<uint64_t>(r - records.data());
    if (r != end) {
      // A try across two blocks, or one whose result is not logged yet (the
      // log may be read between the two): it is taken when both are there.
      if (position + 1 >= stop) return false;
      d.TakeReport(profile, TryReport(log_.Record(position), log_.Record(position + 1)));
      position += 2;
    }
  }
  return true;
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
