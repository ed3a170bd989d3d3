// The window's listener on the report stream: it keeps the recent line
// executions for the timeline, in the order they started, and the per-line
// profile, and tells the window when a step begins and when a program was
// reset, so that the views can mark what a step changed.
//
// A report costs one copy into a queue: rows and the profile are worked out
// from the queue when they are asked for (the window asks once a frame).
// The timeline's rows are built only while the timeline is looked at; when
// it is looked at again they are rebuilt from the reports kept, which reach
// back far enough for a full history.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/journal_ring.h"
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

  // Works the reports taken so far into the profile (and into the history
  // while it is followed). Every accessor below does it first.
  void CatchUp() const;

  // Rows in the order they started (by serial), so a delay slot follows its
  // branch.
  const TExecutionHistory& History() const;
  const TProfile& Profile() const {
    CatchUp();
    return derived_.Profile;
  }
  // One past the last cycle any row reached.
  int64_t CycleEnd() const {
    CatchUp();
    return derived_.ProfileTracker.CycleEnd();
  }
  // Serial of the first row of the last step that began.
  uint64_t StepSerial() const {
    CatchUp();
    return derived_.StepSerial;
  }
  // Changes whenever rows are added and at every clear.
  uint64_t Revision() const {
    CatchUp();
    return derived_.Revision;
  }

  std::function<void()> StepBegun;
  std::function<void()> ProgramReset;

 private:
  // A report as queued, in eight bytes: the line in the low twelve bits of
  // Where (lines stay below kMaxLines), the unit in the next three, the
  // issue-gate bit on top. A unit beyond the reports' marks a step's
  // beginning, which also ends the step before it.
  struct TQueued {
    int32_t Cycle;
    uint16_t Where;
    int16_t Code;
  };
  static_assert(sizeof(TQueued) == 8);
  static_assert(kMaxLines <= 0x1000);
  static constexpr uint8_t kStepBeginMark = 7;
  static constexpr uint64_t kMostPending = 16384;
  static TQueued Pack(const TReportEvent& report) {
    return {report.Cycle,
            static_cast<uint16_t>((report.Line & 0x0FFFu) | (report.Unit << 12) |
                                  (report.IssueHeld ? 0x8000u : 0u)),
            static_cast<int16_t>(report.Code)};
  }
  static TReportEvent Unpack(const TQueued& queued) {
    TReportEvent report;
    report.Cycle = queued.Cycle;
    report.Line = static_cast<uint16_t>(queued.Where & 0x0FFFu);
    report.Unit = static_cast<uint8_t>((queued.Where >> 12) & 0x7u);
    report.IssueHeld = (queued.Where & 0x8000u) != 0;
    report.Code = queued.Code;
    return report;
  }
  struct TStepStart {
    uint64_t Position;  // in the queue
    uint64_t Serial;    // of the step's first row
  };

  // What the queued reports give, worked out when asked for.
  struct TDerived {
    explicit TDerived(std::size_t capacity);
    void TakeHistoryRow(TExecutionRow& row);
    void Keep(TExecutionRow& row);
    void KeepWaiting();
    void Flush();
    void FeedProfile(const TReportEvent& report);
    void FeedHistory(const TReportEvent& report);
    void EndHistoryStep();

    TProfile Profile;
    TProfileTracker ProfileTracker;
    TExecutionHistory History;
    TExecutionTracker HistoryTracker;
    bool HistoryFollowed = false;
    bool HistoryAsked = false;
    // A branch row reaches the history after its delay-slot rows: those
    // wait here until the rows before them have come. The first
    // WaitingCount rows wait; the others keep their storage for the next
    // ones, so waiting allocates nothing.
    std::vector<TExecutionRow> Waiting;
    std::size_t WaitingCount = 0;
    uint64_t NextSerial = 0;  // of the next row the history keeps
    uint64_t StepSerial = 0;
    uint64_t Revision = 0;
    uint64_t Processed = 0;  // queue position worked up to
    // The queue reaches back to the first of these, which is the latest
    // step from which a full history can be rebuilt.
    TJournalRing<TStepStart> StepStarts;
  };

  void Rebuild() const;

  std::size_t capacity_;
  // Worked off and trimmed by CatchUp, which any reader may call.
  mutable TJournalRing<TQueued> queue_;
  bool inStep_ = false;
  mutable TDerived derived_;
};

}  // namespace zarvik
