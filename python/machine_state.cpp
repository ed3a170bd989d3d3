#include "machine_state.h"

#include <atomic>
#include <cstring>
#include <type_traits>

#include "asm/source_writer.h"
#include "script_machine.h"

namespace zarvik {

TMachineState CaptureState(TScriptMachine& script, const std::vector<TWatchSpec>& watches,
                           const std::string& defsText) {
  TMachineState state;
  TSession& session = script.Session();
  const TMachine& m = script.Machine();
  state.DefsText = defsText;
  state.ProgramLoaded = session.ProgramLoaded();
  if (state.ProgramLoaded) {
    state.ProgramName = session.ProgramPath();
    state.Source = ProgramSource(m);
  }
  for (int slot = 0; slot < kRegisterCount; ++slot) {
    TMachineState::TRegisterState& r = state.Regs[slot];
    const int64_t left = m.Regs[slot].ReadyTick - m.RegisterTick();
    r.Stall = left > 0 ? left : 0;
    r.LastRead = m.Regs[slot].LastRead;
    r.LastWrite = m.Regs[slot].LastWrite;
    for (int lane = 0; lane < 4; ++lane) r.Lanes[lane] = m.Regs[slot].Lane(lane);
  }
  state.CurrentLine = m.CurrentLine;
  state.CycleCount = m.CycleCount;
  state.CycleTotal = session.CycleTotal();
  std::memcpy(state.Memory.data(), m.DataMemory, sizeof m.DataMemory);
  std::memcpy(state.ClipFlags, m.ClipFlags, sizeof state.ClipFlags);
  state.StatusFlags = m.StatusFlags;
  std::memcpy(state.MacFlags, m.MacFlags, sizeof state.MacFlags);
  state.RandomState = m.RandomState;
  for (int line = 0; line < m.LineCount; ++line) {
    state.LineCycles.push_back(m.Lines[line].LineCycles);
    state.Breakpoints.push_back(m.Lines[line].Breakpoint);
    if (session.StopRules().HasLineRule(line)) {
      state.LineRules.emplace_back(line, session.StopRules().LineRuleSpec(line));
    }
  }
  const TInstrDefs& defs = m.InstrDefs;
  for (int def = 0; def < defs.Count && def < kMaxInstrDefs; ++def) {
    for (int variant = 0; variant < kIssueCounterCount; ++variant) {
      const int64_t left = defs.Defs[def].IssueReadyTick[variant] - defs.Tick();
      const uint16_t issuedBy = defs.Defs[def].IssuedBy[variant];
      if (left > 0 || issuedBy != 0) state.Counters.push_back({def, variant, left > 0 ? left : 0, issuedBy});
    }
  }
  state.Watches = watches;
  state.LastStop = static_cast<int32_t>(script.LastStop());
  return state;
}

TCommandResult TScriptMachine::Restore(const TMachineState& state) {
  NoteDirectEdits();
  TCommandResult result;
  if (state.ProgramLoaded) {
    result = session_.LoadText(state.ProgramName, state.Source);
  } else {
    session_.Reset();
  }
  if (!result) {
    TakeShadow();
    return result;
  }
  TMachine& m = *machine_;
  if (state.ProgramLoaded && static_cast<std::size_t>(m.LineCount) != state.LineCycles.size()) {
    result.Ok = false;
    result.Problem.Kind = TProblemKind::Program;
    result.Problem.Cause = "the snapshot's program does not assemble back to its lines";
    TakeShadow();
    return result;
  }
  // The cycle total goes on from the snapshot's: the register tick moves so
  // far past the load's, and every countdown with it.
  const int64_t tick = m.RegisterTick() + static_cast<int64_t>(state.CycleTotal - session_.CycleTotal());
  m.RestoreRegisterTick(tick);
  for (int slot = 0; slot < kRegisterCount; ++slot) {
    const TMachineState::TRegisterState& r = state.Regs[slot];
    m.Regs[slot].ReadyTick = tick + r.Stall;
    m.Regs[slot].LastRead = r.LastRead;
    m.Regs[slot].LastWrite = r.LastWrite;
    for (int lane = 0; lane < 4; ++lane) m.Regs[slot].SetLane(lane, r.Lanes[lane]);
  }
  m.CurrentLine = state.CurrentLine;
  m.CycleCount = state.CycleCount;
  std::memcpy(m.DataMemory, state.Memory.data(), sizeof m.DataMemory);
  std::memcpy(m.ClipFlags, state.ClipFlags, sizeof state.ClipFlags);
  m.StatusFlags = state.StatusFlags;
  std::memcpy(m.MacFlags, state.MacFlags, sizeof state.MacFlags);
  m.RandomState = state.RandomState;
  for (std::size_t line = 0; line < state.LineCycles.size() && line < kMaxLines; ++line) {
    m.Lines[line].LineCycles = state.LineCycles[line];
    m.Lines[line].Breakpoint = state.Breakpoints[line];
  }
  TInstrDefs& defs = m.InstrDefs;
  for (const TMachineState::TCounter& counter : state.Counters) {
    if (counter.Def >= defs.Count) continue;
    defs.Defs[counter.Def].IssueReadyTick[counter.Variant] = defs.Tick() + counter.Left;
    defs.Defs[counter.Def].IssuedBy[counter.Variant] = counter.IssuedBy;
  }
  // A snapshot taken where a step or run stopped runs on from a breakpoint
  // there, as the original would: a run that takes no step (its stop flag
  // already up) tells the session where it stopped. Before the rules are
  // back, so that no condition is counted or logged for it.
  if (state.ProgramLoaded && static_cast<TScriptStop>(state.LastStop) != TScriptStop::None) {
    const std::atomic<bool> stopAtOnce{true};
    TRunControl control;
    control.Stop = &stopAtOnce;
    session_.Run(control);
  }
  TStopRules& rules = session_.StopRules();
  std::string error;
  for (const auto& [line, spec] : state.LineRules) rules.SetLineRule(line, spec, error);
  rules.ClearWatches();
  for (const TWatchSpec& watch : state.Watches) rules.AddWatch(watch, error);
  lastStop_ = static_cast<TScriptStop>(state.LastStop);
  lastRunProblem_ = {};
  // A step back from here ends here: the next step keeps a whole copy.
  session_.Reverse().NoteRegisterEdit();
  AfterMove();
  return result;
}

namespace {

constexpr char kMagic[8] = {'z', 'a', 'r', 'v', 'i', 'k', 'S', '1'};

class TWriter {
 public:
  template <typename T>
  void Put(const T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    out_.append(reinterpret_cast<const char*>(&value), sizeof value);
  }
  void PutText(const std::string& text) {
    Put<uint64_t>(text.size());
    out_ += text;
  }
  std::string Take() { return std::move(out_); }

 private:
  std::string out_;
};

// Every read is checked against the end: the bytes may come from anywhere.
class TReader {
 public:
  explicit TReader(const std::string& in) : in_(in) {}
  template <typename T>
  bool Get(T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    if (in_.size() - at_ < sizeof value) return false;
    std::memcpy(&value, in_.data() + at_, sizeof value);
    at_ += sizeof value;
    return true;
  }
  bool GetText(std::string& text) {
    uint64_t size = 0;
    if (!Get(size) || size > in_.size() - at_) return false;
    text.assign(in_.data() + at_, static_cast<std::size_t>(size));
    at_ += static_cast<std::size_t>(size);
    return true;
  }
  // A count of items of at least `itemSize` bytes each that the rest can hold.
  bool GetCount(uint64_t& count, std::size_t itemSize, uint64_t most) {
    return Get(count) && count <= most && count <= (in_.size() - at_) / itemSize;
  }
  bool AtEnd() const { return at_ == in_.size(); }

 private:
  const std::string& in_;
  std::size_t at_ = 0;
};

bool ReadState(TReader& in, TMachineState& s) {
  char magic[8] = {};
  if (!in.Get(magic) || std::memcmp(magic, kMagic, sizeof magic) != 0) return false;
  uint8_t loaded = 0;
  if (!in.GetText(s.DefsText) || !in.Get(loaded) || !in.GetText(s.ProgramName) || !in.GetText(s.Source)) {
    return false;
  }
  s.ProgramLoaded = loaded != 0;
  for (TMachineState::TRegisterState& r : s.Regs) {
    if (!in.Get(r) || r.Stall < 0) return false;
  }
  if (!in.Get(s.CurrentLine) || !in.Get(s.CycleCount) || !in.Get(s.CycleTotal)) return false;
  for (TQuadword& q : s.Memory) {
    if (!in.Get(q)) return false;
  }
  if (!in.Get(s.ClipFlags) || !in.Get(s.StatusFlags) || !in.Get(s.MacFlags) || !in.Get(s.RandomState)) {
    return false;
  }
  uint64_t lines = 0;
  if (!in.GetCount(lines, 8, kMaxLines)) return false;
  s.LineCycles.resize(lines);
  s.Breakpoints.resize(lines);
  for (uint64_t k = 0; k < lines; ++k) {
    if (!in.Get(s.LineCycles[k]) || !in.Get(s.Breakpoints[k])) return false;
  }
  uint64_t counters = 0;
  if (!in.GetCount(counters, sizeof(TMachineState::TCounter), kMaxInstrDefs * kIssueCounterCount))
    return false;
  s.Counters.resize(counters);
  for (TMachineState::TCounter& c : s.Counters) {
    if (!in.Get(c) || c.Def < 0 || c.Def >= kMaxInstrDefs || c.Variant < 0 ||
        c.Variant >= kIssueCounterCount || c.Left < 0) {
      return false;
    }
  }
  uint64_t rules = 0;
  if (!in.GetCount(rules, 4 + 3 * 8, kMaxLines)) return false;
  s.LineRules.resize(rules);
  for (auto& [line, spec] : s.LineRules) {
    if (!in.Get(line) || line < 0 || line >= kMaxLines || !in.GetText(spec.Condition) ||
        !in.GetText(spec.HitCondition) || !in.GetText(spec.LogMessage)) {
      return false;
    }
  }
  uint64_t watches = 0;
  if (!in.GetCount(watches, 2 * 8, UINT32_MAX)) return false;
  s.Watches.resize(watches);
  for (TWatchSpec& watch : s.Watches) {
    if (!in.GetText(watch.Target) || !in.GetText(watch.Condition)) return false;
  }
  if (!in.Get(s.LastStop) || s.LastStop < 0 ||
      s.LastStop > static_cast<int32_t>(TScriptStop::ConditionError)) {
    return false;
  }
  return in.AtEnd();
}

}  // namespace

std::string StateBytes(const TMachineState& s) {
  TWriter out;
  out.Put(kMagic);
  out.PutText(s.DefsText);
  out.Put<uint8_t>(s.ProgramLoaded ? 1 : 0);
  out.PutText(s.ProgramName);
  out.PutText(s.Source);
  for (const TMachineState::TRegisterState& r : s.Regs) out.Put(r);
  out.Put(s.CurrentLine);
  out.Put(s.CycleCount);
  out.Put(s.CycleTotal);
  for (const TQuadword& q : s.Memory) out.Put(q);
  out.Put(s.ClipFlags);
  out.Put(s.StatusFlags);
  out.Put(s.MacFlags);
  out.Put(s.RandomState);
  out.Put<uint64_t>(s.LineCycles.size());
  for (std::size_t k = 0; k < s.LineCycles.size(); ++k) {
    out.Put(s.LineCycles[k]);
    out.Put(s.Breakpoints[k]);
  }
  out.Put<uint64_t>(s.Counters.size());
  for (const TMachineState::TCounter& c : s.Counters) out.Put(c);
  out.Put<uint64_t>(s.LineRules.size());
  for (const auto& [line, spec] : s.LineRules) {
    out.Put<int>(line);
    out.PutText(spec.Condition);
    out.PutText(spec.HitCondition);
    out.PutText(spec.LogMessage);
  }
  out.Put<uint64_t>(s.Watches.size());
  for (const TWatchSpec& watch : s.Watches) {
    out.PutText(watch.Target);
    out.PutText(watch.Condition);
  }
  out.Put(s.LastStop);
  return out.Take();
}

bool StateFromBytes(const std::string& bytes, TMachineState& state, std::string& error) {
  TReader in(bytes);
  TMachineState read;
  if (!ReadState(in, read)) {
    error = "not a machine state of this version of zarvik";
    return false;
  }
  state = std::move(read);
  return true;
}

}  // namespace zarvik
