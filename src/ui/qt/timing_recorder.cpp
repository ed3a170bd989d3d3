#include "ui/qt/timing_recorder.h"

#include <algorithm>

namespace zarvik {

TTimingRecorder::TDerived::TDerived(std::size_t capacity)
    : ProfileTracker(Profile),
      History(capacity),
      HistoryTracker([this](TExecutionRow& row) { TakeHistoryRow(row); }) {}

TTimingRecorder::TTimingRecorder(std::size_t capacity) : capacity_(capacity), derived_(capacity) {}

void TTimingRecorder::OnStepBegin(const TMachine&) {
  inStep_ = true;
  queue_.Push({0, static_cast<uint16_t>(kStepBeginMark << 12), 0});
  if (StepBegun) StepBegun();
}

void TTimingRecorder::OnReport(const TMachine& machine, int32_t unit, int32_t code) {
  queue_.Push(Pack(ReportEvent(machine, unit, code)));
}

void TTimingRecorder::OnStepEnd(const TMachine&) {
  inStep_ = false;
  // A long run between frames is worked off in parts, so that the queue
  // stays small and its storage is reused while still in the cache.
  if (queue_.Back() - derived_.Processed >= kMostPending) CatchUp();
}

void TTimingRecorder::OnProgramReset() {
  Clear();
  if (ProgramReset) ProgramReset();
}

// Serials go on across a clear, so that the timeline tells new rows apart.
void TTimingRecorder::Clear() {
  CatchUp();
  TDerived& d = derived_;
  queue_.DropFront(queue_.Back());
  d.StepStarts.Clear();
  d.History.Clear();
  d.Profile.Clear();
  d.WaitingCount = 0;
  d.ProfileTracker.Clear();
  const uint64_t serial = d.ProfileTracker.NextSerial();
  d.HistoryTracker.Restart(serial);
  d.NextSerial = serial;
  d.StepSerial = serial;
  ++d.Revision;
}

// A step's mark ends the step before it: ending a step twice does nothing
// the second time.
void TTimingRecorder::TDerived::FeedProfile(const TReportEvent& report) {
  if (report.Unit == kStepBeginMark) {
    ProfileTracker.EndStep();
    ProfileTracker.BeginStep();
    return;
  }
  ProfileTracker.Take(report);
}

void TTimingRecorder::TDerived::FeedHistory(const TReportEvent& report) {
  if (report.Unit == kStepBeginMark) {
    EndHistoryStep();
    HistoryTracker.BeginStep();
    return;
  }
  HistoryTracker.Take(report);
}

void TTimingRecorder::TDerived::EndHistoryStep() {
  HistoryTracker.EndStep();
  Flush();
}

void TTimingRecorder::CatchUp() const {
  TDerived& d = derived_;
  if (d.Processed == queue_.Back()) return;
  // The history is followed only while somebody keeps asking for it.
  if (!d.HistoryAsked) d.HistoryFollowed = false;
  d.HistoryAsked = false;
  for (; d.Processed != queue_.Back(); ++d.Processed) {
    const TReportEvent report = Unpack(queue_.At(d.Processed));
    if (report.Unit == kStepBeginMark) {
      d.StepSerial = d.ProfileTracker.NextSerial();
      d.StepStarts.Push({d.Processed, d.StepSerial});
    }
    d.FeedProfile(report);
    if (d.HistoryFollowed) d.FeedHistory(report);
  }
  if (!inStep_) {
    d.ProfileTracker.EndStep();
    if (d.HistoryFollowed) d.EndHistoryStep();
  }
  // Keep the reports of the newest steps that give a full history.
  const uint64_t next = d.ProfileTracker.NextSerial();
  while (d.StepStarts.Back() - d.StepStarts.Front() >= 2 &&
         d.StepStarts.At(d.StepStarts.Front() + 1).Serial + capacity_ <= next) {
    d.StepStarts.DropFront(d.StepStarts.Front() + 1);
  }
  if (d.StepStarts.Back() != d.StepStarts.Front()) {
    queue_.DropFront(d.StepStarts.At(d.StepStarts.Front()).Position);
  }
  ++d.Revision;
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
  const TStepStart& start = d.StepStarts.At(d.StepStarts.Front());
  d.NextSerial = start.Serial;
  d.HistoryTracker.Restart(start.Serial);
  for (uint64_t p = start.Position; p != d.Processed; ++p) d.FeedHistory(Unpack(queue_.At(p)));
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
