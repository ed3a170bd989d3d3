// Going back in a run: stepping back over the recent steps (TStepHistory)
// and over any step of the whole run (TRunHistory), reverse-continue, going
// back to the step that wrote a register, a lane or a memory word, and the
// user's edits between steps, noted so that going back stays exact. The
// session owns one and hands it to the front ends (TSession::Reverse()); a
// reverse command is a command of the session like a step, refused while
// another one runs.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "core/engine_context.h"
#include "core/machine.h"
#include "debugger/event_listener.h"
#include "debugger/execution_history.h"
#include "debugger/run_control.h"
#include "debugger/stop_rules.h"
#include "engine/run_history.h"
#include "engine/step_history.h"
#include "present/code_view.h"
#include "present/debug_log.h"

namespace zarvik {

// What going back needs of the session that owns it.
class TReverseHost {
 public:
  virtual ~TReverseHost() = default;
  // Why a command cannot start now (nullptr: it can): another command runs,
  // or, when `needsProgram`, no program is loaded.
  virtual const char* RefusalCause(bool needsProgram) const = 0;
  // Held from the start of a reverse command to its end, as a step holds
  // the session: events let through meanwhile start no other command.
  virtual void HoldCommands(bool held) = 0;
  // The session's stop request: a search ends at it as a run does.
  virtual std::atomic<bool>& StopRequest() = 0;
  // The cycles since the program was loaded, in 64 bits.
  virtual uint64_t CyclesSinceLoad() const = 0;
  // The watchpoint a reverse-continue stopped at (-1: none).
  virtual void NoteWatchHit(int watch) = 0;
  // The machine is the present again after a search: the last step's
  // cycles count from here.
  virtual void PresentRestored() = 0;
  // The machine stopped at another step: a run from here leaves the
  // breakpoint here, the last step counts no cycles, the observers are told.
  virtual void StoppedHere() = 0;
};

class TReverseExecution {
 public:
  TReverseExecution(TMachine& machine, TEngineContext& engine, TStopRules& rules, TCodeView& code,
                    TLogSink& log, TReverseHost& host);

  // Restores the machine, the issue counters and the random state to what
  // they were before the last step. False when no step is kept.
  bool StepBack();
  bool CanStepBack() const {
    return history_.Size() != 0 || (RunHistoryOn() && runHistory_.Position() > runHistory_.Oldest());
  }
  // The user changes the machine between steps: before a quadword is
  // written, and after a register is. Going back stays exact.
  void NoteMemoryEdit(int32_t address) {
    history_.NoteMemoryEdit(machine_, address);
    runHistory_.NoteEdit();
  }
  void NoteRegisterEdit() {
    history_.NoteEdit();
    runHistory_.NoteEdit();
  }
  const TStepHistory& History() const { return history_; }

  // Keeps the whole run for stepping back and reverse-continue.
  void SetRunHistory(bool keep) { runHistoryWanted_ = keep; }
  // The memory the whole run's copies may take (TRunHistory::SetBudget).
  void SetRunHistoryBudget(std::size_t bytes) { runHistory_.SetBudget(bytes); }
  bool RunHistoryOn() const { return runHistoryWanted_; }
  const TRunHistory& RunHistory() const { return runHistory_; }
  // Goes back to the latest earlier step where a breakpoint (its condition
  // holding) or a watchpoint fires; to the start of the run when none does.
  // `control` polls the search and may cancel it (Cancelled: the machine is
  // where it was before the search).
  TReverseResult ReverseContinue(const TReverseControl& control = {});
  // Goes back to the step that last wrote `target`; NotFound and Cancelled
  // leave the machine where it was.
  TReverseResult GoBackToWriter(const TWatchTarget& target, const TReverseControl& control = {});
  // "Held up" as of the present. `counted` gives a front end's counts of
  // every step run since the program was loaded, which going back takes
  // nothing off (the window's profile); the counts are kept with the run's
  // copies, and going back counts again only from the nearest copy, however
  // long the run. Null: nothing is counted.
  void CountHeldUpWith(std::function<TRunCounts()> counted);
  // The counts of the steps that led to the present; nullopt when they are
  // not known (nothing counts them, or the present was reached by going
  // back without the whole run).
  std::optional<TRunCounts> HeldUp() const;

 private:
  // The session steps and clears through these.
  friend class TSession;

  // Around each step a front end with views takes: what undoes it is kept.
  void BeginStep() { history_.Begin(machine_, engine_); }
  void EndStep();
  // A batch of steps through the engine's loop keeps no step history: the
  // steps it held and the batch's own (`count`) are left to the whole run's
  // history, from which stepping back rebuilds each as the step history
  // would have given it back.
  void LeaveStepHistory();
  void NoteStepsLeftOut(uint64_t count);
  // One step through the whole run's history: a copy before it when one is
  // due, and the seeds it draws noted.
  void StepKept();
  // The engine's bulk run of at most `bound` steps, stopping where the run
  // history takes a copy.
  void RunKept(uint64_t bound, uint64_t& steps);
  // The last step, which an error ended, undone for `show`, then run again
  // without reports: it ends in the same error and leaves the machine as the
  // error left it. False (nothing called) when the step is not kept.
  bool AroundUndoneStep(const std::function<void()>& show);
  // The same for the last step of a batch, rebuilt from the whole run's
  // history.
  bool AroundUndoneBatchStep(const std::function<void()>& show);
  // A new program, a reset or a new memory image: nothing to go back to.
  // The counts go on as they are: the copies taken from now on keep them.
  void Clear();
  // The program was loaded or reset: the counts start again, as the front
  // end's own did just now.
  void CountFromStart();

  bool StepBackFar();
  bool UndoStepLeftOut();
  TEngineContext KeepOneSilentStep();
  void RebuildAt(uint64_t position);
  void ShowSteppedBack();
  void NoteCountsAtCopy();
  void Recount();
  void Rebase(const TRunCounts& present);
  // The steps from `from` to `to` of the kept run again, on a copy of the
  // machine, each told to `listener`.
  void ReplayTo(uint64_t from, uint64_t to, TEventListener& listener);
  void RestorePresent();
  TReverseResult EndSearch(TReverseOutcome outcome, uint64_t searched);
  TReverseResult CancelSearch(uint64_t searched);
  TReverseResult RefusedSearch() const;

  TMachine& machine_;
  TEngineContext& engine_;
  TStopRules& rules_;
  TCodeView& code_;
  TLogSink& log_;
  TReverseHost& host_;
  // Kept only for a front end with views: the runner never steps back.
  TStepHistory history_;
  // The newest steps that the step history would hold but that batches left
  // to the whole run's history, older than those it holds.
  std::size_t stepsLeftOut_ = 0;
  TRunHistory runHistory_;
  bool runHistoryWanted_ = false;
  // The present's counts are presentBase_ plus what `counted_` counted since
  // it stood at countedAtBase_.
  std::function<TRunCounts()> counted_;
  TRunCounts presentBase_;
  TRunCounts countedAtBase_;
  bool countsKnown_ = true;
  // A step that an error ended may leave its last cycle to be counted with
  // the next step: the copy after it does not take the counts.
  bool lastStepFailed_ = false;
};

// The held cycles (every stall, issue hold and wait) and all the cycles of
// a profile.
TRunCounts HeldUpCounts(const TProfile& profile);

}  // namespace zarvik
