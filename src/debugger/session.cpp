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
#include "engine/behaviour_table.h"
#include "engine/engine.h"
#include "engine/run_history.h"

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

std::string LoadFailureText(const char* message, const TLoadDetail& detail, const std::string& path) {
  if (detail.Failure == TLoadFailure::CannotOpen) {
    return "Cannot open the program file \"" + path + "\": " + detail.Reason;
  }
  return message;
}

}  // namespace

TSession::TSession(TMachine& machine, TLogSink& log, TFrontEnd& frontEnd, TTextPool& pool)
    : machine_(machine), log_(log), frontEnd_(frontEnd), pool_(pool), code_(pool) {
  ChooseReportPath();
}

void TSession::Startup(const std::string& defsPath) {
  ReadDefinitions(defsPath);
  StartupRows();
}

void TSession::Startup(const TInstrDefs& defs) {
  machine_.InstrDefs = defs;
  defsResult_ = 1;
  defsProblem_ = DefsProblemText(TDefsProblem::None);
  StartupRows();
}

void TSession::StartupRows() {
  programPath_.clear();
  log_.AppendLog("Definitions loaded from instructions.txt");
  code_.InitialRows();
  frontEnd_.FillMemoryView();
  programLoaded_ = false;
  SetButtons(false);
  log_.AppendLog("memory initialised");
  log_.AppendLog("Status=EMPTY");
}

void TSession::ReadDefinitions(const std::string& path) {
  TDefsLoadResult detail;
  defsResult_ = LoadInstrDefs(machine_.InstrDefs, path.c_str(), &detail);
  defsProblem_ = DefsProblemText(detail.Problem);
  if (detail.Line > 0) defsProblem_ += " (line " + std::to_string(detail.Line) + ")";
}

bool TSession::Load(const std::string& path) {
  if (busy_ || running_) return false;
  sourceText_.reset();
  return LoadProgram(path);
}

bool TSession::LoadText(const std::string& name, std::string text) {
  if (busy_ || running_) return false;
  sourceText_ = std::move(text);
  return LoadProgram(name);
}

bool TSession::LoadProgram(const std::string& path) {
  TBusyScope busy(busy_);
  log_.ReleaseEarlierRun();
  if (!LoadInto(path)) {
    frontEnd_.ShowWarning(loadMessage_);
    programLoaded_ = false;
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
  stepStartCycle_ = machine_.CycleCount;
  code_.ProgramChanged();
  loadMessage_ = ok == 1 ? std::string() : LoadFailureText(message, detail, path);
  return ok == 1;
}

void TSession::Reset() {
  if (busy_ || running_) return;
  TBusyScope busy(busy_);
  ResetMachineState();
}

void TSession::ResetMachineState() {
  log_.ReleaseEarlierRun();
  SetButtons(false);
  ResetMachine(machine_);
  ClearHistory();
  rules_.ClearLineRules();
  stoppedAt_ = -1;
  stepStartCycle_ = machine_.CycleCount;
  machine_.InstrDefs.ClearIssueCounters();
  code_.ProgramChanged();
  frontEnd_.FillMemoryView();
  FillCodeView();
  frontEnd_.RegSeLChange();
  programLoaded_ = false;
  NotifyProgramReset();
  log_.AppendLog("Status=EMPTY");
}

void TSession::Restart() {
  if (!programLoaded_ || busy_ || running_) return;
  TBusyScope busy(busy_);
  log_.ReleaseEarlierRun();
  SetButtons(false);
  ResetMachine(machine_);
  ClearHistory();
  code_.ProgramChanged();
  frontEnd_.FillMemoryView();
  FillCodeView();
  frontEnd_.RegSeLChange();
  if (LoadInto(programPath_)) {
    SetButtons(true);
    machine_.InstrDefs.ClearIssueCounters();
    programLoaded_ = true;
    NotifyProgramReset();
    FillCodeView();
    frontEnd_.FillMemoryView();
    log_.AppendLog("Program reloaded from " + programPath_);
    log_.AppendLog("Status=READY");
    ShowInstrStatus();
  } else {
    frontEnd_.ShowWarning(loadMessage_);
    log_.AppendLog("Program load fail from " + programPath_);
    log_.AppendLog("Status=EMPTY");
    programLoaded_ = false;
    NotifyProgramReset();
  }
  code_.SelectCell(TCodeView::kColumnCycles, 1);
}

TStepOutcome TSession::Step() {
  if (busy_ || running_) return TStepOutcome::Refused;
  const TStepOutcome outcome = DoStep();
  stoppedAt_ = machine_.CurrentLine;
  return outcome;
}

TStepOutcome TSession::DoStep() {
  TBusyScope busy(busy_);
  const uint16_t start = machine_.CurrentLine;
  stepStartCycle_ = machine_.CycleCount;
  endReported_ = false;
  InstallReport();
  if (route_.LogMarksSteps) log_.BeginStep();
  if (!listeners_.empty()) {
    TEvent begin;
    begin.Kind = TEventKind::StepBegin;
    begin.Cycle = machine_.CycleCount;
    begin.Line = start;
    for (TEventListener* listener : listeners_) listener->OnEvent(begin);
  }
  // A step that an error ends is kept too: stepping back undoes what it did.
  const bool keepHistory = keepsHistory_;
  if (keepHistory) history_.Begin(machine_, engine_);
  const uint32_t ends = engine_.EndReports;
  try {
    if (RunHistoryOn()) [[unlikely]] {
      StepLineKept();
    } else {
      StepLine(machine_, engine_);
    }
  } catch (const TRunError& error) {
    if (keepHistory) history_.End(engine_);
    if (engine_.Report == nullptr && engine_.EndReports != ends) endReported_ = true;
    lastError_ = error.what();
    lastErrorLine_ = start;
    for (TEventListener* listener : listeners_) listener->OnStepEnd();
    if (hasViews_) {
      ShowViewsBeforeFailedStep();
      if (endReported_) frontEnd_.ShowMessage("End of Program");
    }
    frontEnd_.ShowError(lastError_);
    return TStepOutcome::Error;
  }
  if (keepHistory) history_.End(engine_);
  ++stepsTaken_;
  // Without a report the end is told here, once for each time it was met.
  if (engine_.Report == nullptr && engine_.EndReports != ends) {
    endReported_ = true;
    if (!hasViews_) {
      for (uint32_t n = engine_.EndReports - ends; n > 0; --n) frontEnd_.ShowMessage("End of Program");
    }
  }
  for (TEventListener* listener : listeners_) listener->OnStepEnd();
  if (hasViews_) {
    NoteStepForViews(start);
    // A run brings the views up to date when it lets events through and
    // when it ends; what they would show in between is never painted.
    if (!running_ || endReported_) FlushViews();
    if (endReported_) frontEnd_.ShowMessage("End of Program");
  }
  return endReported_ ? TStepOutcome::EndOfProgram : TStepOutcome::Completed;
}

// What a step leaves for the views that cannot be read later: the cycle
// count its first line showed when the step ended (a delay slot of a later
// step may run the line again without a step of its own).
void TSession::NoteStepForViews(uint16_t executedLine) {
  viewsStale_ = true;
  if (executedLine >= kMaxLines) return;
  if (!cyclesCellPending_[executedLine]) {
    cyclesCellPending_[executedLine] = true;
    pendingCyclesLines_.push_back(executedLine);
  }
  pendingCycles_[executedLine] = machine_.Lines[executedLine].LineCycles;
}

void TSession::FlushViews() {
  if (!viewsStale_) return;
  viewsStale_ = false;
  for (const uint16_t line : pendingCyclesLines_) {
    code_.SetNumberCell(TCodeView::kColumnCycles, code_.RowOfLine(machine_, line), pendingCycles_[line]);
    cyclesCellPending_[line] = false;
  }
  pendingCyclesLines_.clear();
  RefreshViews();
}

void TSession::RefreshViews() {
  code_.SelectCell(TCodeView::kColumnUpper, code_.RowOfLine(machine_, machine_.CurrentLine));
  frontEnd_.FillMemoryView();
  frontEnd_.RegSeLChange();
  ShowInstrStatus();
  frontEnd_.ShowFlags();
  frontEnd_.FillFastGrids();
}

// An error ended a step of a run: the views show the machine as the steps
// before it left it, as after a single step that fails. The failed step is
// undone for the refresh and run again, which ends in the same error.
void TSession::ShowViewsBeforeFailedStep() {
  // The failed step is run again: a reseed in it draws the same seed.
  TRunHistory::TClockScope clock(runHistory_, engine_, machine_, true);
  if (!viewsStale_ || !history_.Restore(machine_, engine_)) {
    FlushViews();
    return;
  }
  FlushViews();
  TEngineContext silent = engine_;
  silent.Report = nullptr;
  history_.Begin(machine_, silent);
  try {
    StepLine(machine_, silent);
  } catch (const TRunError&) {
  }
  history_.End(silent);
}

bool TSession::StepBack() {
  if (busy_ || running_ || !programLoaded_) return false;
  TBusyScope busy(busy_);
  {
    // The recent history runs steps again from its nearest copy.
    TRunHistory::TClockScope clock(runHistory_, engine_, machine_, true);
    if (!history_.Restore(machine_, engine_)) return StepBackFar();
  }
  if (RunHistoryOn() && runHistory_.Position() > 0) runHistory_.ForgetAfter(runHistory_.Position() - 1);
  // Every line the step executed (a delay slot is a second one) shows its
  // cycle count as it was before.
  for (const uint16_t line : history_.RestoredLines()) {
    code_.SetNumberCell(TCodeView::kColumnCycles, code_.RowOfLine(machine_, line),
                        machine_.Lines[line].LineCycles);
  }
  stoppedAt_ = machine_.CurrentLine;
  stepStartCycle_ = machine_.CycleCount;
  RefreshViews();
  log_.AppendLog("Stepped back to line " + std::to_string(machine_.CurrentLine));
  return true;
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

TRunOutcome TSession::Run(uint64_t maxSteps, bool leaveBreakpoint) {
  if (running_) {
    RequestStop();
    return TRunOutcome::Refused;
  }
  if (busy_) return TRunOutcome::Refused;
  lastWatchHit_ = -1;
  const uint64_t start = stepsTaken_;
  bool leave = leaveBreakpoint;
  // A breakpoint whose rule says go on (a condition that does not hold, a
  // hit count not reached, a logpoint) is stepped over and the run goes on.
  for (;;) {
    const uint64_t taken = stepsTaken_ - start;
    if (maxSteps != 0 && taken >= maxSteps) return TRunOutcome::MaxSteps;
    const TRunOutcome outcome = RunOnce(maxSteps == 0 ? 0 : maxSteps - taken, leave);
    leave = false;
    if (outcome != TRunOutcome::Breakpoint || !rules_.HasLineRule(machine_.CurrentLine)) return outcome;
    std::string logText;
    if (rules_.OnArrive(machine_, machine_.CurrentLine, logText) == TLineDecision::Stop) return outcome;
    if (!logText.empty()) log_.AppendLog(logText);
    if (machine_.Lines[machine_.CurrentLine].Marker == 'E') return TRunOutcome::End;
    if (stopRequested_) {
      stopRequested_ = false;
      return TRunOutcome::Stopped;
    }
    const TStepOutcome step = WatchedStep();
    if (step == TStepOutcome::Error) return TRunOutcome::Error;
    if (lastWatchHit_ >= 0) return TRunOutcome::Watchpoint;
    if (step == TStepOutcome::EndOfProgram) return TRunOutcome::End;
  }
}

// One run up to a breakpoint, the end, a stop request or the bound.
TRunOutcome TSession::RunOnce(uint64_t maxSteps, bool leaveBreakpoint) {
  if (rules_.HasWatches()) return RunWatching(maxSteps, leaveBreakpoint);
  running_ = true;
  stopRequested_ = false;
  TRunOutcome outcome = TRunOutcome::Stopped;
  uint64_t steps = 0;
  if (route_.Route == TReportRoute::None && !frontEnd_.HasViews() && !frontEnd_.KeepsStepHistory()) {
    outcome = RunHeadless(maxSteps, leaveBreakpoint);
    running_ = false;
    return outcome;
  }
  // The run command came from the event loop just now.
  lastEvents_ = std::chrono::steady_clock::now();
  // The steps of the run find their context already active.
  TActiveEngineScope active(engine_);
  // The first step may leave the breakpoint the run starts on; the stop
  // check of every other step stays as it is.
  bool failed = false;
  bool ended = false;
  if (leaveBreakpoint && AtLeavableBreakpoint()) {
    ended = AtEndMarker();
    if (!ended) {
      ++steps;
      failed = DoStep() == TStepOutcome::Error;
      if (!failed) MaybeLetEventsThrough();
    }
  }
  if (ended) outcome = TRunOutcome::End;
  while (!failed && !ended) {
    if (AtRunStop(outcome)) break;
    if (stopRequested_) {
      outcome = TRunOutcome::Stopped;
      break;
    }
    if (maxSteps != 0 && steps >= maxSteps) {
      outcome = TRunOutcome::MaxSteps;
      break;
    }
    ++steps;
    failed = DoStep() == TStepOutcome::Error;
    if (!failed) MaybeLetEventsThrough();
  }
  if (failed) outcome = TRunOutcome::Error;
  FlushViews();
  stoppedAt_ = machine_.CurrentLine;
  running_ = false;
  stopRequested_ = false;
  return outcome;
}

// The run of a front end without views, log or listeners: the same steps with
// nothing to refresh between them.
// Nothing listens to the tries, so no report is installed; an end of the
// program met inside a step (a delay slot) is told after that step.
TRunOutcome TSession::RunHeadless(uint64_t maxSteps, bool leaveBreakpoint) {
  TBusyScope busy(busy_);
  engine_.Report = nullptr;
  TRunOutcome outcome = TRunOutcome::Stopped;
  uint64_t steps = 0;
  uint32_t ends = engine_.EndReports;
  const auto tellEnds = [&] {
    for (uint32_t n = engine_.EndReports - ends; n > 0; --n) frontEnd_.ShowMessage("End of Program");
    ends = engine_.EndReports;
  };
  try {
    // The engine runs the steps up to a stop, or up to a step that reported
    // the end of the program, which is told here before the run goes on.
    bool leave = leaveBreakpoint && AtLeavableBreakpoint();
    const bool ended = leave && AtEndMarker();
    if (ended) outcome = TRunOutcome::End;
    while (!ended && (leave || !AtRunStop(outcome))) {
      if (maxSteps != 0 && steps >= maxSteps) {
        outcome = TRunOutcome::MaxSteps;
        break;
      }
      const uint32_t before = engine_.EndReports;
      const uint64_t bound = maxSteps != 0 ? maxSteps : UINT64_MAX;
      if (leave) {
        // The engine holds in front of every breakpoint: the first step
        // passes the one the run starts on with it cleared for that step.
        leave = false;
        TProgramLine& line = machine_.Lines[machine_.CurrentLine];
        const int32_t breakpoint = line.Breakpoint;
        line.Breakpoint = 0;
        struct TRestore {
          TProgramLine& Line;
          int32_t Value;
          ~TRestore() { Line.Breakpoint = Value; }
        } restore{line, breakpoint};
        RunStepsKept(steps + 1, steps);
      }
      if (engine_.EndReports == before) RunStepsKept(bound, steps);
      tellEnds();
    }
  } catch (const TRunError& error) {
    // An end reported before the error in the same step is told first, as a
    // step with a log tells it.
    tellEnds();
    lastError_ = error.what();
    frontEnd_.ShowError(lastError_);
    outcome = TRunOutcome::Error;
  }
  stepsTaken_ += steps;
  stoppedAt_ = machine_.CurrentLine;
  InstallReport();
  return outcome;
}

// One step through the whole run's history: a copy before it when one is
// due, and the seeds it draws noted. Out of line, so that a step without
// the history pays nothing for it.
[[gnu::noinline]] void TSession::StepLineKept() {
  runHistory_.BeforeStep(machine_);
  try {
    TRunHistory::TClockScope clock(runHistory_, engine_, machine_, false);
    StepLine(machine_, engine_);
  } catch (const TRunError&) {
    runHistory_.Advance(1);
    throw;
  }
  runHistory_.Advance(1);
}

// RunSteps, stopping where the run history takes a copy.
void TSession::RunStepsKept(uint64_t bound, uint64_t& steps) {
  if (!RunHistoryOn()) {
    RunSteps(machine_, engine_, bound, steps);
    return;
  }
  runHistory_.BeforeStep(machine_);
  const uint64_t from = steps;
  TRunHistory::TClockScope clock(runHistory_, engine_, machine_, false);
  try {
    RunSteps(machine_, engine_, std::min(bound, steps + runHistory_.StepsUntilCopy()), steps);
  } catch (const TRunError&) {
    runHistory_.Advance(steps - from);
    throw;
  }
  runHistory_.Advance(steps - from);
}

// A run with watchpoints: one step at a time, each looked at after it.
TRunOutcome TSession::RunWatching(uint64_t maxSteps, bool leaveBreakpoint) {
  running_ = true;
  stopRequested_ = false;
  TRunOutcome outcome = TRunOutcome::Stopped;
  uint64_t steps = 0;
  lastEvents_ = std::chrono::steady_clock::now();
  // The first step may leave the breakpoint the run starts on, as in RunOnce.
  bool leave = leaveBreakpoint && AtLeavableBreakpoint();
  const bool ended = leave && AtEndMarker();
  if (ended) outcome = TRunOutcome::End;
  while (!ended && (leave || !AtRunStop(outcome))) {
    leave = false;
    if (stopRequested_) {
      outcome = TRunOutcome::Stopped;
      break;
    }
    if (maxSteps != 0 && steps >= maxSteps) {
      outcome = TRunOutcome::MaxSteps;
      break;
    }
    ++steps;
    if (WatchedStep() == TStepOutcome::Error) {
      outcome = TRunOutcome::Error;
      break;
    }
    if (lastWatchHit_ >= 0) {
      outcome = TRunOutcome::Watchpoint;
      break;
    }
    MaybeLetEventsThrough();
  }
  FlushViews();
  stoppedAt_ = machine_.CurrentLine;
  running_ = false;
  stopRequested_ = false;
  return outcome;
}

TStepOutcome TSession::StepWatched() {
  if (busy_ || running_) return TStepOutcome::Refused;
  return WatchedStep();
}

// A step with the watchpoints looked at around it; a hit is logged.
TStepOutcome TSession::WatchedStep() {
  lastWatchHit_ = -1;
  if (!rules_.HasWatches()) return DoStep();
  rules_.BeforeStep(machine_);
  const TStepOutcome outcome = DoStep();
  lastWatchHit_ = rules_.CountAfterStep(machine_);
  if (lastWatchHit_ >= 0) {
    log_.AppendLog("Watchpoint " + rules_.WatchTargets()[static_cast<std::size_t>(lastWatchHit_)].Text() +
                   " written");
  }
  return outcome;
}

void TSession::ClearHistory() {
  history_.Clear();
  runHistory_.Clear();
  rules_.ResetHits();
}

// Back over a step the recent history no longer holds: rebuilt from the
// whole run's nearest copy.
bool TSession::StepBackFar() {
  if (!RunHistoryOn() || runHistory_.Position() <= runHistory_.Oldest()) return false;
  RebuildAt(runHistory_.Position() - 1);
  return true;
}

// Any earlier step made the present: the recent history no longer leads to
// it, and every line's cycle count may have changed.
void TSession::RebuildAt(uint64_t position) {
  history_.Clear();
  runHistory_.Rebuild(machine_, engine_, position);
  for (int line = 0; line < machine_.LineCount; ++line) {
    code_.SetNumberCell(TCodeView::kColumnCycles, code_.RowOfLine(machine_, line),
                        machine_.Lines[line].LineCycles);
  }
  RefreshViews();
  log_.AppendLog("Stepped back to line " + std::to_string(machine_.CurrentLine));
}

namespace {

// A reverse search's view of breakpoints and watchpoints.
class TStopProbe : public TReplayProbe {
 public:
  TStopProbe(TStopRules& rules, bool lineBreakpoints) : rules_(rules), lineBreakpoints_(lineBreakpoints) {}
  bool IsStop(const TMachine& machine) override {
    const uint16_t line = machine.CurrentLine;
    atBreakpoint_ = lineBreakpoints_ && line < machine.LineCount && machine.Lines[line].Breakpoint != 0 &&
                    rules_.StopsAt(machine, line);
    if (atBreakpoint_) lastWasWatch_ = false;
    return atBreakpoint_;
  }
  void BeforeStep(const TMachine& machine) override {
    if (rules_.HasWatches()) rules_.BeforeStep(machine);
  }
  bool AfterStep(const TMachine& machine) override {
    if (!rules_.HasWatches()) return false;
    const int hit = rules_.AfterStep(machine);
    if (hit >= 0) {
      lastWasWatch_ = true;
      watch_ = hit;
    }
    return hit >= 0;
  }
  // Valid for the latest hit when the search ends.
  bool LastWasWatch() const { return lastWasWatch_; }
  int Watch() const { return watch_; }

 private:
  TStopRules& rules_;
  bool lineBreakpoints_;
  bool atBreakpoint_ = false;
  bool lastWasWatch_ = false;
  int watch_ = -1;
};

}  // namespace

TReverseOutcome TSession::ReverseContinue() {
  if (busy_ || running_ || !programLoaded_ || !RunHistoryOn()) return TReverseOutcome::Refused;
  TBusyScope busy(busy_);
  lastWatchHit_ = -1;
  if (runHistory_.Position() <= runHistory_.Oldest()) return TReverseOutcome::Start;
  TStopProbe probe(rules_, true);
  uint64_t found = 0;
  // A stretch's hits come in order, so the kind of the last one the probe
  // saw is the answer's.
  if (!runHistory_.FindLatestStop(machine_, engine_, probe, found)) {
    RebuildAt(runHistory_.Oldest());
    return TReverseOutcome::Start;
  }
  RebuildAt(found);
  if (!probe.LastWasWatch()) return TReverseOutcome::Breakpoint;
  lastWatchHit_ = probe.Watch();
  return TReverseOutcome::Watchpoint;
}

TReverseOutcome TSession::GoBackToWriter(const TWatchTarget& target) {
  if (busy_ || running_ || !programLoaded_ || !RunHistoryOn()) return TReverseOutcome::Refused;
  TBusyScope busy(busy_);
  TStopRules only;
  std::string error;
  only.AddWatch({target.Text(), ""}, error);
  TStopProbe probe(only, false);
  uint64_t found = 0;
  if (runHistory_.Position() > runHistory_.Oldest() &&
      runHistory_.FindLatestStop(machine_, engine_, probe, found)) {
    RebuildAt(found);
    return TReverseOutcome::Watchpoint;
  }
  // Back to the present, as it was; the recent history still leads to it.
  runHistory_.Rebuild(machine_, engine_, runHistory_.Position());
  return TReverseOutcome::NotFound;
}

void TSession::ToggleBreakpoint() {
  code_.ToggleBreakpoint(machine_, log_);
  const int line = code_.LineOfRow(machine_, code_.SelectedRow());
  if (line >= 0 && line < machine_.LineCount && machine_.Lines[line].Breakpoint == 0)
    rules_.ClearLineRule(line);
}

void TSession::SetBreakpoint(int line, bool on) {
  if (line < 0 || line >= machine_.LineCount) return;
  const int row = code_.RowOfLine(machine_, line);
  code_.SetRowBreakpoint(machine_, row, on ? 1 : 0);
  code_.SetCell(TCodeView::kColumnBreakpoint, row, on ? "O" : kMiddleDot);
  if (!on) rules_.ClearLineRule(line);
}

void TSession::ToggleBreakpointAt(int row) { code_.ToggleBreakpointAt(machine_, log_, row); }

bool TSession::LoadMemoryImage(const std::string& path) {
  if (busy_ || running_) return false;
  TBusyScope busy(busy_);
  std::string error;
  return MemoryImageRead(ReadMemoryImageFile(machine_, path, error), error, path);
}

bool TSession::LoadMemoryImageText(const std::string& text, const std::string& name) {
  if (busy_ || running_) return false;
  TBusyScope busy(busy_);
  std::vector<TMemoryImageEntry> entries;
  std::string error;
  const bool parsed = ParseMemoryImage(text, entries, error);
  for (const TMemoryImageEntry& entry : entries) machine_.DataMemory[entry.Address] = entry.Value;
  return MemoryImageRead(parsed, error, name);
}

bool TSession::MemoryImageRead(bool read, const std::string& error, const std::string& path) {
  if (!read) {
    frontEnd_.ShowMessage(error);
    log_.AppendLog("Memory load fail from " + path);
    return false;
  }
  // Steps kept from before would give back stores over the new image.
  ClearHistory();
  frontEnd_.FillMemoryView();
  log_.AppendLog("Memory loaded from " + path);
  return true;
}

bool TSession::SaveMemoryImage(const std::string& path) {
  if (busy_ || running_) return false;
  std::string error;
  if (!WriteMemoryImageFile(machine_, path, error)) {
    frontEnd_.ShowMessage(error);
    return false;
  }
  log_.AppendLog("Memory saved to " + path);
  return true;
}

bool TSession::SaveProgram(const std::string& path) {
  if (busy_ || running_ || !programLoaded_) return false;
  std::string error;
  if (!WriteProgramSourceFile(machine_, path, error)) {
    frontEnd_.ShowMessage(error);
    return false;
  }
  log_.AppendLog("Program saved to " + path);
  return true;
}
bool TSession::LoadDefinitions(const std::string& path) {
  if (busy_ || running_) return false;
  TBusyScope busy(busy_);
  // Read aside first: a file that cannot be read whole leaves the table and
  // the loaded program as they are.
  auto candidate = std::make_unique<TInstrDefs>();
  TDefsLoadResult detail;
  if (LoadInstrDefs(*candidate, path.c_str(), &detail) != 1) {
    std::string problem = DefsProblemText(detail.Problem);
    if (detail.Line > 0) problem += " (line " + std::to_string(detail.Line) + ")";
    frontEnd_.ShowMessage("Cannot use the definitions file \"" + path + "\": " + problem);
    log_.AppendLog("Definitions load fail from " + path);
    return false;
  }
  machine_.InstrDefs = *candidate;
  defsResult_ = 1;
  defsProblem_ = DefsProblemText(TDefsProblem::None);
  log_.AppendLog("Definitions loaded from " + path);
  // The program was assembled against the old table: it is cleared with
  // the machine, as the reset command does.
  ResetMachineState();
  return true;
}

void TSession::NotifyProgramReset() {
  for (TEventListener* listener : listeners_) listener->OnProgramReset();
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
  engine_.Report = route_.Route == TReportRoute::None ? nullptr : &TSession::ReportStep;
  engine_.ReportContext = this;
  hasViews_ = frontEnd_.HasViews();
}

// The debug log's lines of a try or a completed line (a waited cycle has
// none).
inline void TSession::LogEvent(const TEvent& event) {
  const int32_t current = event.Line;
  if (event.Kind == TEventKind::Completion) {
    const int row = code_.RowOfLine(machine_, current - 1);
    const uint32_t upper = code_.CellId(TCodeView::kColumnUpper, row);
    const uint32_t lower = code_.CellId(TCodeView::kColumnLower, row);
    if (!logTimed_) [[likely]] {
      log_.AppendCompleted(current, upper, lower);
      return;
    }
    log_.AppendTimedCompleted(event, upper, lower);
    return;
  }
  if (event.Cause == TCause::Wait) return;
  const int32_t unit = event.Unit;
  const uint32_t text =
      code_.CellId(TCodeView::kColumnUpper + (unit == 0 ? 0 : 1), code_.RowOfLine(machine_, current));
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
    endReported_ = true;
    for (TEventListener* listener : listeners_) listener->OnEvent(event);
    // A window tells it when the step has ended and its views show it.
    if (!hasViews_) frontEnd_.ShowMessage("End of Program");
    return;
  }
  if (logEnabled_) LogEvent(event);
  for (TEventListener* listener : listeners_) {
    if (listener->TakesTries()) listener->OnEvent(event);
  }
}

// Between steps and between rows of a fill, never inside a step: what the
// user does meanwhile (an edit, a breakpoint) meets the machine between two
// steps, and the views are brought up to date first.
void TSession::MaybeLetEventsThrough() {
  if ((++eventChecks_ & 63u) != 0) return;
  if (!frontEnd_.HasViews()) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - lastEvents_ < kEventInterval) return;
  lastEvents_ = now;
  FlushViews();
  frontEnd_.LetEventsThrough();
}

void TSession::SetButtons(bool enabled) {
  buttonsEnabled_ = enabled;
  frontEnd_.ProgramButtonsChanged(enabled);
}

void TSession::FillCodeView() {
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
  frontEnd_.InstrStatusChanged();
}

const std::string& TSession::InstrStatus() const {
  if (instrStatusBuilt_ || !status_.Valid) return instrStatus_;
  auto canIssue = [](int32_t e) {
    return e <= 1 ? std::string("Inmediatly")
                  : std::string("After ").append(std::to_string(e - 1)).append(" cycles");
  };
  std::string text;
  auto add = [&text](const std::string& lineText) {
    text += lineText;
    text += '\n';
  };
  const char* const names[2] = {"    Instrucion UPPER    ", "    Instrucion LOWER    "};
  for (int unit = 0; unit < 2; ++unit) {
    add("------------------------");
    add(names[unit]);
    add("------------------------");
    add(std::string(" [").append(pool_.Text(status_.Text[unit])).append("] "));
    add("Can be executed...");
    add(canIssue(status_.Counter[unit]));
    add("");
  }
  add("NOTE: Information is regarding instruction throughput.");
  add("Other issues such Register STALL may occur.");
  instrStatus_ = text;
  instrStatusBuilt_ = true;
  return instrStatus_;
}

}  // namespace zarvik
