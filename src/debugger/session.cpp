#include "debugger/session.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>

#include "asm/assembler.h"
#include "asm/source_writer.h"
#include "core/memory_image.h"
#include "core/run_error.h"
#include "core/status.h"
#include "debugger/load_problems.h"
#include "engine/behaviour_table.h"
#include "engine/engine.h"
#include "present/instr_status.h"

namespace zarvik {

namespace {

// Marks the session busy for the length of a command, so that events let
// through meanwhile cannot start another step, reset or reload.
class TBusyScope {
 public:
  explicit TBusyScope(bool& flag) : flag_(flag) { flag_ = true; }
  ~TBusyScope() { flag_ = false; }
  TBusyScope(const TBusyScope&) = delete;
  TBusyScope& operator=(const TBusyScope&) = delete;

 private:
  bool& flag_;
};

// Events are let through about every 30 ms during a step or run: the window
// repaints and answers clicks well within 50 ms, and painting does not
// dominate a run.
constexpr auto kEventInterval = std::chrono::milliseconds(30);

TCommandResult Failed(TProblem problem) { return TCommandResult{std::move(problem), false}; }

TProblem RefusedProblem(const char* cause) {
  TProblem problem;
  problem.Kind = TProblemKind::Refused;
  problem.Cause = cause;
  return problem;
}

constexpr const char* kBusyCause = "another command is running";

}  // namespace

TSession::TSession(TMachine& machine, TLogSink& log, TFrontEnd& frontEnd, TTextPool& pool)
    : machine_(machine),
      log_(log),
      frontEnd_(frontEnd),
      pool_(pool),
      code_(pool),
      reverse_(machine, engine_, rules_, code_, log, reverseSide_) {
  ChooseReportPath();
  ChooseFollowed();
}

void TSession::Startup(const std::string& defsPath) {
  ReadDefinitions(defsPath);
  StartupRows();
  Publish();
}

void TSession::Startup(const TInstrDefs& defs) {
  machine_.InstrDefs = defs;
  defsResult_ = 1;
  defsProblem_ = DefsProblemText(TDefsProblem::None);
  StartupRows();
  Publish();
}

void TSession::StartupRows() {
  programPath_.clear();
  log_.AppendLog("Definitions loaded from instructions.txt");
  code_.InitialRows();
  Changed(TChange::Memory | TChange::Program | TChange::Log);
  programLoaded_ = false;
  SetButtons(false);
  log_.AppendLog("memory initialised");
  log_.AppendLog("Status=EMPTY");
}

void TSession::ReadDefinitions(const std::string& path) {
  TDefsLoadResult detail;
  defsResult_ = LoadInstrDefs(machine_.InstrDefs, path.c_str(), &detail);
  defsProblem_ = DefinitionsFileProblem(detail, path).Text;
}

TCommandResult TSession::Load(const std::string& path) {
  if (busy_ || running_) return Failed(RefusedProblem(kBusyCause));
  sourceText_.reset();
  const bool loaded = LoadProgram(path);
  Publish();
  if (loaded) return {};
  return Failed(LoadProblem(loadDetail_, path, loadMessage_));
}

TCommandResult TSession::LoadText(const std::string& name, std::string text) {
  if (busy_ || running_) return Failed(RefusedProblem(kBusyCause));
  sourceText_ = std::move(text);
  const bool loaded = LoadProgram(name);
  Publish();
  if (loaded) return {};
  return Failed(LoadProblem(loadDetail_, name, loadMessage_));
}

bool TSession::LoadProgram(const std::string& path) {
  TBusyScope busy(busy_);
  log_.ReleaseEarlierRun();
  if (!LoadInto(path)) {
    programLoaded_ = false;
    Changed(TChange::Commands | TChange::Log);
    TellWarning(loadMessage_);
    log_.AppendLog("Program load fail from " + path);
    log_.AppendLog("Status=EMPTY");
    return false;
  }
  SetButtons(true);
  programLoaded_ = true;
  NotifyProgramReset();
  FillCodeView();
  programPath_ = path;
  log_.AppendLog("Program loaded from " + programPath_);
  log_.AppendLog("Status=READY");
  Changed(TChange::Log);
  ShowInstrStatus();
  return true;
}

bool TSession::LoadInto(const std::string& path) {
  char message[kMessageSize] = {};
  TLoadDetail& detail = loadDetail_;
  int ok = sourceText_
               ? LoadSourceFromText(machine_, sourceText_->data(), sourceText_->size(), message, &detail)
               : LoadSource(machine_, path.c_str(), message, &detail);
  std::string unbuilt;
  if (ok == 1 && !CheckBehavioursBuilt(machine_, unbuilt)) {
    ResetMachine(machine_);
    std::snprintf(message, kMessageSize, "%s", unbuilt.c_str());
    ok = 0;
  }
  ClearHistory();
  // The program's breakpoints went with it, and so do their rules.
  rules_.ClearLineRules();
  stoppedAt_ = -1;
  MarkCycleStart();
  code_.ProgramChanged();
  loadMessage_ = ok == 1 ? std::string() : LoadFailureText(message, detail, path);
  return ok == 1;
}

void TSession::Reset() {
  if (busy_ || running_) return;
  TBusyScope busy(busy_);
  ResetMachineState();
  Publish();
}

void TSession::ResetMachineState() {
  log_.ReleaseEarlierRun();
  SetButtons(false);
  ResetMachine(machine_);
  ClearHistory();
  rules_.ClearLineRules();
  stoppedAt_ = -1;
  MarkCycleStart();
  machine_.InstrDefs.ClearIssueCounters();
  code_.ProgramChanged();
  Changed(TChange::Memory | TChange::Registers | TChange::Line | TChange::Log);
  FillCodeView();
  programLoaded_ = false;
  NotifyProgramReset();
  log_.AppendLog("Status=EMPTY");
}

TCommandResult TSession::Restart() {
  if (busy_ || running_) return Failed(RefusedProblem(kBusyCause));
  if (!programLoaded_) return Failed(RefusedProblem("no program is loaded"));
  TBusyScope busy(busy_);
  log_.ReleaseEarlierRun();
  SetButtons(false);
  ResetMachine(machine_);
  ClearHistory();
  code_.ProgramChanged();
  Changed(TChange::Memory | TChange::Registers | TChange::Line | TChange::Log);
  FillCodeView();
  if (LoadInto(programPath_)) {
    SetButtons(true);
    machine_.InstrDefs.ClearIssueCounters();
    programLoaded_ = true;
    NotifyProgramReset();
    FillCodeView();
    log_.AppendLog("Program reloaded from " + programPath_);
    log_.AppendLog("Status=READY");
    ShowInstrStatus();
  } else {
    TellWarning(loadMessage_);
    log_.AppendLog("Program load fail from " + programPath_);
    log_.AppendLog("Status=EMPTY");
    programLoaded_ = false;
    NotifyProgramReset();
  }
  code_.SelectCell(TCodeView::kColumnCycles, 1);
  Changed(TChange::Commands);
  Publish();
  if (programLoaded_) return {};
  return Failed(LoadProblem(loadDetail_, programPath_, loadMessage_));
}

// The cycle total counts from here: the machine's counter as it stands.
void TSession::MarkCycleStart() {
  tickAtStart_ = machine_.RegisterTick() - static_cast<uint32_t>(machine_.CycleCount);
  stepStartTotal_ = CycleTotal();
}

TProblem TSession::RunTimeProblem() const {
  TProblem problem;
  problem.Kind = TProblemKind::RunTime;
  problem.File = programPath_;
  problem.Cause = lastError_;
  problem.Text = lastError_;
  problem.ProgramLine = lastErrorLine_;
  return problem;
}

TStepResult TSession::Step() {
  TStepResult result;
  if (busy_ || running_) {
    result.Outcome = TStepOutcome::Refused;
    result.Problem = RefusedProblem(kBusyCause);
    result.CycleTotal = CycleTotal();
    return result;
  }
  result.Outcome = DoStep();
  stoppedAt_ = machine_.CurrentLine;
  result.CycleTotal = CycleTotal();
  result.Cycles = LastStepCycles();
  if (result.Outcome == TStepOutcome::Error) result.Problem = RunTimeProblem();
  return result;
}

TStepResult TSession::Steps(uint64_t count) {
  const uint64_t startTotal = CycleTotal();
  TStepResult result;
  result.CycleTotal = startTotal;
  for (uint64_t i = 0; i < count; ++i) {
    result = Step();
    if (result.Outcome != TStepOutcome::Completed) break;
  }
  result.Cycles = result.CycleTotal - startTotal;
  return result;
}

TStepOutcome TSession::DoStep() {
  TBusyScope busy(busy_);
  const uint16_t start = machine_.CurrentLine;
  InstallReport();
  TellStepBegins(start);
  // A step that an error ends is kept too: stepping back undoes what it did.
  const bool keepHistory = keepsHistory_;
  if (keepHistory) reverse_.BeginStep();
  const uint32_t ends = engine_.EndReports;
  try {
    if (reverse_.RunHistoryOn()) [[unlikely]] {
      reverse_.StepKept();
    } else {
      StepLine(machine_, engine_);
    }
  } catch (const TRunError& error) {
    if (keepHistory) reverse_.EndStep();
    lastError_ = error.what();
    lastErrorLine_ = start;
    for (TEventListener* listener : listeners_) listener->OnStepEnd();
    // The failed step's refreshes are not done: the views show the machine
    // as the steps before it left it, and what the failed step changed is
    // seen at the next refresh. Its log lines are shown at once; an end met
    // before the error is told first.
    PublishBeforeFailedStep(keepHistory);
    Changed(TChange::Log);
    TellEnds(engine_.EndReports - ends);
    TellError(lastError_);
    return TStepOutcome::Error;
  }
  if (keepHistory) reverse_.EndStep();
  TellStepEnds(start);
  const uint32_t endsMet = engine_.EndReports - ends;
  // A run tells its changes when it polls and when it ends; what the views
  // would show in between is never painted. An end is told at once, after
  // the changes that lead to it.
  if (!running_ || endsMet != 0) Publish();
  TellEnds(endsMet);
  return endsMet != 0 ? TStepOutcome::EndOfProgram : TStepOutcome::Completed;
}

// A step begins at `line`: its cycles count from here, the log marks its
// first line and the listeners hear of it.
void TSession::TellStepBegins(uint16_t line) {
  stepStartTotal_ = CycleTotal();
  if (route_.LogMarksSteps) log_.BeginStep();
  if (listeners_.empty()) return;
  TEvent begin;
  begin.Kind = TEventKind::StepBegin;
  begin.Cycle = machine_.CycleCount;
  begin.Line = line;
  for (TEventListener* listener : listeners_) listener->OnEvent(begin);
}

// The step that began at `line` completed.
void TSession::TellStepEnds(uint16_t line) {
  ++stepsTaken_;
  for (TEventListener* listener : listeners_) listener->OnStepEnd();
  NoteStepForViews(line);
}

// What a step leaves for the views that cannot be read later: the cycle
// count its first line showed when the step ended (a delay slot of a later
// step may run the line again without a step of its own).
void TSession::NoteStepForViews(uint16_t executedLine) {
  pending_ |= kStepChanges;
  if (!cellsFollowed_ || executedLine >= kMaxLines) return;
  if (!cyclesCellPending_[executedLine]) {
    cyclesCellPending_[executedLine] = true;
    pendingCyclesLines_.push_back(executedLine);
  }
  pendingCycles_[executedLine] = machine_.Lines[executedLine].LineCycles;
}

// Tells the observers what changed since they were last told: first the
// session's own cells (the cycle counts the steps left, the selection on the
// current line, the instruction status), then the front end, then the rest.
void TSession::Publish() {
  if (pending_.Empty()) return;
  // After every step the panel tells when the current line's halves issue.
  if (pending_.Has(TChange::Stepped)) ShowInstrStatus();
  const TChanges what = pending_;
  pending_ = {};
  if (cellsFollowed_) {
    for (const uint16_t line : pendingCyclesLines_) {
      code_.SetNumberCell(TCodeView::kColumnCycles, code_.RowOfLine(machine_, line), pendingCycles_[line]);
      cyclesCellPending_[line] = false;
    }
    pendingCyclesLines_.clear();
    if (what.Has(TChange::Stepped) && what.Has(TChange::Line)) {
      code_.SelectCell(TCodeView::kColumnUpper, code_.RowOfLine(machine_, machine_.CurrentLine));
    }
  }
  const TStateChange change{what, machine_};
  frontEnd_.StateChanged(change);
  for (TSessionObserver* observer : observers_) observer->StateChanged(change);
}

// An error ended a step of a run whose earlier steps the observers have not
// seen yet: they are told of the machine as those steps left it. The failed
// step is undone for the notice and run again without reports, which ends in
// the same error and leaves the machine as the error left it.
void TSession::PublishBeforeFailedStep(bool kept) {
  if (!pending_.Has(TChange::Stepped)) return;
  if (!kept || !reverse_.AroundUndoneStep([this] { Publish(); })) Publish();
}

// "End of Program", once for each time a step met the end, after the
// observers know the state it left: the one place it is told from.
void TSession::TellEnds(uint32_t count) {
  if (count == 0) return;
  Publish();
  for (; count > 0; --count) frontEnd_.ShowMessage("End of Program");
}

void TSession::TellMessage(const std::string& text) {
  Publish();
  frontEnd_.ShowMessage(text);
}

void TSession::TellError(const std::string& text) {
  Publish();
  frontEnd_.ShowError(text);
}

void TSession::TellWarning(const std::string& text) {
  Publish();
  frontEnd_.ShowWarning(text);
}

// A breakpoint on the line where the last step or run stopped, which a run
// from it may leave.
bool TSession::AtLeavableBreakpoint() const {
  const uint16_t current = machine_.CurrentLine;
  if (current >= machine_.LineCount || static_cast<int>(current) != stoppedAt_) return false;
  return machine_.Lines[current].Breakpoint != 0;
}

// Past the breakpoint of an end-marker line there is nothing to run: the run
// ends in front of it as in front of any end marker.
bool TSession::AtEndMarker() const {
  const uint16_t current = machine_.CurrentLine;
  return current < machine_.LineCount && machine_.Lines[current].Marker == 'E';
}

bool TSession::AtRunStop(TRunOutcome& outcome) const {
  const uint16_t current = machine_.CurrentLine;
  // Past the stored program there is nothing more to run: the run ends there
  // as in front of an end marker.
  if (current >= machine_.LineCount) {
    outcome = TRunOutcome::End;
    return true;
  }
  const TProgramLine& line = machine_.Lines[current];
  if (line.Breakpoint != 0) {
    outcome = TRunOutcome::Breakpoint;
    return true;
  }
  if (line.Marker == 'E') {
    outcome = TRunOutcome::End;
    return true;
  }
  return false;
}

TRunResult TSession::Run(uint64_t maxSteps, bool leaveBreakpoint) {
  TRunControl control;
  control.MaxSteps = maxSteps;
  control.LeaveBreakpoint = leaveBreakpoint;
  return Run(control);
}

TRunResult TSession::Run(const TRunControl& control) {
  TRunResult result;
  result.CycleTotal = CycleTotal();
  if (running_) {
    // A second run command while one runs is the user's stop.
    RequestStop();
    result.Reason = TRunOutcome::Refused;
    result.Problem = RefusedProblem("a run is under way");
    return result;
  }
  if (busy_) {
    result.Reason = TRunOutcome::Refused;
    result.Problem = RefusedProblem(kBusyCause);
    return result;
  }
  lastWatchHit_ = -1;
  conditionProblem_ = {};
  InstallReport();
  running_ = true;
  stopRequested_.store(false, std::memory_order_relaxed);
  const uint64_t startTotal = CycleTotal();
  uint64_t steps = 0;
  result.Reason = RunLoop(control, steps);
  stoppedAt_ = machine_.CurrentLine;
  running_ = false;
  Publish();
  stopRequested_.store(false, std::memory_order_relaxed);
  result.Steps = steps;
  result.CycleTotal = CycleTotal();
  result.Cycles = result.CycleTotal - startTotal;
  if (result.Reason == TRunOutcome::Watchpoint || result.Reason == TRunOutcome::ConditionError)
    result.Watch = lastWatchHit_;
  if (result.Reason == TRunOutcome::Error) result.Problem = RunTimeProblem();
  if (result.Reason == TRunOutcome::ConditionError) result.Problem = conditionProblem_;
  return result;
}

// Steps up to a stop. A breakpoint whose rule says go on (a condition that
// does not hold, a hit count not reached, a logpoint) is left as the
// starting one is, by one step of its own; so is the breakpoint the run
// starts on when the control says so. Between them the steps go through
// the engine's own loop when nothing needs to look at single steps.
TRunOutcome TSession::RunLoop(const TRunControl& control, uint64_t& steps) {
  // The run command came from the event loop just now. Its first poll comes
  // after a third of the interval: the first frame of a run repaints the
  // commands and most views, and so the event loop's next pass still comes
  // within about an interval of the command.
  lastEvents_ = std::chrono::steady_clock::now() - (control.PollInterval - control.PollInterval / 3);
  uint64_t polledAt = 0;
  bool leave = control.LeaveBreakpoint && AtLeavableBreakpoint();
  for (;;) {
    TRunOutcome outcome = TRunOutcome::Stopped;
    if (!leave && AtRunStop(outcome)) {
      const int line = machine_.CurrentLine;
      if (outcome != TRunOutcome::Breakpoint || !rules_.HasLineRule(line)) return outcome;
      std::string logText;
      const TLineDecision decision = rules_.OnArrive(machine_, line, logText);
      if (decision == TLineDecision::Stop) return outcome;
      if (decision == TLineDecision::Problem) {
        NoteConditionProblem(line, -1);
        return TRunOutcome::ConditionError;
      }
      if (!logText.empty()) log_.AppendLog(logText);
      leave = true;
    }
    // Past the breakpoint of an end-marker line there is nothing to run.
    if (leave && AtEndMarker()) return TRunOutcome::End;
    if (StopWanted(control)) return TRunOutcome::Stopped;
    if (control.MaxSteps != 0 && steps >= control.MaxSteps) return TRunOutcome::MaxSteps;
    const bool fast = !leave && RunsFast();
    if (fast) {
      if (!RunFast(control, steps)) return TRunOutcome::Error;
    } else {
      leave = false;
      ++steps;
      if (WatchedStep() == TStepOutcome::Error) return TRunOutcome::Error;
      if (lastWatchHit_ >= 0)
        return conditionProblem_.Empty() ? TRunOutcome::Watchpoint : TRunOutcome::ConditionError;
    }
    PollRun(control, steps, polledAt, fast);
  }
}

// Nothing needs a single step of its own: no listener that takes tries, no
// watchpoint, and no step history unless the whole run is kept to rebuild
// it from. The log takes its events from inside the engine's loop as from
// single steps; whoever follows the steps (the views' cycle cells, the
// listeners, the log's step marks) is told of each at its beginning.
bool TSession::RunsFast() const {
  if (route_.Route == TReportRoute::Everyone || rules_.HasWatches()) return false;
  return !keepsHistory_ || reverse_.RunHistoryOn();
}

// Someone is told of every step.
bool TSession::StepsFollowed() const { return cellsFollowed_ || !listeners_.empty(); }

// Steps through the engine's loop, which holds in front of every breakpoint
// and end marker and after a step that met the end of the program (a delay
// slot ran into it), told here; a chunk ends where a poll may be due. False
// when an error ended a step.
bool TSession::RunFast(const TRunControl& control, uint64_t& steps) {
  TBusyScope busy(busy_);
  InstallReport();
  constexpr uint64_t kChunk = 1 << 16;
  uint64_t bound = control.MaxSteps != 0 ? control.MaxSteps : UINT64_MAX;
  if (control.PollSteps != 0) bound = std::min(bound, steps + control.PollSteps);
  if (control.Poll || control.Stop != nullptr) bound = std::min(bound, steps + kChunk);
  const bool timed = control.Poll && control.PollInterval.count() > 0;
  if (timed) bound = std::min(bound, steps + batchSteps_);
  const auto began = std::chrono::steady_clock::now();
  const uint64_t from = steps;
  const uint32_t ends = engine_.EndReports;
  const bool followed = StepsFollowed();
  if (followed) {
    engine_.StepBegins = &TSession::BatchStepBegins;
    engine_.StepBeginsContext = this;
    batchStepOpen_ = false;
  }
  // The batch keeps no step history: stepping back over its steps rebuilds
  // them from the whole run's.
  if (keepsHistory_) reverse_.LeaveStepHistory();
  bool completed = true;
  stepStartTotal_ = CycleTotal();
  try {
    reverse_.RunKept(bound, steps);
  } catch (const TRunError& error) {
    lastError_ = error.what();
    lastErrorLine_ = machine_.CurrentLine;
    completed = false;
  }
  engine_.StepBegins = nullptr;
  if (keepsHistory_) reverse_.NoteStepsLeftOut(steps - from);
  if (timed) AdjustBatch(std::chrono::steady_clock::now() - began);
  const uint32_t endsMet = engine_.EndReports - ends;
  if (followed) {
    EndBatch(completed, endsMet);
  } else {
    stepsTaken_ += steps - from;
    if (steps != from || !completed) Changed(kStepChanges);
    // An end met before the error in the same step is told first, as a
    // step tells it.
    TellEnds(endsMet);
    if (!completed) TellError(lastError_);
  }
  InstallReport();
  return completed;
}

void TSession::BatchStepBegins(void* context, uint16_t line) {
  TSession& session = *static_cast<TSession*>(context);
  if (session.batchStepOpen_) session.TellStepEnds(session.batchStepLine_);
  session.batchStepOpen_ = true;
  session.batchStepLine_ = line;
  session.TellStepBegins(line);
}

// The batch's last step ends as a step command's does: completed, or ended
// by an error, which the views see as a single step's (DoStep).
void TSession::EndBatch(bool completed, uint32_t endsMet) {
  if (!batchStepOpen_) return;
  batchStepOpen_ = false;
  if (completed) {
    TellStepEnds(batchStepLine_);
    TellEnds(endsMet);
    return;
  }
  lastErrorLine_ = batchStepLine_;
  for (TEventListener* listener : listeners_) listener->OnStepEnd();
  // The views see the machine as the steps before the failed one left it.
  if (!pending_.Has(TChange::Stepped) || !reverse_.AroundUndoneBatchStep([this] { Publish(); })) Publish();
  Changed(TChange::Log);
  TellEnds(endsMet);
  TellError(lastError_);
}

// A batch between polls lasts about a millisecond or two: the poll that is
// due comes soon after its time, whatever a step costs.
void TSession::AdjustBatch(std::chrono::steady_clock::duration took) {
  constexpr uint64_t kFewest = 256;
  constexpr uint64_t kMost = uint64_t{1} << 16;
  if (took < std::chrono::microseconds(1000)) batchSteps_ = std::min(kMost, batchSteps_ * 2);
  if (took > std::chrono::microseconds(3000)) batchSteps_ = std::max(kFewest, batchSteps_ / 2);
}

// Between steps, never inside one: what the poll does (an edit, a
// breakpoint, events let through) meets the machine between two steps, and
// the views are brought up to date first.
void TSession::PollRun(const TRunControl& control, uint64_t steps, uint64_t& polledAt, bool afterBatch) {
  if (!control.Poll) return;
  bool due = control.PollSteps != 0 && steps - polledAt >= control.PollSteps;
  // After single steps the clock is read every 64th time; a batch is long.
  if (!due && control.PollInterval.count() > 0 && (afterBatch || (++eventChecks_ & 63u) == 0)) {
    const auto now = std::chrono::steady_clock::now();
    due = now - lastEvents_ >= control.PollInterval;
  }
  if (!due) return;
  polledAt = steps;
  lastEvents_ = std::chrono::steady_clock::now();
  Publish();
  control.Poll();
}

TStepResult TSession::StepWatched() {
  TStepResult result;
  if (busy_ || running_) {
    result.Outcome = TStepOutcome::Refused;
    result.Problem = RefusedProblem(kBusyCause);
  } else {
    conditionProblem_ = {};
    result.Outcome = WatchedStep();
    if (result.Outcome == TStepOutcome::Error) result.Problem = RunTimeProblem();
    if (result.Outcome == TStepOutcome::Completed && !conditionProblem_.Empty())
      result.Problem = conditionProblem_;
    result.Cycles = LastStepCycles();
  }
  result.CycleTotal = CycleTotal();
  return result;
}

// A step with the watchpoints looked at around it; a hit is logged.
TStepOutcome TSession::WatchedStep() {
  lastWatchHit_ = -1;
  if (!rules_.HasWatches()) return DoStep();
  rules_.BeforeStep(machine_);
  const uint16_t start = machine_.CurrentLine;
  const TStepOutcome outcome = DoStep();
  lastWatchHit_ = rules_.CountAfterStep(machine_);
  if (lastWatchHit_ < 0) return outcome;
  if (!rules_.Problem().Empty()) {
    NoteConditionProblem(start, lastWatchHit_);
  } else {
    log_.AppendLog("Watchpoint " + rules_.WatchTargets()[static_cast<std::size_t>(lastWatchHit_)].Text() +
                   " written");
  }
  return outcome;
}

// The stop rules met a condition they cannot evaluate: the breakpoint's in
// `line` (watch -1), or watch `watch`'s after the step of `line`. The
// problem says where and why, and the log says it too.
void TSession::NoteConditionProblem(int line, int watch) {
  conditionProblem_ = rules_.Problem();
  conditionProblem_.File = programPath_;
  conditionProblem_.ProgramLine = line;
  const std::string owner =
      watch < 0 ? "Breakpoint in line " + std::to_string(line)
                : "Watchpoint " + rules_.WatchTargets()[static_cast<std::size_t>(watch)].Text();
  conditionProblem_.Text = owner + ": condition \"" + conditionProblem_.Expression +
                           "\" cannot be evaluated (column " + std::to_string(conditionProblem_.Column) +
                           ": " + conditionProblem_.Cause + ")";
  log_.AppendLog(conditionProblem_.Text);
}

void TSession::ClearHistory() {
  reverse_.Clear();
  rules_.ResetHits();
}

const char* TSession::TReverseSide::RefusalCause(bool needsProgram) const {
  if (session_.busy_ || session_.running_) return kBusyCause;
  if (needsProgram && !session_.programLoaded_) return "no program is loaded";
  return nullptr;
}

void TSession::TReverseSide::PresentRestored() { session_.stepStartTotal_ = session_.CycleTotal(); }

void TSession::TReverseSide::StoppedHere() {
  session_.stoppedAt_ = session_.machine_.CurrentLine;
  session_.stepStartTotal_ = session_.CycleTotal();
  session_.Changed(kStepChanges);
  session_.Publish();
}

void TSession::ToggleBreakpoint() {
  code_.ToggleBreakpoint(machine_, log_);
  const int line = code_.LineOfRow(machine_, code_.SelectedRow());
  if (line >= 0 && line < machine_.LineCount && machine_.Lines[line].Breakpoint == 0)
    rules_.ClearLineRule(line);
  Changed(TChange::Breakpoints | TChange::Log);
  Publish();
}

void TSession::SetBreakpoint(int line, bool on) {
  if (line < 0 || line >= machine_.LineCount) return;
  const int row = code_.RowOfLine(machine_, line);
  code_.SetRowBreakpoint(machine_, row, on ? 1 : 0);
  code_.SetCell(TCodeView::kColumnBreakpoint, row, on ? "O" : kMiddleDot);
  if (!on) rules_.ClearLineRule(line);
  Changed(TChange::Breakpoints);
  Publish();
}

void TSession::ToggleBreakpointAt(int row) {
  code_.ToggleBreakpointAt(machine_, log_, row);
  Changed(TChange::Breakpoints | TChange::Log);
  Publish();
}

TCommandResult TSession::LoadMemoryImage(const std::string& path) {
  if (busy_ || running_) return Failed(RefusedProblem(kBusyCause));
  TBusyScope busy(busy_);
  TProblem problem;
  const bool read = ReadMemoryImageFile(machine_, path, problem);
  return MemoryImageRead(read, problem, path);
}

TCommandResult TSession::LoadMemoryImageText(const std::string& text, const std::string& name) {
  if (busy_ || running_) return Failed(RefusedProblem(kBusyCause));
  TBusyScope busy(busy_);
  std::vector<TMemoryImageEntry> entries;
  TProblem problem;
  const bool parsed = ParseMemoryImage(text, entries, problem);
  problem.File = name;
  for (const TMemoryImageEntry& entry : entries) machine_.DataMemory[entry.Address] = entry.Value;
  return MemoryImageRead(parsed, problem, name);
}

TCommandResult TSession::MemoryImageRead(bool read, const TProblem& problem, const std::string& path) {
  if (!read) {
    TellMessage(problem.Text);
    log_.AppendLog("Memory load fail from " + path);
    Changed(TChange::Log);
    Publish();
    return Failed(problem);
  }
  // Steps kept from before would give back stores over the new image.
  ClearHistory();
  log_.AppendLog("Memory loaded from " + path);
  Changed(TChange::Memory | TChange::Log);
  Publish();
  return {};
}

TCommandResult TSession::SaveMemoryImage(const std::string& path) {
  if (busy_ || running_) return Failed(RefusedProblem(kBusyCause));
  TProblem problem;
  // A failure is the result's: each front end shows it its own way.
  if (!WriteMemoryImageFile(machine_, path, problem)) return Failed(problem);
  log_.AppendLog("Memory saved to " + path);
  Changed(TChange::Log);
  Publish();
  return {};
}

TCommandResult TSession::SaveProgram(const std::string& path) {
  if (busy_ || running_) return Failed(RefusedProblem(kBusyCause));
  if (!programLoaded_) return Failed(RefusedProblem("no program is loaded"));
  std::string error;
  if (!WriteProgramSourceFile(machine_, path, error)) {
    TProblem problem;
    problem.Kind = TProblemKind::CannotOpen;
    problem.File = path;
    problem.Cause = error;
    problem.Text = error;
    return Failed(problem);
  }
  log_.AppendLog("Program saved to " + path);
  Changed(TChange::Log);
  Publish();
  return {};
}

TCommandResult TSession::LoadDefinitions(const std::string& path) {
  if (busy_ || running_) return Failed(RefusedProblem(kBusyCause));
  TBusyScope busy(busy_);
  // Read aside first: a file that cannot be read whole leaves the table and
  // the loaded program as they are.
  auto candidate = std::make_unique<TInstrDefs>();
  TDefsLoadResult detail;
  if (LoadInstrDefs(*candidate, path.c_str(), &detail) != 1) {
    TProblem problem = DefinitionsFileProblem(detail, path);
    problem.Text = "Cannot use the definitions file \"" + path + "\": " + problem.Text;
    TellMessage(problem.Text);
    log_.AppendLog("Definitions load fail from " + path);
    Changed(TChange::Log);
    Publish();
    return Failed(problem);
  }
  machine_.InstrDefs = *candidate;
  defsResult_ = 1;
  defsProblem_ = DefsProblemText(TDefsProblem::None);
  log_.AppendLog("Definitions loaded from " + path);
  // The program was assembled against the old table: it is cleared with
  // the machine, as the reset command does.
  ResetMachineState();
  Publish();
  return {};
}

void TSession::NotifyProgramReset() {
  for (TEventListener* listener : listeners_) listener->OnProgramReset();
  reverse_.CountFromStart();
}

void TSession::AddObserver(TSessionObserver* observer) {
  observers_.push_back(observer);
  ChooseFollowed();
}

void TSession::RemoveObserver(TSessionObserver* observer) {
  observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
  ChooseFollowed();
}

// Asked when the observers change, not at every step.
void TSession::ChooseFollowed() {
  cellsFollowed_ = frontEnd_.Follows().Has(TChange::Cycles) ||
                   std::any_of(observers_.begin(), observers_.end(),
                               [](const TSessionObserver* o) { return o->Follows().Has(TChange::Cycles); });
}

void TSession::AddListener(TEventListener* listener) {
  listeners_.push_back(listener);
  ChooseReportPath();
}

void TSession::RemoveListener(TEventListener* listener) {
  listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
  ChooseReportPath();
}

TRouteChoice ChooseRoute(bool logEnabled, bool logKeepsTiming, bool anyListener, bool anyListenerTakesTries) {
  TRouteChoice choice;
  if (anyListenerTakesTries || (anyListener && !logEnabled)) {
    choice.Route = TReportRoute::Everyone;
  } else if (logEnabled) {
    choice.Route = TReportRoute::LogOnly;
  }
  choice.LogMarksSteps = logEnabled && logKeepsTiming && anyListener;
  return choice;
}

void TSession::ChooseReportPath() {
  // A front end keeps the step history or not for its whole life: asked
  // here, not at every step.
  keepsHistory_ = frontEnd_.KeepsStepHistory();
  logEnabled_ = log_.Enabled();
  logTimed_ = logEnabled_ && log_.KeepsTiming();
  const bool takesTries = std::any_of(listeners_.begin(), listeners_.end(),
                                      [](const TEventListener* l) { return l->TakesTries(); });
  route_ = ChooseRoute(logEnabled_, logTimed_, !listeners_.empty(), takesTries);
}

void TSession::InstallReport() {
  // A log switched on or off since the last command: the route follows it.
  if (log_.Enabled() != logEnabled_) [[unlikely]]
    ChooseReportPath();
  engine_.Report = route_.Route == TReportRoute::None ? nullptr : &TSession::ReportStep;
  engine_.ReportContext = this;
}

// The debug log's lines of a try or a completed line (a waited cycle has
// none).
inline void TSession::LogEvent(const TEvent& event) {
  const int32_t current = event.Line;
  if (event.Kind == TEventKind::Completion) {
    const TCodeView::TLineTexts texts = code_.LineTexts(machine_, current - 1);
    if (!logTimed_) [[likely]] {
      log_.AppendCompleted(current, texts.Upper, texts.Lower);
      return;
    }
    log_.AppendTimedCompleted(event, texts.Upper, texts.Lower);
    return;
  }
  if (event.Cause == TCause::Wait) return;
  const int32_t unit = event.Unit;
  const TCodeView::TLineTexts texts = code_.LineTexts(machine_, current);
  const uint32_t text = unit == 0 ? texts.Upper : texts.Lower;
  if (!logTimed_) [[likely]] {
    log_.AppendTry(current, unit, text, event.Status);
    return;
  }
  log_.AppendTimedTry(event, text);
}

void TSession::ReportStep(void* context, const TEvent& event) {
  TSession& session = *static_cast<TSession*>(context);
  // Most often the log is all that takes an event: its line is the whole of
  // the work.
  if (session.route_.Route == TReportRoute::LogOnly && event.Kind != TEventKind::EndOfProgram) [[likely]] {
    session.LogEvent(event);
    return;
  }
  session.OnEvent(event);
}

void TSession::OnEvent(const TEvent& event) {
  if (event.Kind == TEventKind::EndOfProgram) {
    // Told when the step has ended (TellEnds), after the state it leaves.
    for (TEventListener* listener : listeners_) listener->OnEvent(event);
    return;
  }
  if (logEnabled_) LogEvent(event);
  for (TEventListener* listener : listeners_) {
    if (listener->TakesTries()) listener->OnEvent(event);
  }
}

// Between rows of a fill: the window repaints and answers clicks.
void TSession::MaybeLetEventsThrough() {
  if ((++eventChecks_ & 63u) != 0) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - lastEvents_ < kEventInterval) return;
  lastEvents_ = now;
  Publish();
  frontEnd_.Working();
  for (TSessionObserver* observer : observers_) observer->Working();
}

void TSession::SetButtons(bool enabled) {
  buttonsEnabled_ = enabled;
  Changed(TChange::Commands);
}

void TSession::FillCodeView() {
  Changed(TChange::Program | TChange::Cycles | TChange::Breakpoints);
  lastEvents_ = std::chrono::steady_clock::now();
  code_.Fill(machine_, [this] { MaybeLetEventsThrough(); });
}

// Takes what the panel shows now; the text itself is built when asked for,
// so a run that refreshes after every step pays only for this snapshot.
void TSession::ShowInstrStatus() {
  if (!programLoaded_) return;
  const uint16_t current = machine_.CurrentLine;
  static const TProgramLine cleared{};
  const TProgramLine& line = current < kMaxLines ? machine_.Lines[current] : cleared;
  const int row = code_.RowOfLine(machine_, current);
  for (int unit = 0; unit < 2; ++unit) {
    status_.Text[unit] = code_.CellId(TCodeView::kColumnUpper + unit, row);
    status_.Counter[unit] = machine_.InstrDefs.IssueCounterAt(line.DefIndex[unit], line.VariantCode[unit]);
  }
  status_.Valid = true;
  instrStatusBuilt_ = false;
  Changed(TChange::Status);
}

const std::string& TSession::InstrStatus() const {
  if (instrStatusBuilt_ || !status_.Valid) return instrStatus_;
  instrStatus_ = InstrStatusText({pool_.Text(status_.Text[0]), status_.Counter[0]},
                                 {pool_.Text(status_.Text[1]), status_.Counter[1]});
  instrStatusBuilt_ = true;
  return instrStatus_;
}

}  // namespace zarvik
