/*
 * Runs a machine and its session for scripts, and keeps enough record to step back or replay.
 * Step, Run and StepBack share one path: direct edits are noted, the session moves, the journal
 * gets an entry, and AfterMove takes a fresh shadow. The shadow is a copy of registers, flags and
 * memory, and comparing it with the machine is how values written straight into it are found.
 * Shadow and journal exist only with the History option, so the code that serves them returns
 * early without it. The order matters: an edit noted after the move would be mixed with the move's
 * own changes.
 */
#include "script_machine.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "machine_state.h"

namespace zarvik {

// The names reach callers as data: RunSweepJob stores them as a job's Status, so changing one
// changes what sweeps report.
const char* ScriptStopName(TScriptStop stop) {
  switch (stop) {
    case TScriptStop::None: return "none";
    case TScriptStop::Completed: return "completed";
    case TScriptStop::End: return "end";
    case TScriptStop::Breakpoint: return "breakpoint";
    case TScriptStop::MaxSteps: return "max-steps";
    case TScriptStop::Stopped: return "stopped";
    case TScriptStop::Error: return "error";
    case TScriptStop::Interrupted: return "interrupted";
    case TScriptStop::Refused: return "refused";
    case TScriptStop::Watchpoint: return "watchpoint";
    case TScriptStop::ConditionError: return "condition-error";
  }
  return "none";
}

// Run outcomes have no counterpart for Interrupted. Run itself puts that in place of Stopped when
// its KeepGoing question ended the run.
TScriptStop ScriptStopOf(TRunOutcome outcome) {
  switch (outcome) {
    case TRunOutcome::End: return TScriptStop::End;
    case TRunOutcome::Breakpoint: return TScriptStop::Breakpoint;
    case TRunOutcome::Stopped: return TScriptStop::Stopped;
    case TRunOutcome::MaxSteps: return TScriptStop::MaxSteps;
    case TRunOutcome::Error: return TScriptStop::Error;
    case TRunOutcome::Refused: return TScriptStop::Refused;
    case TRunOutcome::Watchpoint: return TScriptStop::Watchpoint;
    case TRunOutcome::ConditionError: return TScriptStop::ConditionError;
  }
  return TScriptStop::Stopped;
}

// A single step can finish without any reason to stop, so Completed comes only from here, while
// breakpoints, watchpoints and step limits come only from runs.
TScriptStop ScriptStopOf(TStepOutcome outcome) {
  switch (outcome) {
    case TStepOutcome::Completed: return TScriptStop::Completed;
    case TStepOutcome::EndOfProgram: return TScriptStop::End;
    case TStepOutcome::Error: return TScriptStop::Error;
    case TStepOutcome::Refused: return TScriptStop::Refused;
  }
  return TScriptStop::Refused;
}

namespace {

// A machine as new as make_unique<TMachine>() gives, in `recycled`'s memory
// when there is one. Of its program store only the part earlier scripts
// wrote is cleared: a megabyte written for every sweep job would take the
// memory bandwidth that many threads share.
std::unique_ptr<TMachine> NewMachine(std::unique_ptr<TMachine> recycled, const TScriptOptions& options) {
  if (!recycled) return std::make_unique<TMachine>();
  TMachine& m = *recycled;
  for (int i = 0; i < std::min(options.RecycledLines, kMaxLines); ++i) m.Lines[i] = TProgramLine{};
  for (int i = 0; i < std::min(options.RecycledLabels, kMaxLabels); ++i) m.Labels[i] = TLabel{};
  // From here on the fields are reset whole, one by one. A field added to TMachine that a run can
  // change needs its reset here too, or its value passes from one job to the next.
  for (TRegister& reg : m.Regs) reg = TRegister{};
  for (TQuadword& word : m.DataMemory) word = TQuadword{};
  m.CurrentLine = 0;
  m.CycleCount = 0;
  m.LineCount = 0;
  m.LabelCount = 0;
  for (uint16_t& word : m.ClipFlags) word = 0;
  m.StatusFlags = 0;
  for (int8_t& byte : m.MacFlags) byte = 0;
  m.RandomState = 1;
  m.RestoreRegisterTick(0);
  // The definitions are the session's start-up's to set, whole.
  return recycled;
}

}  // namespace

// The initializers lean on the order of declaration in the class: ownPool_ before pool_, which may
// refer to it, and machine, pool, log and front end before session_, which is built from them. A
// pool passed in is only referred to, so it must outlive this object.
TScriptMachine::TScriptMachine(const TInstrDefs& defs, const TScriptOptions& options, TTextPool* pool,
                               std::unique_ptr<TMachine> recycled)
    : options_(options),
      machine_(NewMachine(std::move(recycled), options)),
      ownPool_(pool == nullptr ? std::make_unique<TTextPool>() : nullptr),
      pool_(pool == nullptr ? *ownPool_ : *pool),
      logStore_(options.Log ? std::make_unique<TLogStore>(pool_) : nullptr),
      frontEnd_(options.History),
      listener_(options.Profile, options.Events),
      session_(*machine_, logStore_ ? static_cast<TLogSink&>(*logStore_) : nullLog_, frontEnd_, pool_),
      shadow_(options.History ? std::make_unique<TShadow>() : nullptr),
      journal_(options.History ? std::make_unique<TReplayJournal>() : nullptr) {
  // With LoadFollows the machine is left without this reset, so the caller's first command must be
  // a load.
  if (!options.LoadFollows) ResetMachine(*machine_);
  session_.Startup(defs);
  // The seeds a step draws go into the journal, so that a copy's steps draw the same.
  if (journal_) session_.Engine().SeedClock = &TSeedTape::SeedClock;
  // Stepping back reaches as far as in the window: the whole run.
  session_.Reverse().SetRunHistory(options.History);
  if (options.Profile || options.Events) session_.AddListener(&listener_);
  // Both come after Startup, so that the journal's start and the shadow hold the machine as the
  // first command will find it.
  StartJournal();
  TakeShadow();
}

void TScriptMachine::StartJournal() {
  if (!journal_) return;
  auto start = std::make_shared<TMachineState>(CaptureState(*this, {}, {}));
  // The start needs only the machine: none of the records or a journal of its own.
  start->LogLines.clear();
  start->Events.clear();
  start->Profile.clear();
  start->Journal.reset();
  // Entries and seeds count from Start, so the three change together; old entries over a new start
  // would replay into a different state.
  journal_->Start = std::move(start);
  journal_->Entries.clear();
  journal_->Seeds.clear();
}

TScriptMachine::~TScriptMachine() = default;

TStepResult TScriptMachine::Step() {
  // Edits made since the last command go into the history and the journal before the step that
  // already works with them.
  NoteDirectEdits();
  const uint64_t before = session_.StepsTaken();
  const TSeedTape tape(journal_.get());
  TStepResult result = session_.Step();
  // The difference is journaled, not a fixed 1, so a step that did not count leaves no false one
  // in the replay.
  if (journal_) journal_->Add(TReplayEntry::TKind::Steps, session_.StepsTaken() - before);
  lastStop_ = ScriptStopOf(result.Outcome);
  // A later good step leaves the old problem in place, so LastRunProblem has to be read together
  // with LastStop.
  if (result.Outcome == TStepOutcome::Error) lastRunProblem_ = result.Problem;
  AfterMove();
  return result;
}

TRunResult TScriptMachine::Run(const TScriptRun& run) {
  NoteDirectEdits();
  // The poll sets this flag to tell its own stop request from one made through RequestStop. Once
  // set, KeepGoing is not asked again.
  bool interrupted = false;
  TRunControl control;
  control.MaxSteps = run.MaxSteps;
  control.LeaveBreakpoint = run.LeaveBreakpoint;
  if (run.KeepGoing) {
    control.PollSteps = run.PollSteps;
    control.Poll = [&] {
      if (interrupted || run.KeepGoing()) return;
      interrupted = true;
      session_.RequestStop();
    };
  }
  const uint64_t before = session_.StepsTaken();
  const TSeedTape tape(journal_.get());
  TRunResult result = session_.Run(control);
  if (journal_) journal_->Add(TReplayEntry::TKind::Run, session_.StepsTaken() - before);
  // Both conditions are needed. If the run met a breakpoint or an error before the requested stop
  // took effect, that reason is reported and not Interrupted.
  lastStop_ = interrupted && result.Reason == TRunOutcome::Stopped ? TScriptStop::Interrupted
                                                                   : ScriptStopOf(result.Reason);
  if (result.Reason == TRunOutcome::Error || result.Reason == TRunOutcome::ConditionError) {
    lastRunProblem_ = result.Problem;
  }
  AfterMove();
  return result;
}

// Edits are noted first, so they are part of the history being stepped through. Only a step back
// that was done is journaled, and lastStop_ keeps the reason of the last step or run.
bool TScriptMachine::StepBack() {
  NoteDirectEdits();
  const TSeedTape tape(journal_.get());
  const bool done = session_.Reverse().StepBack();
  if (done && journal_) journal_->Add(TReplayEntry::TKind::StepBack, 1);
  AfterMove();
  return done;
}

// The shadow is retaken once the move is over; otherwise the next NoteDirectEdits would take the
// move's own results for edits by the script.
void TScriptMachine::AfterMove() {
  session_.ShowInstrStatus();
  TakeShadow();
}

void TScriptMachine::TakeShadow() {
  if (!shadow_) return;
  TShadow& s = *shadow_;
  const TMachine& m = *machine_;
  for (int slot = 0; slot < kRegisterCount; ++slot) {
    for (int lane = 0; lane < 4; ++lane) s.Lanes[slot][lane] = m.Regs[slot].Lane(lane);
  }
  std::memcpy(s.ClipFlags, m.ClipFlags, sizeof s.ClipFlags);
  s.StatusFlags = m.StatusFlags;
  std::memcpy(s.MacFlags, m.MacFlags, sizeof s.MacFlags);
  std::memcpy(s.Memory, m.DataMemory, sizeof s.Memory);
}

// Leaves the shadow as it was, so each caller must retake it afterwards, or the same edits would
// be noted again by the next command.
void TScriptMachine::NoteDirectEdits() {
  if (!shadow_) return;
  TShadow& s = *shadow_;
  TMachine& m = *machine_;
  bool registersEdited = std::memcmp(s.ClipFlags, m.ClipFlags, sizeof s.ClipFlags) != 0 ||
                         s.StatusFlags != m.StatusFlags ||
                         std::memcmp(s.MacFlags, m.MacFlags, sizeof s.MacFlags) != 0;
  // One differing lane is enough here, so the scan ends with that register; JournalRegisterEdits
  // finds out which ones changed.
  for (int slot = 0; slot < kRegisterCount && !registersEdited; ++slot) {
    for (int lane = 0; lane < 4; ++lane) registersEdited |= s.Lanes[slot][lane] != m.Regs[slot].Lane(lane);
  }
  if (registersEdited) {
    JournalRegisterEdits();
    session_.Reverse().NoteRegisterEdit();
  }
  // One comparison of the whole memory spares the walk over its words in the usual case of no
  // edits.
  if (std::memcmp(s.Memory, m.DataMemory, sizeof s.Memory) == 0) return;
  for (int address = 0; address < kMemoryQuadwords; ++address) {
    if (std::memcmp(&s.Memory[address], &m.DataMemory[address], sizeof(TQuadword)) == 0) continue;
    // The history takes the word as it was before the edit.
    const TQuadword edited = m.DataMemory[address];
    // The old word goes back into the machine just for the call, since NoteMemoryEdit gets only an
    // address. The edited word must be restored right after it, or the script's write would be
    // lost.
    m.DataMemory[address] = s.Memory[address];
    session_.Reverse().NoteMemoryEdit(address);
    m.DataMemory[address] = edited;
    if (journal_) {
      TReplayEntry entry;
      entry.Kind = TReplayEntry::TKind::MemoryWord;
      entry.Index = address;
      std::memcpy(entry.Words, &edited, sizeof entry.Words);
      journal_->Add(entry);
    }
  }
}

// Needs the shadow from before the edits. Each changed register gives one entry with all four
// lanes, even if only one lane differs.
void TScriptMachine::JournalRegisterEdits() {
  if (!journal_) return;
  const TShadow& s = *shadow_;
  const TMachine& m = *machine_;
  TReplayEntry entry;
  for (int slot = 0; slot < kRegisterCount; ++slot) {
    bool edited = false;
    for (int lane = 0; lane < 4; ++lane) {
      entry.Words[lane] = m.Regs[slot].Lane(lane);
      edited |= entry.Words[lane] != s.Lanes[slot][lane];
    }
    if (!edited) continue;
    entry.Kind = TReplayEntry::TKind::Register;
    entry.Index = slot;
    journal_->Add(entry);
  }
  // The flags are written even when only a register changed. They fill the four words exactly:
  // four 16-bit clip flags take words 0 and 1, the status word 2, and four 8-bit MAC flags word 3.
  entry = {};
  entry.Kind = TReplayEntry::TKind::Flags;
  std::memcpy(entry.Words, m.ClipFlags, sizeof m.ClipFlags);
  entry.Words[2] = m.StatusFlags;
  std::memcpy(&entry.Words[3], m.MacFlags, sizeof m.MacFlags);
  journal_->Add(entry);
  // Closes the group, matching the single NoteRegisterEdit that the history gets for all of these
  // edits together.
  journal_->Add(TReplayEntry{TReplayEntry::TKind::RegistersNoted});
}

// The unit is added to the upper column's number, so the lower column must come directly after it.
const std::string& TScriptMachine::LineText(int line, int unit) {
  TCodeView& code = session_.Code();
  return code.Cell(TCodeView::kColumnUpper + unit, code.RowOfLine(*machine_, line));
}

std::string TScriptMachine::ProfileCsv() {
  return listener_.Profile().Csv([this](int line, int unit) { return LineText(line, unit); });
}

}  // namespace zarvik
