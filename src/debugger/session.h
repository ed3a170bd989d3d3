// Execution control without a toolkit: start-up, load, reset, restart, step
// and run, the route of the engine's events to the debug log and the
// listeners, the program state and the instruction-status text. The window,
// the runner, the adapter and the Python module are front ends over it: it
// tells them what changed and what to say (session_observer.h), and drives
// no view of theirs.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "asm/assembler.h"
#include "core/engine_context.h"
#include "core/machine.h"
#include "debugger/event_listener.h"
#include "debugger/reverse_execution.h"
#include "debugger/run_control.h"
#include "debugger/session_observer.h"
#include "debugger/stop_rules.h"
#include "present/code_view.h"
#include "present/debug_log.h"
#include "present/text_pool.h"

namespace zarvik {

// Where the engine's events go, chosen in one place when the log or the
// listeners change.
enum class TReportRoute : uint8_t {
  None,      // nothing takes them: the engine runs without a report
  LogOnly,   // only the log takes the tries; listeners hear steps and ends
  Everyone,  // the log (when enabled) and every listener that takes tries
};
struct TRouteChoice {
  TReportRoute Route = TReportRoute::None;
  // The log flags each step's first line for the listeners that read it.
  bool LogMarksSteps = false;
};
TRouteChoice ChooseRoute(bool logEnabled, bool logKeepsTiming, bool anyListener, bool anyListenerTakesTries);

class TSession {
 public:
  TSession(TMachine& machine, TLogSink& log, TFrontEnd& frontEnd, TTextPool& pool);

  // Window creation: reads the definitions (first from `defsPath`), writes
  // the start-up rows and the three start-up log lines.
  void Startup(const std::string& defsPath);
  // The same with a definitions table read beforehand (from text).
  void Startup(const TInstrDefs& defs);
  // The load command after the user chose `path`.
  // A failed load's problem: Syntax (the line, the cause), CannotOpen or
  // BehaviourNotBuilt, with the loader's message as its text.
  TCommandResult Load(const std::string& path);
  // Loads a source given as text (read from a pipe); `name` stands for the
  // file in messages. A restart assembles the same text again.
  TCommandResult LoadText(const std::string& name, std::string text);
  void Reset();
  // Refused when no program is loaded or a command runs; else the reload's
  // answer, as Load gives it.
  TCommandResult Restart();
  TStepResult Step();
  // `count` step commands, as many as the end of the program or an error
  // leave; the result is the last one's, with the cycles of them all.
  TStepResult Steps(uint64_t count);
  // A step as a run takes it: the watchpoints are looked at after it
  // (LastWatchHit).
  TStepResult StepWatched();
  // The one run loop: steps while the current line has no breakpoint (or one
  // whose rule says go on) and is not the end, within the bounds of
  // `control`, looking at the watchpoints after each step.
  TRunResult Run(const TRunControl& control);
  // The same with at most `maxSteps` steps (0: no bound) and no poll.
  TRunResult Run(uint64_t maxSteps = 0, bool leaveBreakpoint = false);
  // Ends a running Run after its current step; from any thread.
  void RequestStop() { stopRequested_.store(true, std::memory_order_relaxed); }
  void ToggleBreakpoint();
  // Sets or clears line `line`'s breakpoint (a rule of its own is dropped
  // with it).
  void SetBreakpoint(int line, bool on);
  // The toggle on body row `row` of the code view.
  void ToggleBreakpointAt(int row);

  // Data-memory images: one quadword a line, "ADDRESS: X Y Z W". A load
  // checks the whole file before writing anything; an error (naming its
  // line) is shown and leaves memory as it was.
  TCommandResult LoadMemoryImage(const std::string& path);
  // The same over image text; `name` stands for the path in the log.
  TCommandResult LoadMemoryImageText(const std::string& text, const std::string& name);
  // The one save path of every front end: the whole file is written beside
  // the old one and replaces it only when complete.
  TCommandResult SaveMemoryImage(const std::string& path);
  // Writes the loaded program as a source that assembles back to the same
  // program store.
  TCommandResult SaveProgram(const std::string& path);
  // Step back, reverse-continue, "who wrote this" and the edits they keep
  // exact: one object over both histories.
  TReverseExecution& Reverse() { return reverse_; }
  const TReverseExecution& Reverse() const { return reverse_; }

  // Conditions, hit counts and log messages of breakpoints, and watchpoints:
  // a run applies them, a reverse-continue looks for them back in the run.
  TStopRules& StopRules() { return rules_; }
  // The watchpoint the last run or reverse-continue stopped at (-1: none).
  int LastWatchHit() const { return lastWatchHit_; }
  // The condition the last run or watched step could not evaluate (Empty
  // when none): Kind Expression, ProgramLine the breakpoint's line or the
  // line whose step wrote the watched target, Text the log's line.
  const TProblem& ConditionProblem() const { return conditionProblem_; }
  // Reads another definitions file and resets, as the reset command does.
  TCommandResult LoadDefinitions(const std::string& path);

  bool Busy() const { return busy_; }
  bool Running() const { return running_; }
  bool ProgramLoaded() const { return programLoaded_; }
  bool ProgramButtonsEnabled() const { return buttonsEnabled_; }
  const std::string& ProgramPath() const { return programPath_; }
  const std::string& LastError() const { return lastError_; }
  // The program line whose step the last error ended (-1 before any).
  int LastErrorLine() const { return lastErrorLine_; }
  // The instruction-status panel's text as of the last ShowInstrStatus.
  const std::string& InstrStatus() const;
  // The loader's answer of the last load or restart (for messages).
  const std::string& LoadMessage() const { return loadMessage_; }
  // The loader's detail of the last load or restart: the line and the cause
  // of a syntax error.
  const TLoadDetail& LoadDetail() const { return loadDetail_; }
  int DefinitionsResult() const { return defsResult_; }
  const std::string& DefinitionsProblem() const { return defsProblem_; }
  uint64_t StepsTaken() const { return stepsTaken_; }
  // The cycles since the program was loaded (or the machine reset), in 64
  // bits: the machine's own counter is a 32-bit register that wraps. Going
  // back (step back, reverse-continue) takes it back with the machine.
  uint64_t CycleTotal() const { return static_cast<uint64_t>(machine_.RegisterTick() - tickAtStart_); }
  // The cycles of the last step command or of a run's last step (0 after a
  // load, reset or any going back).
  uint64_t LastStepCycles() const { return CycleTotal() - stepStartTotal_; }

  TMachine& Machine() { return machine_; }
  TCodeView& Code() { return code_; }
  const TCodeView& Code() const { return code_; }
  TLogSink& Log() { return log_; }

  // More observers beside the front end; told after it, in the order added.
  void AddObserver(TSessionObserver* observer);
  void RemoveObserver(TSessionObserver* observer);

  void AddListener(TEventListener* listener);
  void RemoveListener(TEventListener* listener);
  TReportRoute Route() const { return route_.Route; }
  // The engine's context: its seed clock, the form of the behaviours.
  TEngineContext& Engine() { return engine_; }

  // Fills the instruction-status text for the current line (after every
  // step, load and restart; the observers are told at the command's end).
  void ShowInstrStatus();

 private:
  static void ReportStep(void* context, const TEvent& event);
  void InstallReport();
  void ChooseReportPath();
  void NotifyProgramReset();
  TRunOutcome RunLoop(const TRunControl& control, uint64_t& steps);
  bool RunsFast() const;
  bool StepsFollowed() const;
  bool RunFast(const TRunControl& control, uint64_t& steps);
  static void BatchStepBegins(void* context, uint16_t line);
  void EndBatch(bool completed, uint32_t endsMet);
  void AdjustBatch(std::chrono::steady_clock::duration took);
  void PollRun(const TRunControl& control, uint64_t steps, uint64_t& polledAt, bool afterBatch);
  bool StopWanted(const TRunControl& control) const {
    return stopRequested_.load(std::memory_order_relaxed) ||
           (control.Stop != nullptr && control.Stop->load(std::memory_order_relaxed));
  }
  void MarkCycleStart();
  TProblem RunTimeProblem() const;
  void NoteConditionProblem(int line, int watch);
  TStepOutcome WatchedStep();
  void ClearHistory();
  void OnEvent(const TEvent& event);
  void LogEvent(const TEvent& event);
  void MaybeLetEventsThrough();
  void Changed(TChanges what) { pending_ |= what; }
  void Publish();
  void PublishBeforeFailedStep(bool kept);
  void TellEnds(uint32_t count);
  void TellMessage(const std::string& text);
  void TellError(const std::string& text);
  void TellWarning(const std::string& text);
  void ChooseFollowed();
  void SetButtons(bool enabled);
  void FillCodeView();
  bool LoadProgram(const std::string& path);
  bool LoadInto(const std::string& path);
  void StartupRows();
  TCommandResult MemoryImageRead(bool read, const TProblem& problem, const std::string& path);
  bool AtRunStop(TRunOutcome& outcome) const;
  bool AtLeavableBreakpoint() const;
  bool AtEndMarker() const;
  TStepOutcome DoStep();
  void TellStepBegins(uint16_t line);
  void TellStepEnds(uint16_t line);
  void NoteStepForViews(uint16_t executedLine);
  void ResetMachineState();
  void ReadDefinitions(const std::string& path);

  TMachine& machine_;
  TLogSink& log_;
  TFrontEnd& frontEnd_;
  TTextPool& pool_;
  TCodeView code_;
  std::vector<TEventListener*> listeners_;
  TEngineContext engine_;
  // The step of a batch that began last, not yet told as ended.
  bool batchStepOpen_ = false;
  uint16_t batchStepLine_ = 0;
  // Steps in a batch of a run that polls on time, kept near a millisecond.
  uint64_t batchSteps_ = 4096;
  TStopRules rules_;
  // What the reverse execution reaches of the session.
  class TReverseSide final : public TReverseHost {
   public:
    explicit TReverseSide(TSession& session) : session_(session) {}
    const char* RefusalCause(bool needsProgram) const override;
    void HoldCommands(bool held) override { session_.busy_ = held; }
    std::atomic<bool>& StopRequest() override { return session_.stopRequested_; }
    uint64_t CyclesSinceLoad() const override { return session_.CycleTotal(); }
    void NoteWatchHit(int watch) override { session_.lastWatchHit_ = watch; }
    void PresentRestored() override;
    void StoppedHere() override;

   private:
    TSession& session_;
  };
  TReverseSide reverseSide_{*this};
  TReverseExecution reverse_;
  int lastWatchHit_ = -1;
  TProblem conditionProblem_;

  bool programLoaded_ = false;
  bool buttonsEnabled_ = false;
  bool busy_ = false;
  bool running_ = false;
  std::atomic<bool> stopRequested_ = false;
  // Taken from the log and the listeners when they change.
  TRouteChoice route_;
  bool logEnabled_ = false;
  bool logTimed_ = false;      // the log keeps each try's cycle and cause
  bool keepsHistory_ = false;  // asked of the front end with the route
  // Someone shows the code view's cycle cells and selection step by step.
  bool cellsFollowed_ = false;
  std::vector<TSessionObserver*> observers_;
  std::string programPath_;
  struct TStatusSnapshot {
    bool Valid = false;
    uint32_t Text[2] = {0, 0};  // code-view cell texts of both halves
    int32_t Counter[2] = {0, 0};
  };
  TStatusSnapshot status_;
  mutable std::string instrStatus_;
  mutable bool instrStatusBuilt_ = false;
  std::string lastError_;
  int lastErrorLine_ = -1;
  // The line where the last step or run stopped; -1 after a load or reset.
  int stoppedAt_ = -1;
  std::string loadMessage_;
  TLoadDetail loadDetail_;
  std::optional<std::string> sourceText_;  // a source given as text, not as a file
  int defsResult_ = 0;
  std::string defsProblem_;
  uint64_t stepsTaken_ = 0;
  int64_t tickAtStart_ = 0;      // the machine's register tick where the cycle total is 0
  uint64_t stepStartTotal_ = 0;  // the cycle total where the last step began
  uint32_t eventChecks_ = 0;
  // The changes not yet told: they are told at the end of a command, at a
  // run's polls, and before a message.
  TChanges pending_;
  std::vector<uint16_t> pendingCyclesLines_;
  std::vector<bool> cyclesCellPending_ = std::vector<bool>(kMaxLines);
  std::vector<int32_t> pendingCycles_ = std::vector<int32_t>(kMaxLines);
  std::chrono::steady_clock::time_point lastEvents_{};
};

}  // namespace zarvik
