// The window's listener on the report stream: it keeps the recent line
// executions for the timeline, in the order they started, and the per-line
// profile, and tells the window when a step begins and when a program was
// reset, so that the views can mark what a step changed.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "ui/execution_history.h"
#include "ui/session.h"

namespace zarvik {

class TTimingRecorder : public TReportListener {
 public:
  explicit TTimingRecorder(std::size_t capacity = 20000);

  void OnStepBegin(const TMachine& machine) override;
  void OnReport(const TMachine& machine, int32_t unit, int32_t code) override;
  void OnStepEnd(const TMachine& machine) override;
  void OnProgramReset() override;
  void Clear();

  // Rows in the order they started (by serial), so a delay slot follows its
  // branch.
  const TExecutionHistory& History() const { return history_; }
  const TProfile& Profile() const { return profile_; }
  // One past the last cycle any kept row reached.
  int64_t CycleEnd() const { return cycleEnd_; }
  // Serial of the first row of the last step that began.
  uint64_t StepSerial() const { return stepSerial_; }
  // Changes with every added row and every clear.
  uint64_t Revision() const { return revision_; }

  std::function<void()> StepBegun;
  std::function<void()> ProgramReset;

 private:
  void Take(TExecutionRow& row);
  void Keep(TExecutionRow& row);
  void KeepWaiting();
  void Flush();

  TExecutionHistory history_;
  TProfile profile_;
  TExecutionTracker tracker_;
  // A branch row reaches us after its delay-slot rows: those wait here until
  // the rows before them have come. The first waitingCount_ rows wait; the
  // others keep their storage for the next ones, so waiting allocates nothing.
  std::vector<TExecutionRow> waiting_;
  std::size_t waitingCount_ = 0;
  uint64_t nextSerial_ = 0;
  uint64_t stepSerial_ = 0;
  int64_t cycleEnd_ = 0;
  uint64_t revision_ = 0;
};

}  // namespace zarvik
