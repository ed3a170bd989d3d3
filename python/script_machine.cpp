#include "script_machine.h"

#include <cstring>
#include <memory>
#include <new>

namespace zarvik {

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
  }
  return "none";
}

namespace {

// A machine as new as make_unique<TMachine>() gives, in `recycled`'s memory
// when there is one.
std::unique_ptr<TMachine> NewMachine(std::unique_ptr<TMachine> recycled) {
  if (!recycled) return std::make_unique<TMachine>();
  TMachine* memory = recycled.get();
  std::destroy_at(memory);
  ::new (static_cast<void*>(memory)) TMachine();
  return recycled;
}

}  // namespace

TScriptMachine::TScriptMachine(const TInstrDefs& defs, const TScriptOptions& options, TTextPool* pool,
                               std::unique_ptr<TMachine> recycled)
    : options_(options),
      machine_(NewMachine(std::move(recycled))),
      ownPool_(pool == nullptr ? std::make_unique<TTextPool>() : nullptr),
      pool_(pool == nullptr ? *ownPool_ : *pool),
      logStore_(options.Log ? std::make_unique<TLogStore>(pool_) : nullptr),
      frontEnd_(options.History),
      listener_(options.Profile, options.Events),
      session_(*machine_, logStore_ ? static_cast<TLogSink&>(*logStore_) : nullLog_, frontEnd_, pool_),
      shadow_(options.History ? std::make_unique<TShadow>() : nullptr) {
  if (!options.LoadFollows) ResetMachine(*machine_);
  session_.Startup(defs);
  if (options.Profile || options.Events) session_.AddListener(&listener_);
  TakeShadow();
}

TScriptMachine::~TScriptMachine() = default;

TScriptStop TScriptMachine::Step() {
  NoteDirectEdits();
  const TStepOutcome outcome = session_.Step();
  CountCycles();
  TakeShadow();
  lastStop_ = outcome == TStepOutcome::Completed      ? TScriptStop::Completed
              : outcome == TStepOutcome::EndOfProgram ? TScriptStop::End
              : outcome == TStepOutcome::Error        ? TScriptStop::Error
                                                      : TScriptStop::Refused;
  return lastStop_;
}

bool TScriptMachine::StepBack() {
  NoteDirectEdits();
  const bool done = session_.StepBack();
  CountCycles(true);
  TakeShadow();
  return done;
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

void TScriptMachine::NoteDirectEdits() {
  if (!shadow_) return;
  TShadow& s = *shadow_;
  TMachine& m = *machine_;
  bool registersEdited = std::memcmp(s.ClipFlags, m.ClipFlags, sizeof s.ClipFlags) != 0 ||
                         s.StatusFlags != m.StatusFlags ||
                         std::memcmp(s.MacFlags, m.MacFlags, sizeof s.MacFlags) != 0;
  for (int slot = 0; slot < kRegisterCount && !registersEdited; ++slot) {
    for (int lane = 0; lane < 4; ++lane) registersEdited |= s.Lanes[slot][lane] != m.Regs[slot].Lane(lane);
  }
  if (registersEdited) session_.NoteRegisterEdit();
  if (std::memcmp(s.Memory, m.DataMemory, sizeof s.Memory) == 0) return;
  for (int address = 0; address < kMemoryQuadwords; ++address) {
    if (std::memcmp(&s.Memory[address], &m.DataMemory[address], sizeof(TQuadword)) == 0) continue;
    // The history takes the word as it was before the edit.
    const TQuadword edited = m.DataMemory[address];
    m.DataMemory[address] = s.Memory[address];
    session_.NoteMemoryEdit(address);
    m.DataMemory[address] = edited;
  }
}

const std::string& TScriptMachine::LineText(int line, int unit) {
  TCodeView& code = session_.Code();
  return code.Cell(TCodeView::kColumnUpper + unit, code.RowOfLine(*machine_, line));
}

std::string TScriptMachine::ProfileCsv() {
  return listener_.Profile().Csv([this](int line, int unit) { return LineText(line, unit); });
}

}  // namespace zarvik
