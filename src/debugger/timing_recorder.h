// The window's listener on the report stream: it keeps the recent line
// executions for the timeline, in the order they started, and the per-line
// profile, and tells the window when a step begins and when a program was
// reset, so that the views can mark what a step changed.
//
// The tries and completions are read, as the events the session reported,
// from the session's log store, which keeps them and flags the first event
// of each step: the recorder listens after the log's writer, and of a try
// it only notes that the store grew, working off what waits before the
// store could drop it. It itself keeps only the ends of the program, which
// leave no line in the log. Rows
// and the profile are worked out from the events when they are asked for
// (the window asks once a frame). The timeline's rows are built only while
// the timeline is looked at; when it is looked at again they are rebuilt
// from the log, from a step far enough back for a full history.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/journal_ring.h"
#include "debugger/event_listener.h"
#include "debugger/execution_history.h"
#include "present/debug_log.h"

namespace zarvik {

class TTimingRecorder : public TEventListener {
 public:
  // `log` is the log of the session the recorder listens to.
  explicit TTimingRecorder(const TLogStore& log, std::size_t capacity = 20000);

  // Takes the steps' beginnings and the ends of the program; of the other
  // events, that the log holds them.
  void OnEvent(const TEvent& event) override;
  void OnStepEnd() override;
  void OnProgramReset() override;
  void Clear();
  // The log let its lines go ("Clear log"): the history is read again from
  // what the log holds; the profile keeps its totals.
  void LogCleared();

  // Works the reports logged so far into the profile (and into the history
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
    // The last step has logged nothing yet: it has no rows.
    if (derived_.LastStepAt < stepBegunAt_) return derived_.ProfileTracker.NextSerial();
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
  // An end of the program, the report as the engine gave it, at the log
  // position it comes before. An end line executes nothing: its end may be
  // all its step reports, and then it begins the step.
  struct TMark {
    uint64_t Position;
    int32_t Cycle;
    uint16_t Line;
    uint8_t Unit;
    bool BeginsStep;
  };
  static_assert(sizeof(TMark) == 16);
  // Where a walk of the stream is: in the log and among the marks.
  struct TCursor {
    uint64_t Position = 0;
    uint64_t Mark = 0;
  };
  struct TStepStart {
    TCursor At;       // the step's first record, or its end mark
    uint64_t Serial;  // of the step's first row
  };

  // What the stream gives, worked out when asked for.
  struct TDerived {
    explicit TDerived(std::size_t capacity);
    void TakeHistoryRow(TExecutionRow& row);
    void Keep(TExecutionRow& row);
    void KeepWaiting();
    void Flush();
    // What a walk of the stream hands on: to the profile (while catching
    // up) and to the history (while followed).
    void TakeStepBegin(bool profile, const TCursor& at);
    void TakeReport(bool profile, const TEvent& report);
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
    TCursor Processed;        // the stream worked up to
    uint64_t LastStepAt = 0;  // log position of the last step begun in it
    // Steps from which the history can be rebuilt, one every few rows. The
    // marks reach back to the first of these, which is the latest one far
    // enough back for a full history.
    TJournalRing<TStepStart> StepStarts;
  };

  bool AtEnd(const TCursor& cursor) const {
    return cursor.Position == log_.End() && cursor.Mark == marks_.Back();
  }
  // Hands on the stream from `cursor` to `end`, each mark before the log
  // line at its position.
  void Walk(TCursor& cursor, const TCursor& end, bool profile) const;
  // The log's events from `position` to `stop`, where no mark comes
  // between; `mark` is the next mark.
  void WalkLog(uint64_t& position, uint64_t stop, uint64_t mark, bool profile) const;
  void TakeMark(uint64_t index, bool profile) const;
  void Rebuild() const;

  const TLogStore& log_;
  std::size_t capacity_;
  // Trimmed by CatchUp, which any reader may call.
  mutable TJournalRing<TMark> marks_;
  bool inStep_ = false;
  uint64_t stepBegunAt_ = 0;  // log position of the last step's beginning
  mutable TDerived derived_;
};

}  // namespace zarvik
