// A machine with its session for scripts: the session front end without
// views, with the debug log, the profile and the report events kept as data.
// No Python here, so that sweeps run it on threads that hold no interpreter.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "core/event.h"
#include "core/machine.h"
#include "core/problem.h"
#include "debugger/event_listener.h"
#include "debugger/execution_history.h"
#include "debugger/session.h"
#include "present/debug_log.h"
#include "present/text_pool.h"

namespace zarvik {

struct TScriptOptions {
  bool Log = true;      // keep the debug log
  bool Profile = true;  // work the report stream into the per-line profile
  bool Events = false;  // keep every report with its cycle and cause
  bool History = true;  // keep the step history, for stepping back
  // Leaves the reset of a new machine to the load that follows at once
  // (a load resets first): a sweep job spares one pass over its memory.
  bool LoadFollows = false;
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
  Watchpoint
};
const char* ScriptStopName(TScriptStop stop);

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

  bool Load(const std::string& path) {
    return Command([&] { return session_.Load(path); }, true);
  }
  bool LoadText(const std::string& source, const std::string& name) {
    return Command([&] { return session_.LoadText(name, source); }, true);
  }
  bool LoadMemory(const std::string& path) {
    return Command([&] { return session_.LoadMemoryImage(path); });
  }
  bool LoadMemoryText(const std::string& text, const std::string& name) {
    return Command([&] { return session_.LoadMemoryImageText(text, name); });
  }
  bool SaveMemory(const std::string& path) { return session_.SaveMemoryImage(path); }
  bool SaveProgram(const std::string& path) { return session_.SaveProgram(path); }
  void Reset() {
    Command([&] { return session_.Reset(), true; }, true);
  }
  void Restart() {
    Command([&] { return session_.Restart(); }, true);
  }
  TScriptStop Step();
  // Steps at most `maxSteps` (0: no bound) while no breakpoint or end marker
  // stops the run; between chunks of steps `keepGoing` is asked (a false
  // answer ends the run as Interrupted).
  template <typename TKeepGoing>
  TScriptStop Run(uint64_t maxSteps, TKeepGoing keepGoing);
  bool StepBack();

  // Before a command: values written straight into registers, flags or
  // memory since the last command are told to the step history as the
  // window's edits are.
  void NoteDirectEdits();

  TMachine& Machine() { return *machine_; }
  // Gives the machine's memory up for the next script; this script is only
  // to be destroyed afterwards.
  std::unique_ptr<TMachine> TakeMachine() { return std::move(machine_); }
  const TMachine& Machine() const { return *machine_; }
  TSession& Session() { return session_; }
  const TLogStore* Log() const { return logStore_.get(); }
  const TScriptListener& Listener() const { return listener_; }
  std::vector<std::string>& Messages() { return frontEnd_.Messages; }
  // The problem of the last command that returned one (empty after a success).
  const TProblem& LastProblem() const { return lastProblem_; }
  TScriptStop LastStop() const { return lastStop_; }
  // The cycles since the program was loaded, in 64 bits: the machine's own
  // counter is a 32-bit register that wraps (the runner's cycle_count).
  uint64_t CycleTotal() const { return cycleTotal_; }
  const std::string& LastError() const { return session_.LastError(); }
  // The text of the upper (0) or lower (1) half of program line `line`.
  const std::string& LineText(int line, int unit);
  // The runner's --profile CSV.
  std::string ProfileCsv();

  static constexpr uint64_t kStepsPerChunk = 1 << 16;

 private:
  template <typename TCommand>
  bool Command(TCommand command, bool newProgram = false) {
    NoteDirectEdits();
    const auto result = command();
    bool done = false;
    if constexpr (std::is_same_v<std::decay_t<decltype(result)>, TCommandResult>) {
      lastProblem_ = result.Problem;
      done = result.Ok;
    } else {
      lastProblem_ = {};
      done = result;
    }
    if (newProgram) StartCycleTotal();
    TakeShadow();
    return done;
  }
  void TakeShadow();
  void StartCycleTotal() {
    cycleTotal_ = 0;
    lastCycles_ = static_cast<uint32_t>(machine_->CycleCount);
  }
  // Forward: the cycles passed since the last count (fewer than 2^32); back
  // (step back): the cycles undone.
  void CountCycles(bool back = false) {
    const uint32_t now = static_cast<uint32_t>(machine_->CycleCount);
    if (back) {
      cycleTotal_ -= lastCycles_ - now;
    } else {
      cycleTotal_ += now - lastCycles_;
    }
    lastCycles_ = now;
  }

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
  uint64_t cycleTotal_ = 0;
  TProblem lastProblem_;
  uint32_t lastCycles_ = 0;

  // What the machine held after the last command, to find direct edits.
  struct TShadow {
    uint32_t Lanes[kRegisterCount][4];
    uint16_t ClipFlags[4];
    uint32_t StatusFlags;
    int8_t MacFlags[4];
    TQuadword Memory[kMemoryQuadwords];
  };
  std::unique_ptr<TShadow> shadow_;
};

template <typename TKeepGoing>
TScriptStop TScriptMachine::Run(uint64_t maxSteps, TKeepGoing keepGoing) {
  NoteDirectEdits();
  uint64_t left = maxSteps;
  TScriptStop stop = TScriptStop::Stopped;
  while (true) {
    const uint64_t chunk = maxSteps == 0 || left > kStepsPerChunk ? kStepsPerChunk : left;
    const TRunOutcome outcome = session_.Run(chunk);
    CountCycles();
    if (outcome != TRunOutcome::MaxSteps) {
      stop = outcome == TRunOutcome::End          ? TScriptStop::End
             : outcome == TRunOutcome::Breakpoint ? TScriptStop::Breakpoint
             : outcome == TRunOutcome::Error      ? TScriptStop::Error
             : outcome == TRunOutcome::Refused    ? TScriptStop::Refused
             : outcome == TRunOutcome::Watchpoint ? TScriptStop::Watchpoint
                                                  : TScriptStop::Stopped;
      break;
    }
    if (maxSteps != 0) left -= chunk;
    if (maxSteps != 0 && left == 0) {
      stop = TScriptStop::MaxSteps;
      break;
    }
    if (!keepGoing()) {
      stop = TScriptStop::Interrupted;
      break;
    }
  }
  TakeShadow();
  lastStop_ = stop;
  return stop;
}

}  // namespace zarvik
