// A machine with its session for scripts: the session front end without
// views, with the debug log, the profile and the report events kept as data.
// No Python here, so that sweeps run it on threads that hold no interpreter.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/event.h"
#include "core/machine.h"
#include "core/problem.h"
#include "debugger/event_listener.h"
#include "debugger/execution_history.h"
#include "debugger/run_control.h"
#include "debugger/session.h"
#include "present/debug_log.h"
#include "present/text_pool.h"
#include "replay_journal.h"

namespace zarvik {

struct TMachineState;

struct TScriptOptions {
  bool Log = true;      // keep the debug log
  bool Profile = true;  // work the report stream into the per-line profile
  bool Events = false;  // keep every report with its cycle and cause
  bool History = true;  // keep the step history, for stepping back
  // Leaves the reset of a new machine to the load that follows at once
  // (a load resets first): a sweep job spares one pass over its memory.
  bool LoadFollows = false;
  // How far a recycled machine's lines and labels were ever written (its
  // earlier programs' extent): a new script clears only those.
  int RecycledLines = kMaxLines;
  int RecycledLabels = kMaxLabels;
};

// Message boxes become entries of a list; a run-time error is kept apart.
class TScriptFrontEnd : public TFrontEnd {
 public:
  explicit TScriptFrontEnd(bool keepsHistory) : keepsHistory_(keepsHistory) {}
  void ShowMessage(const std::string& text) override { Messages.push_back(text); }
  void ShowError(const std::string& text) override { Messages.push_back(text); }
  bool KeepsStepHistory() const override { return keepsHistory_; }

  std::vector<std::string> Messages;

 private:
  bool keepsHistory_;
};

// The profile of the runner's --profile (the same listener), cleared when
// the program is loaded again or the machine reset, and the events when
// asked for.
class TScriptListener : public TEventListener {
 public:
  TScriptListener(bool profile, bool events) : keepProfile_(profile), keepEvents_(events) {}
  void OnEvent(const TEvent& event) override {
    if (keepProfile_) profile_.OnEvent(event);
    if (keepEvents_) events_.push_back(event);
  }
  void OnStepEnd() override {
    if (keepProfile_) profile_.OnStepEnd();
  }
  void OnProgramReset() override {
    profile_.OnProgramReset();
    events_.clear();
  }

  const TProfile& Profile() const { return profile_.Profile(); }
  const std::vector<TEvent>& Events() const { return events_; }
  // Between steps: puts back what a copy of another listener kept.
  void SetProfileLine(int line, const TLineProfile& counts) { profile_.SetLine(line, counts); }
  void SetEvents(const std::vector<TEvent>& events) {
    if (keepEvents_) events_ = events;
  }

 private:
  bool keepProfile_;
  bool keepEvents_;
  TProfileListener profile_;
  std::vector<TEvent> events_;
};

enum class TScriptStop {
  None,
  Completed,
  End,
  Breakpoint,
  MaxSteps,
  Stopped,
  Error,
  Interrupted,
  Refused,
  Watchpoint,
  ConditionError
};
const char* ScriptStopName(TScriptStop stop);
// A problem as a script shows it: the specified text when it has one.
inline std::string ProblemText(const TProblem& problem) {
  return problem.Text.empty() ? problem.Cause : problem.Text;
}
TScriptStop ScriptStopOf(TRunOutcome outcome);
TScriptStop ScriptStopOf(TStepOutcome outcome);

// How a script runs: the session's run control, with a question asked
// between chunks of steps (a false answer ends the run as Interrupted).
struct TScriptRun {
  uint64_t MaxSteps = 0;  // 0: no bound
  bool LeaveBreakpoint = true;
  uint64_t PollSteps = 1 << 16;
  std::function<bool()> KeepGoing;
};

class TScriptMachine {
 public:
  // `defs` is copied: the issue counters belong to each machine. `pool`,
  // when given, holds the texts instead of a pool of the machine's own (a
  // pool only interns texts, so one thread's machines may share one).
  // `recycled`, when given, is a machine of an earlier script whose memory is
  // used again (as new as a fresh one): a sweep's worker spares the
  // allocator a megabyte and its page faults for every job.
  TScriptMachine(const TInstrDefs& defs, const TScriptOptions& options, TTextPool* pool = nullptr,
                 std::unique_ptr<TMachine> recycled = nullptr);
  TScriptMachine(const TScriptMachine&) = delete;
  TScriptMachine& operator=(const TScriptMachine&) = delete;
  ~TScriptMachine();

  TCommandResult Load(const std::string& path) {
    return Command([&] { return session_.Load(path); }, true);
  }
  TCommandResult LoadText(const std::string& source, const std::string& name) {
    return Command([&] { return session_.LoadText(name, source); }, true);
  }
  TCommandResult LoadMemory(const std::string& path) {
    return Command([&] { return session_.LoadMemoryImage(path); });
  }
  TCommandResult LoadMemoryText(const std::string& text, const std::string& name) {
    return Command([&] { return session_.LoadMemoryImageText(text, name); });
  }
  TCommandResult SaveMemory(const std::string& path) { return session_.SaveMemoryImage(path); }
  TCommandResult SaveProgram(const std::string& path) { return session_.SaveProgram(path); }
  void Reset() {
    Command([&] { return session_.Reset(), TCommandResult{}; }, true);
  }
  TCommandResult Restart() {
    return Command([&] { return session_.Restart(); }, true);
  }
  TStepResult Step();
  // The session's one run loop: stops in front of a breakpoint or the end
  // marker, after MaxSteps steps, at a watchpoint, or when asked to.
  TRunResult Run(const TScriptRun& run);
  bool StepBack();
  // Puts the machine back in a state taken by CaptureState (machine_state.h):
  // the program assembled again from its source, then every value. With
  // the state's journal the original's steps since its history began are
  // played again first, so that stepping back reaches as far as there.
  TCommandResult Restore(const TMachineState& state);
  // What the machine did since its step history began (null without one).
  const TReplayJournal* Journal() const { return journal_.get(); }
  // Ends a run under way after its current step; any thread may ask.
  void RequestStop() { session_.RequestStop(); }

  // Before a command: values written straight into registers, flags or
  // memory since the last command are told to the step history as the
  // window's edits are.
  void NoteDirectEdits();
  // The same between commands: the edits so far are told now, once.
  void TakeDirectEdits() {
    NoteDirectEdits();
    TakeShadow();
  }

  TMachine& Machine() { return *machine_; }
  // Gives the machine's memory up for the next script; this script is only
  // to be destroyed afterwards.
  std::unique_ptr<TMachine> TakeMachine() { return std::move(machine_); }
  const TMachine& Machine() const { return *machine_; }
  TSession& Session() { return session_; }
  const TLogStore* Log() const { return logStore_.get(); }
  const TScriptListener& Listener() const { return listener_; }
  std::vector<std::string>& Messages() { return frontEnd_.Messages; }
  // Why the last step or run stopped; None after a load, reset or restart.
  TScriptStop LastStop() const { return lastStop_; }
  // The problem of the last step or run that an error ended (RunTime), or
  // of the condition that could not be evaluated (Expression).
  const TProblem& LastRunProblem() const { return lastRunProblem_; }
  uint64_t CycleTotal() const { return session_.CycleTotal(); }
  // Steps taken in all, those of a restored state's original included.
  uint64_t StepsTaken() const {
    return static_cast<uint64_t>(static_cast<int64_t>(session_.StepsTaken()) + stepsOffset_);
  }
  // The text of the upper (0) or lower (1) half of program line `line`.
  const std::string& LineText(int line, int unit);
  // The runner's --profile CSV.
  std::string ProfileCsv();

 private:
  // A command that starts the step history again when it succeeds (a load,
  // a reset, a restart, a memory image).
  template <typename TCommand>
  TCommandResult Command(TCommand command, bool newProgram = false) {
    NoteDirectEdits();
    TCommandResult result = command();
    if (newProgram) {
      lastStop_ = TScriptStop::None;
      lastRunProblem_ = {};
    }
    if (newProgram || result) StartJournal();
    TakeShadow();
    return result;
  }
  // The journal begins at the present state.
  void StartJournal();
  bool ReplayJournal(const TReplayJournal& journal, const TMachineState& state);
  TCommandResult RestoreValues(const TMachineState& state);
  // The breakpoints' stop, rules, hits and records, after the values.
  void RestoreStops(const TMachineState& state);
  // After a step, a run or a step back: the instruction status follows the
  // current line, as the window's panel does.
  void AfterMove();
  void TakeShadow();
  // The registers and flags edited since the shadow, into the journal.
  void JournalRegisterEdits();
  // The counts and records of a restored state: steps, log, profile, events.
  void RestoreRecords(const TMachineState& state);

  TScriptOptions options_;
  std::unique_ptr<TMachine> machine_;
  std::unique_ptr<TTextPool> ownPool_;
  TTextPool& pool_;
  std::unique_ptr<TLogStore> logStore_;
  TNullLog nullLog_;
  TScriptFrontEnd frontEnd_;
  TScriptListener listener_;
  TSession session_;
  TScriptStop lastStop_ = TScriptStop::None;
  TProblem lastRunProblem_;
  int64_t stepsOffset_ = 0;  // the steps of a restored state's original

  // What the machine held after the last command, to find direct edits.
  struct TShadow {
    uint32_t Lanes[kRegisterCount][4];
    uint16_t ClipFlags[4];
    uint32_t StatusFlags;
    int8_t MacFlags[4];
    TQuadword Memory[kMemoryQuadwords];
  };
  std::unique_ptr<TShadow> shadow_;
  std::unique_ptr<TReplayJournal> journal_;  // with the step history only
};

}  // namespace zarvik
