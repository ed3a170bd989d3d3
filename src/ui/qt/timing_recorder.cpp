#include "ui/qt/timing_recorder.h"

#include <algorithm>

namespace zarvik {

TTimingRecorder::TTimingRecorder(std::size_t capacity)
    : history_(capacity), tracker_([this](TExecutionRow& row) { Take(row); }) {}

void TTimingRecorder::OnStepBegin(const TMachine& machine) {
  Flush();
  stepSerial_ = nextSerial_;
  tracker_.OnStepBegin(machine);
  if (StepBegun) StepBegun();
}

void TTimingRecorder::OnReport(const TMachine& machine, int32_t unit, int32_t code) {
  tracker_.OnReport(machine, unit, code);
}

void TTimingRecorder::OnStepEnd(const TMachine& machine) {
  tracker_.OnStepEnd(machine);
  Flush();
}

void TTimingRecorder::OnProgramReset() {
  Clear();
  if (ProgramReset) ProgramReset();
}

void TTimingRecorder::Clear() {
  history_.Clear();
  profile_.Clear();
  waitingCount_ = 0;
  cycleEnd_ = 0;
  stepSerial_ = nextSerial_;
  ++revision_;
}

void TTimingRecorder::Take(TExecutionRow& row) {
  profile_.Add(row);
  if (row.Serial != nextSerial_) {
    if (waitingCount_ == waiting_.size()) waiting_.emplace_back();
    std::swap(waiting_[waitingCount_++], row);
    return;
  }
  Keep(row);
  KeepWaiting();
}

// The waiting rows that follow now, in serial order.
void TTimingRecorder::KeepWaiting() {
  for (std::size_t i = 0; i < waitingCount_;) {
    if (waiting_[i].Serial != nextSerial_) {
      ++i;
      continue;
    }
    Keep(waiting_[i]);
    std::swap(waiting_[i], waiting_[--waitingCount_]);
    i = 0;
  }
}

void TTimingRecorder::Keep(TExecutionRow& row) {
  nextSerial_ = row.Serial + 1;
  cycleEnd_ = std::max(cycleEnd_, row.FirstCycle + std::max<int64_t>(row.CycleSpan(), 1));
  history_.Take(row);
  ++revision_;
}

// At the end of a step every row has come; whatever still waits (a row whose
// predecessor was never closed) goes in, in serial order.
void TTimingRecorder::Flush() {
  if (waitingCount_ == 0) return;
  const auto end = waiting_.begin() + static_cast<std::ptrdiff_t>(waitingCount_);
  std::sort(waiting_.begin(), end,
            [](const TExecutionRow& a, const TExecutionRow& b) { return a.Serial < b.Serial; });
  for (auto row = waiting_.begin(); row != end; ++row) Keep(*row);
  waitingCount_ = 0;
}

}  // namespace zarvik
