#include "debugger/reverse_execution.h"

#include <algorithm>
#include <memory>
#include <string>

#include "core/problem.h"
#include "core/run_error.h"
#include "debugger/reverse_search.h"
#include "debugger/session_observer.h"
#include "engine/engine.h"

namespace zarvik {

namespace {

// Holds the session for the length of a reverse command.
class THold {
 public:
  explicit THold(TReverseHost& host) : host_(host) { host_.HoldCommands(true); }
  ~THold() { host_.HoldCommands(false); }
  THold(const THold&) = delete;
  THold& operator=(const THold&) = delete;

 private:
  TReverseHost& host_;
};

void ReportToListener(void* context, const TEvent& event) {
  static_cast<TEventListener*>(context)->OnEvent(event);
}

}  // namespace

TReverseExecution::TReverseExecution(TMachine& machine, TEngineContext& engine, TStopRules& rules,
                                     TCodeView& code, TLogSink& log, TReverseHost& host)
    : machine_(machine), engine_(engine), rules_(rules), code_(code), log_(log), host_(host) {}

bool TReverseExecution::StepBack() {
  if (host_.RefusalCause(true) != nullptr) return false;
  THold hold(host_);
  {
    // The recent history runs steps again from its nearest copy.
    TRunHistory::TClockScope clock(runHistory_, engine_, machine_, true);
    if (history_.Restore(machine_, engine_)) {
      if (RunHistoryOn() && runHistory_.Position() > 0) runHistory_.ForgetAfter(runHistory_.Position() - 1);
    } else if (!UndoStepLeftOut()) {
      return StepBackFar();
    }
  }
  // Every line the step executed (a delay slot is a second one) shows its
  // cycle count as it was before.
  for (const uint16_t line : history_.RestoredLines()) {
    code_.SetNumberCell(TCodeView::kColumnCycles, code_.RowOfLine(machine_, line),
                        machine_.Lines[line].LineCycles);
  }
  ShowSteppedBack();
  return true;
}

void TReverseExecution::EndStep() {
  history_.End(engine_);
  // The oldest step left out went with the record this step pushed out.
  if (stepsLeftOut_ != 0 && history_.Size() + stepsLeftOut_ > history_.Capacity()) --stepsLeftOut_;
}

void TReverseExecution::LeaveStepHistory() {
  stepsLeftOut_ = std::min(history_.Capacity(), stepsLeftOut_ + history_.Size());
  history_.Clear();
}

void TReverseExecution::NoteStepsLeftOut(uint64_t count) {
  stepsLeftOut_ = static_cast<std::size_t>(std::min<uint64_t>(history_.Capacity(), stepsLeftOut_ + count));
}

// The newest step was left out of the step history: the machine before it
// is rebuilt from the whole run's history, and the step run again with the
// step history and undone, which gives back what the step history would
// have (the machine and the lines whose cycle counts it restores). Called
// inside the run history's replaying clock.
// Steps the current line once more under the step history, telling nobody
// (an error ends the step as it did the first time); gives the context it
// stepped with.
TEngineContext TReverseExecution::KeepOneSilentStep() {
  TEngineContext silent = engine_;
  silent.Report = nullptr;
  history_.Begin(machine_, silent);
  try {
    StepLine(machine_, silent);
  } catch (const TRunError&) {
  }
  history_.End(silent);
  return silent;
}

bool TReverseExecution::UndoStepLeftOut() {
  if (stepsLeftOut_ == 0 || !RunHistoryOn()) return false;
  const uint64_t position = runHistory_.Position();
  if (position <= runHistory_.Oldest() || !runHistory_.Rebuild(machine_, engine_, position - 1)) return false;
  --stepsLeftOut_;
  TEngineContext silent = KeepOneSilentStep();
  return history_.Restore(machine_, silent);
}

// Back over a step the recent history no longer holds: rebuilt from the
// whole run's nearest copy.
bool TReverseExecution::StepBackFar() {
  if (!RunHistoryOn() || runHistory_.Position() <= runHistory_.Oldest()) return false;
  RebuildAt(runHistory_.Position() - 1);
  return true;
}

// Any earlier step made the present: the recent history no longer leads to
// it, and every line's cycle count may have changed.
void TReverseExecution::RebuildAt(uint64_t position) {
  history_.Clear();
  stepsLeftOut_ = 0;
  runHistory_.Rebuild(machine_, engine_, position);
  for (int line = 0; line < machine_.LineCount; ++line) {
    code_.SetNumberCell(TCodeView::kColumnCycles, code_.RowOfLine(machine_, line),
                        machine_.Lines[line].LineCycles);
  }
  // A run from here leaves the breakpoint it was taken back to.
  ShowSteppedBack();
}

void TReverseExecution::ShowSteppedBack() {
  Recount();
  log_.AppendLog("Stepped back to line " + std::to_string(machine_.CurrentLine));
  host_.StoppedHere();
}

void TReverseExecution::ReplayTo(uint64_t from, uint64_t to, TEventListener& listener) {
  auto scratch = std::make_unique<TMachine>(machine_);
  TEngineContext replay = engine_;
  replay.Journal = nullptr;
  replay.Report = listener.TakesTries() ? &ReportToListener : nullptr;
  replay.ReportBatch = nullptr;
  replay.ReportContext = &listener;
  TRunHistory::TClockScope clock(runHistory_, replay, *scratch, true);
  for (uint64_t position = from; position < to; ++position) {
    // Each copy met on the way brings the user's edits made there.
    runHistory_.ApplyCopyAt(*scratch, position);
    TEvent begin;
    begin.Kind = TEventKind::StepBegin;
    begin.Cycle = scratch->CycleCount;
    begin.Line = scratch->CurrentLine;
    listener.OnEvent(begin);
    try {
      StepLine(*scratch, replay);
    } catch (const TRunError&) {
    }
    listener.OnStepEnd();
  }
}

// Given before the run first goes back (the window gives it at its start):
// until then the front end's counts are the present's.
void TReverseExecution::CountHeldUpWith(std::function<TRunCounts()> counted) {
  counted_ = std::move(counted);
  if (counted_) Rebase(counted_());
}

std::optional<TRunCounts> TReverseExecution::HeldUp() const {
  if (!counted_ || !countsKnown_) return std::nullopt;
  const TRunCounts now = counted_();
  // A front end whose counts went back (cleared under us) adds nothing.
  if (now.Held < countedAtBase_.Held || now.Total < countedAtBase_.Total) return presentBase_;
  return TRunCounts{presentBase_.Held + (now.Held - countedAtBase_.Held),
                    presentBase_.Total + (now.Total - countedAtBase_.Total)};
}

void TReverseExecution::Rebase(const TRunCounts& present) {
  presentBase_ = present;
  countedAtBase_ = counted_();
  countsKnown_ = true;
}

void TReverseExecution::CountFromStart() {
  if (counted_) Rebase({});
}

void TReverseExecution::NoteCountsAtCopy() {
  if (!counted_) return;
  runHistory_.SetNewestCounts(lastStepFailed_ ? std::nullopt : HeldUp());
}

// After going back: the nearest copy's counts and the steps from it to the
// present counted again.
void TReverseExecution::Recount() {
  if (!counted_) return;
  countsKnown_ = false;
  const uint64_t present = runHistory_.Position();
  uint64_t from = 0;
  TRunCounts atCopy;
  if (!RunHistoryOn() || !runHistory_.CountedCopyAtOrBefore(present, from, atCopy)) return;
  TProfileListener replayed;
  ReplayTo(from, present, replayed);
  Rebase(atCopy + HeldUpCounts(replayed.Profile()));
}

TReverseResult TReverseExecution::ReverseContinue(const TReverseControl& control) {
  TReverseResult result;
  if (host_.RefusalCause(true) != nullptr || !RunHistoryOn()) return RefusedSearch();
  THold hold(host_);
  host_.NoteWatchHit(-1);
  if (runHistory_.Position() <= runHistory_.Oldest()) return EndSearch(TReverseOutcome::Start, 0);
  std::atomic<bool>& stop = host_.StopRequest();
  stop.store(false, std::memory_order_relaxed);
  TReverseProbe probe(rules_, true, control, stop, runHistory_.Position() - runHistory_.Oldest());
  uint64_t found = 0;
  const bool hit = runHistory_.FindLatestStop(machine_, engine_, probe, found);
  if (probe.Cancelled()) return CancelSearch(probe.Searched());
  if (!hit) {
    RebuildAt(runHistory_.Oldest());
    return EndSearch(TReverseOutcome::Start, probe.Searched());
  }
  RebuildAt(found);
  const int watch = probe.LastWasWatch() ? probe.Watch() : -1;
  host_.NoteWatchHit(watch);
  result = EndSearch(probe.LastWasWatch() ? TReverseOutcome::Watchpoint : TReverseOutcome::Breakpoint,
                     probe.Searched());
  result.Watch = watch;
  result.Problem = probe.HitProblem();
  return result;
}

TReverseResult TReverseExecution::GoBackToWriter(const TWatchTarget& target, const TReverseControl& control) {
  if (host_.RefusalCause(true) != nullptr || !RunHistoryOn()) return RefusedSearch();
  THold hold(host_);
  TStopRules only;
  std::string error;
  only.AddWatch({target.Text(), ""}, error);
  std::atomic<bool>& stop = host_.StopRequest();
  stop.store(false, std::memory_order_relaxed);
  TReverseProbe probe(only, false, control, stop, runHistory_.Position() - runHistory_.Oldest());
  uint64_t found = 0;
  // The step that led to the present may be the writer (a watchpoint just
  // stopped the run there): then the present is the answer.
  if (runHistory_.Position() > runHistory_.Oldest() &&
      runHistory_.FindLatestStop(machine_, engine_, probe, found, true)) {
    if (found == runHistory_.Position()) {
      RestorePresent();
      host_.StoppedHere();
    } else {
      RebuildAt(found);
    }
    TReverseResult result = EndSearch(TReverseOutcome::Watchpoint, probe.Searched());
    result.Watch = 0;
    return result;
  }
  if (probe.Cancelled()) return CancelSearch(probe.Searched());
  RestorePresent();
  return EndSearch(TReverseOutcome::NotFound, probe.Searched());
}

// Back to the present, as it was before the search; the recent history
// still leads to it.
void TReverseExecution::RestorePresent() {
  runHistory_.Rebuild(machine_, engine_, runHistory_.Position());
  host_.PresentRestored();
}

TReverseResult TReverseExecution::EndSearch(TReverseOutcome outcome, uint64_t searched) {
  host_.StopRequest().store(false, std::memory_order_relaxed);
  TReverseResult result;
  result.Outcome = outcome;
  result.StepsSearched = searched;
  result.CycleTotal = host_.CyclesSinceLoad();
  return result;
}

// A cancelled search leaves the machine where it was before it began.
TReverseResult TReverseExecution::CancelSearch(uint64_t searched) {
  RestorePresent();
  return EndSearch(TReverseOutcome::Cancelled, searched);
}

TReverseResult TReverseExecution::RefusedSearch() const {
  TReverseResult result;
  result.Outcome = TReverseOutcome::Refused;
  result.Problem.Kind = TProblemKind::Refused;
  const char* cause = host_.RefusalCause(true);
  result.Problem.Cause = cause != nullptr ? cause : "the run is not kept for going back";
  result.CycleTotal = host_.CyclesSinceLoad();
  return result;
}

// Out of line, so that a step without the history pays nothing for it.
[[gnu::noinline]] void TReverseExecution::StepKept() {
  if (runHistory_.BeforeStep(machine_)) NoteCountsAtCopy();
  lastStepFailed_ = false;
  try {
    TRunHistory::TClockScope clock(runHistory_, engine_, machine_, false);
    StepLine(machine_, engine_);
  } catch (const TRunError&) {
    runHistory_.Advance(1);
    lastStepFailed_ = true;
    throw;
  }
  runHistory_.Advance(1);
}

void TReverseExecution::RunKept(uint64_t bound, uint64_t& steps) {
  if (!RunHistoryOn()) {
    RunSteps(machine_, engine_, bound, steps);
    return;
  }
  if (runHistory_.BeforeStep(machine_)) NoteCountsAtCopy();
  lastStepFailed_ = false;
  const uint64_t from = steps;
  TRunHistory::TClockScope clock(runHistory_, engine_, machine_, false);
  try {
    RunSteps(machine_, engine_, std::min(bound, steps + runHistory_.StepsUntilCopy()), steps);
  } catch (const TRunError&) {
    runHistory_.Advance(steps - from);
    lastStepFailed_ = true;
    throw;
  }
  runHistory_.Advance(steps - from);
}

bool TReverseExecution::AroundUndoneStep(const std::function<void()>& show) {
  // The failed step is run again: a reseed in it draws the same seed.
  TRunHistory::TClockScope clock(runHistory_, engine_, machine_, true);
  if (!history_.Restore(machine_, engine_)) return false;
  show();
  KeepOneSilentStep();
  return true;
}

bool TReverseExecution::AroundUndoneBatchStep(const std::function<void()>& show) {
  if (!RunHistoryOn() || runHistory_.Position() <= runHistory_.Oldest()) return false;
  if (!runHistory_.Rebuild(machine_, engine_, runHistory_.Position() - 1)) return false;
  show();
  TEngineContext silent = engine_;
  silent.Report = nullptr;
  runHistory_.BeforeStep(machine_);
  TRunHistory::TClockScope clock(runHistory_, silent, machine_, true);
  try {
    StepLine(machine_, silent);
  } catch (const TRunError&) {
  }
  runHistory_.Advance(1);
  return true;
}

void TReverseExecution::Clear() {
  history_.Clear();
  stepsLeftOut_ = 0;
  runHistory_.Clear();
  lastStepFailed_ = false;
}

TRunCounts HeldUpCounts(const TProfile& profile) {
  TRunCounts counts;
  for (int line = 0; line < kMaxLines; ++line) counts.Held += profile.Line(line).StallCycles();
  counts.Total = profile.TotalCycles();
  return counts;
}

}  // namespace zarvik
