#include "ui/qt/timing_recorder.h"

#include <algorithm>

namespace zarvik {

TTimingRecorder::TTimingRecorder(std::size_t capacity)
    : history_(capacity), tracker_([this](const TExecutionRow& row) { Take(row); }) {}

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
  waiting_.clear();
  cycleEnd_ = 0;
  stepSerial_ = nextSerial_;
  ++revision_;
}

void TTimingRecorder::Take(const TExecutionRow& row) {
  profile_.Add(row);
  if (row.Serial != nextSerial_) {
    waiting_.push_back(row);
    return;
  }
  Keep(row);
  // The rows that started after this one may follow now.
  while (!waiting_.empty()) {
    auto next = std::find_if(waiting_.begin(), waiting_.end(),
                             [this](const TExecutionRow& r) { return r.Serial == nextSerial_; });
    if (next == waiting_.end()) break;
    Keep(*next);
    waiting_.erase(next);
  }
}

void TTimingRecorder::Keep(const TExecutionRow& row) {
  history_.Add(row);
  nextSerial_ = row.Serial + 1;
  cycleEnd_ = std::max(cycleEnd_, row.FirstCycle + std::max<int64_t>(row.CycleSpan(), 1));
  ++revision_;
}

// At the end of a step every row has come; whatever still waits (a row whose
// predecessor was never closed) goes in, in serial order.
void TTimingRecorder::Flush() {
  if (waiting_.empty()) return;
  std::sort(waiting_.begin(), waiting_.end(),
            [](const TExecutionRow& a, const TExecutionRow& b) { return a.Serial < b.Serial; });
  for (const TExecutionRow& row : waiting_) Keep(row);
  waiting_.clear();
}

}  // namespace zarvik
