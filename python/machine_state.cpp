/*
 * Captures a script machine as a TMachineState, puts such a state back, and converts it to bytes
 * and back. CaptureState stores waiting times as what is left of them, and RestoreValues adds them
 * to the current ticks again. Restore first tries to replay the state's journal, which brings back
 * the history too, and checks the outcome with a fresh capture; failing that, it sets the values
 * directly. Stops and records follow once the program is loaded. StateBytes and ReadState must
 * handle the same fields in the same order, so a change to one needs the same change in the other.
 */
#include "machine_state.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <type_traits>

#include "asm/source_writer.h"
#include "script_machine.h"

namespace zarvik {

// The caller passes the watches because their hits are read by position: watches[k] must be the
// watch that the session's rules hold at k.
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
    // Stored as the ticks still to wait, not as an absolute tick, so it fits a machine whose clock
    // stands elsewhere. Ready at 107 with the clock at 100 gives 7; ready at 95 gives 0.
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
    // LineCycles and Breakpoints grow together, one entry per program line, and both are indexed
    // by line when written and restored.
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
      // Counters that are run out and have no issuer are left out; RestoreValues zeroes them all
      // first, so a missing entry means just that. An issuer is kept even when its wait is over.
      if (left > 0 || issuedBy != 0) state.Counters.push_back({def, variant, left > 0 ? left : 0, issuedBy});
    }
  }
  state.Watches = watches;
  state.LastStop = static_cast<int32_t>(script.LastStop());
  // Goes through LineRules rather than the lines, so RuleHits[k] belongs to LineRules[k].
  for (const auto& [line, spec] : state.LineRules) state.RuleHits.push_back(session.StopRules().Hits(line));
  for (std::size_t k = 0; k < watches.size(); ++k)
    state.WatchHits.push_back(session.StopRules().WatchHits(k));
  state.Steps = script.StepsTaken();
  if (const TLogStore* log = script.Log()) {
    for (std::size_t k = 0; k < log->Count(); ++k) state.LogLines.push_back(log->Line(k));
  }
  for (int line = 0; line < m.LineCount; ++line)
    state.Profile.push_back(script.Listener().Profile().Line(line));
  for (const TEvent& event : script.Listener().Events()) {
    // ReadRecords refuses a state that holds a text event, so they must be dropped here.
    if (event.Kind != TEventKind::Text) state.Events.push_back(event);
  }
  // A copy, so that entries the live machine adds later don't reach this state.
  if (const TReplayJournal* journal = script.Journal())
    state.Journal = std::make_shared<TReplayJournal>(*journal);
  return state;
}

namespace {

// Compares position by position, which is enough for captured lists, since CaptureState goes
// through definitions and variants in a fixed order. The same counters in another order count as
// different.
bool SameCounters(const std::vector<TMachineState::TCounter>& a,
                  const std::vector<TMachineState::TCounter>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k) {
    if (a[k].Def != b[k].Def || a[k].Variant != b[k].Variant || a[k].Left != b[k].Left ||
        a[k].IssuedBy != b[k].IssuedBy) {
      return false;
    }
  }
  return true;
}

// Whether two states hold the same machine (the program aside).
bool SameMachine(const TMachineState& a, const TMachineState& b) {
  // Registers and memory are compared as raw bytes, so equal means bit for bit. Breakpoints,
  // rules, hits, log and profile are not looked at; ReplayJournal compares the source itself.
  for (int slot = 0; slot < kRegisterCount; ++slot) {
    const TMachineState::TRegisterState& x = a.Regs[slot];
    const TMachineState::TRegisterState& y = b.Regs[slot];
    if (x.Stall != y.Stall || x.LastRead != y.LastRead || x.LastWrite != y.LastWrite ||
        std::memcmp(x.Lanes, y.Lanes, sizeof x.Lanes) != 0) {
      return false;
    }
  }
  return a.CurrentLine == b.CurrentLine && a.CycleCount == b.CycleCount && a.CycleTotal == b.CycleTotal &&
         std::memcmp(a.Memory.data(), b.Memory.data(), a.Memory.size() * sizeof(TQuadword)) == 0 &&
         std::memcmp(a.ClipFlags, b.ClipFlags, sizeof a.ClipFlags) == 0 && a.StatusFlags == b.StatusFlags &&
         std::memcmp(a.MacFlags, b.MacFlags, sizeof a.MacFlags) == 0 && a.RandomState == b.RandomState &&
         a.LineCycles == b.LineCycles && SameCounters(a.Counters, b.Counters);
}

}  // namespace

TCommandResult TScriptMachine::Restore(const TMachineState& state) {
  NoteDirectEdits();
  // The original's steps played again from where its history began give
  // the copy the same history; should they not lead to the same machine
  // (a journal from elsewhere), the state alone is put back.
  if (journal_ && state.Journal && state.Journal->Start && ReplayJournal(*state.Journal, state)) {
    RestoreStops(state);
    AfterMove();
    return {};
  }
  TCommandResult result = RestoreValues(state);
  if (!result) {
    TakeShadow();
    return result;
  }
  RestoreStops(state);
  // A step back from here ends here: the next step keeps a whole copy.
  session_.Reverse().NoteRegisterEdit();
  StartJournal();
  AfterMove();
  return result;
}

bool TScriptMachine::ReplayJournal(const TReplayJournal& journal, const TMachineState& state) {
  // From the start without breakpoints or rules, so that every run takes
  // the steps it took then.
  TMachineState start = *journal.Start;
  std::fill(start.Breakpoints.begin(), start.Breakpoints.end(), 0);
  if (!RestoreValues(start)) return false;
  // Comes after the load, so that no rule or watch can stop a replayed run early and change its
  // step count.
  session_.StopRules().ClearLineRules();
  session_.StopRules().ClearWatches();
  session_.Reverse().NoteRegisterEdit();
  TMachine& m = *machine_;
  // Nothing below names the tape, but it stays alive through the whole loop, while the steps are
  // played.
  const TSeedTape tape(journal.Seeds);
  for (const TReplayEntry& entry : journal.Entries) {
    switch (entry.Kind) {
      case TReplayEntry::TKind::Steps:
        for (uint64_t k = 0; k < entry.Count; ++k) session_.Step();
        break;
      case TReplayEntry::TKind::Run: {
        TRunControl control;
        control.MaxSteps = entry.Count;
        control.LeaveBreakpoint = true;
        // With breakpoints and rules gone, a run recorded with 50 steps must take 50 again. Any
        // other number means that the machine went another way, and the replay is given up.
        if (session_.Run(control).Steps != entry.Count) return false;
        break;
      }
      case TReplayEntry::TKind::StepBack:
        for (uint64_t k = 0; k < entry.Count; ++k) {
          if (!session_.Reverse().StepBack()) return false;
        }
        break;
      case TReplayEntry::TKind::Register:
        // ReadJournal checks an entry's kind but not its index, so the index is checked here
        // before it reaches the array; memory entries below do the same.
        if (entry.Index < 0 || entry.Index >= kRegisterCount) return false;
        for (int lane = 0; lane < 4; ++lane) m.Regs[entry.Index].SetLane(lane, entry.Words[lane]);
        break;
      case TReplayEntry::TKind::Flags:
        // The entry's words hold the clip flags from word 0, the status flags in word 2 and the
        // MAC flags from word 3.
        std::memcpy(m.ClipFlags, entry.Words, sizeof m.ClipFlags);
        m.StatusFlags = entry.Words[2];
        std::memcpy(m.MacFlags, &entry.Words[3], sizeof m.MacFlags);
        break;
      case TReplayEntry::TKind::RegistersNoted: session_.Reverse().NoteRegisterEdit(); break;
      case TReplayEntry::TKind::MemoryWord:
        if (entry.Index < 0 || entry.Index >= kMemoryQuadwords) return false;
        // The note comes first, while the old quadword is still in memory.
        session_.Reverse().NoteMemoryEdit(entry.Index);
        std::memcpy(&m.DataMemory[entry.Index], entry.Words, sizeof(TQuadword));
        break;
    }
  }
  // Watches and definitions text can stay empty, as neither is part of the comparison.
  TMachineState reached = CaptureState(*this, {}, {});
  if (!SameMachine(reached, state) || reached.Source != state.Source) return false;
  // Breakpoints come back after the last replayed step, as they would have cut the runs short.
  for (std::size_t line = 0; line < state.Breakpoints.size() && line < kMaxLines; ++line) {
    m.Lines[line].Breakpoint = state.Breakpoints[line];
  }
  // Taken over on success alone. The whole assignment also replaces whatever the replayed steps
  // may have recorded in this journal.
  journal_->Start = journal.Start;
  journal_->Entries = journal.Entries;
  journal_->Seeds = journal.Seeds;
  return true;
}

// Puts back the program, registers, memory, flags and counters, but not rules, watches or records,
// which RestoreStops handles. On failure the program may already have been replaced.
TCommandResult TScriptMachine::RestoreValues(const TMachineState& state) {
  TCommandResult result;
  if (state.ProgramLoaded) {
    result = session_.LoadText(state.ProgramName, state.Source);
  } else {
    session_.Reset();
  }
  if (!result) return result;
  TMachine& m = *machine_;
  // Checked before any value is set, because cycles and breakpoints are stored by line and would
  // land on the wrong lines of a program of another length.
  if (state.ProgramLoaded && static_cast<std::size_t>(m.LineCount) != state.LineCycles.size()) {
    result.Ok = false;
    result.Problem.Kind = TProblemKind::Program;
    result.Problem.Cause = "the snapshot's program does not assemble back to its lines";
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
  // The counters a run left here before are not the snapshot's.
  TInstrDefs& defs = m.InstrDefs;
  // Needed because the state lists just the counters that were in use; one left over from before
  // would otherwise stay.
  defs.ClearIssueCounters();
  for (int def = 0; def < defs.Count && def < kMaxInstrDefs; ++def) {
    for (uint16_t& issuedBy : defs.Defs[def].IssuedBy) issuedBy = 0;
  }
  for (const TMachineState::TCounter& counter : state.Counters) {
    // The state may have been made with a longer definitions table, as ReadState checks the number
    // against kMaxInstrDefs and not against the table in use.
    if (counter.Def >= defs.Count) continue;
    defs.Defs[counter.Def].IssueReadyTick[counter.Variant] = defs.Tick() + counter.Left;
    defs.Defs[counter.Def].IssuedBy[counter.Variant] = counter.IssuedBy;
  }
  return result;
}

void TScriptMachine::RestoreStops(const TMachineState& state) {
  // A snapshot taken where a step or run stopped runs on from a breakpoint
  // there, as the original would: a run that takes no step (its stop flag
  // already up) tells the session where it stopped. Before the rules are
  // back, so that no condition is counted or logged for it.
  if (state.ProgramLoaded && static_cast<TScriptStop>(state.LastStop) != TScriptStop::None) {
    // The flag is up before the run begins, and it lives in this block because the control holds a
    // pointer to it.
    const std::atomic<bool> stopAtOnce{true};
    TRunControl control;
    control.Stop = &stopAtOnce;
    session_.Run(control);
  }
  TStopRules& rules = session_.StopRules();
  std::string error;
  for (std::size_t k = 0; k < state.LineRules.size(); ++k) {
    const auto& [line, spec] = state.LineRules[k];
    // The hits are set after the rule they belong to, and not for a rule that is refused. The test
    // on k is needed since ReadRecords accepts fewer hits than rules.
    if (rules.SetLineRule(line, spec, error) && k < state.RuleHits.size())
      rules.SetHits(line, state.RuleHits[k]);
  }
  rules.ClearWatches();
  for (std::size_t k = 0; k < state.Watches.size(); ++k) {
    if (rules.AddWatch(state.Watches[k], error) >= 0 && k < state.WatchHits.size()) {
      rules.SetWatchHits(k, state.WatchHits[k]);
    }
  }
  // Follows the load and the empty run above, so that the state's log and events replace anything
  // those left behind.
  RestoreRecords(state);
  lastStop_ = static_cast<TScriptStop>(state.LastStop);
  lastRunProblem_ = {};
}

void TScriptMachine::RestoreRecords(const TMachineState& state) {
  // Chosen so that offset plus session count equals the state's count: 120 in the state and 100 in
  // the session give 20. Signed, as the session may be ahead.
  stepsOffset_ = static_cast<int64_t>(state.Steps) - static_cast<int64_t>(session_.StepsTaken());
  if (logStore_) {
    // The restore's own load said nothing the original's log said.
    logStore_->Clear();
    for (const std::string& line : state.LogLines) logStore_->AppendLog(line);
  }
  for (std::size_t line = 0; line < state.Profile.size(); ++line) {
    listener_.SetProfileLine(static_cast<int>(line), state.Profile[line]);
  }
  listener_.SetEvents(state.Events);
}

namespace {

// Exactly eight characters without a closing zero, written and compared as a block. Change it
// whenever the layout changes, so that bytes of another layout are refused at the start and not
// misread.
constexpr char kMagic[8] = {'z', 'a', 'r', 'v', 'i', 'k', 'S', '2'};

// Appends values as they lie in memory, in the machine's own byte order and with the types'
// padding. The bytes thus suit a reader with the same type layouts.
class TWriter {
 public:
  template <typename T>
  void Put(const T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    out_.append(reinterpret_cast<const char*>(&value), sizeof value);
  }
  void PutText(const std::string& text) {
    // The length goes first, in 8 bytes, so the text may hold any byte, zeros included. ReadState
    // counts on these 8 bytes for its smallest item sizes.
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
  // Keeps a reference, so the string must outlive the reader.
  explicit TReader(const std::string& in) : in_(in) {}
  template <typename T>
  bool Get(T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    // Written as a subtraction because the position is at most the size, so this can't wrap,
    // whereas position plus a huge size could.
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
    // Dividing avoids the overflow that count times size could have. With 100 bytes left and items
    // of 8, at most 12 pass, so a false count can't make the caller reserve a huge vector.
    return Get(count) && count <= most && count <= (in_.size() - at_) / itemSize;
  }
  bool AtEnd() const { return at_ == in_.size(); }

 private:
  const std::string& in_;
  std::size_t at_ = 0;
};

// Stops at the first item that can't be read and may leave the vector partly filled; callers give
// up the whole state then.
template <typename T>
bool GetItems(TReader& in, std::vector<T>& items, uint64_t most) {
  uint64_t count = 0;
  if (!in.GetCount(count, sizeof(T), most)) return false;
  items.resize(count);
  for (T& item : items) {
    if (!in.Get(item)) return false;
  }
  return true;
}

// Declared ahead because ReadState and ReadJournal call each other. The flag keeps this to one
// level: a start state is read with false.
bool ReadState(TReader& in, TMachineState& s, bool journalAllowed = true);

// The journal's start is a state of its own, without a journal.
bool ReadJournal(TReader& in, TMachineState& s, bool journalAllowed) {
  uint8_t present = 0;
  // Takes 0 or 1, and inside a start state just 0, so nested bytes can't drive the recursion
  // deeper.
  if (!in.Get(present) || present > (journalAllowed ? 1 : 0)) return false;
  if (present == 0) return true;
  auto journal = std::make_shared<TReplayJournal>();
  auto start = std::make_shared<TMachineState>();
  std::string startBytes;
  if (!in.GetText(startBytes)) return false;
  // A reader of its own lets ReadState's final test hold for the start state as well: its bytes
  // must be used up exactly.
  TReader startIn(startBytes);
  if (!ReadState(startIn, *start, false)) return false;
  journal->Start = std::move(start);
  if (!GetItems(in, journal->Entries, UINT64_MAX) || !GetItems(in, journal->Seeds, UINT64_MAX)) return false;
  for (const TReplayEntry& entry : journal->Entries) {
    if (static_cast<uint8_t>(entry.Kind) >= TReplayEntry::kKindCount) return false;
  }
  s.Journal = std::move(journal);
  return true;
}

// The counts and records after the state proper; the hits go with the
// rules and watches read before them.
bool ReadRecords(TReader& in, TMachineState& s, bool journalAllowed) {
  // The rules and watches must have been read by now, since their numbers are the upper limits
  // here.
  if (!GetItems(in, s.RuleHits, s.LineRules.size()) || !GetItems(in, s.WatchHits, s.Watches.size()) ||
      !in.Get(s.Steps)) {
    return false;
  }
  uint64_t lines = 0;
  // An empty line still takes its 8 bytes of length, which is the smallest size an item can have.
  if (!in.GetCount(lines, 8, UINT64_MAX)) return false;
  s.LogLines.resize(lines);
  for (std::string& line : s.LogLines) {
    if (!in.GetText(line)) return false;
  }
  if (!GetItems(in, s.Profile, kMaxLines) || !GetItems(in, s.Events, UINT64_MAX)) return false;
  for (const TEvent& event : s.Events) {
    // Lines of text are not kept: their texts belong to another pool.
    if (event.Kind == TEventKind::Text) return false;
  }
  return ReadJournal(in, s, journalAllowed);
}

bool ReadState(TReader& in, TMachineState& s, bool journalAllowed) {
  char magic[8] = {};
  if (!in.Get(magic) || std::memcmp(magic, kMagic, sizeof magic) != 0) return false;
  uint8_t loaded = 0;
  if (!in.GetText(s.DefsText) || !in.Get(loaded) || !in.GetText(s.ProgramName) || !in.GetText(s.Source)) {
    return false;
  }
  s.ProgramLoaded = loaded != 0;
  for (TMachineState::TRegisterState& r : s.Regs) {
    // CaptureState stores no negative wait, so one here means that the bytes are not a captured
    // state.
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
  // Both lists get their size from the one count, which RestoreValues relies on when it indexes
  // both by the length of LineCycles.
  s.Breakpoints.resize(lines);
  for (uint64_t k = 0; k < lines; ++k) {
    if (!in.Get(s.LineCycles[k]) || !in.Get(s.Breakpoints[k])) return false;
  }
  uint64_t counters = 0;
  if (!in.GetCount(counters, sizeof(TMachineState::TCounter), kMaxInstrDefs * kIssueCounterCount))
    return false;
  s.Counters.resize(counters);
  for (TMachineState::TCounter& c : s.Counters) {
    // RestoreValues uses the variant as an index without a test of its own, so it has to be in
    // range from here on.
    if (!in.Get(c) || c.Def < 0 || c.Def >= kMaxInstrDefs || c.Variant < 0 ||
        c.Variant >= kIssueCounterCount || c.Left < 0) {
      return false;
    }
  }
  uint64_t rules = 0;
  // A rule takes at least 28 bytes: 4 for the line number and 8 for the length of each of its
  // three texts.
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
  // ConditionError is the highest stop accepted. A stop added after it must be taken into this
  // test, or states that hold it are refused.
  if (!in.Get(s.LastStop) || s.LastStop < 0 ||
      s.LastStop > static_cast<int32_t>(TScriptStop::ConditionError)) {
    return false;
  }
  // Bytes left over fail the read too, so a longer layout doesn't pass as this one.
  return ReadRecords(in, s, journalAllowed) && in.AtEnd();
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
    // The type is named to fix the width at that of an int, the 4 bytes that ReadState counts for
    // a rule's line.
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
  auto putItems = [&out](const auto& items) {
    out.Put<uint64_t>(items.size());
    for (const auto& item : items) out.Put(item);
  };
  putItems(s.RuleHits);
  putItems(s.WatchHits);
  out.Put(s.Steps);
  out.Put<uint64_t>(s.LogLines.size());
  for (const std::string& line : s.LogLines) out.PutText(line);
  putItems(s.Profile);
  putItems(s.Events);
  out.Put<uint8_t>(s.Journal ? 1 : 0);
  if (s.Journal) {
    // The start state goes in as a text with its length, made by this same function. It must have
    // no journal of its own, or ReadJournal refuses it; a journal must have its start.
    out.PutText(StateBytes(*s.Journal->Start));
    putItems(s.Journal->Entries);
    putItems(s.Journal->Seeds);
  }
  return out.Take();
}

bool StateFromBytes(const std::string& bytes, TMachineState& state, std::string& error) {
  TReader in(bytes);
  // Read into a local first, so a failure partway leaves the caller's state as it was.
  TMachineState read;
  if (!ReadState(in, read)) {
    error = "not a machine state of this version of zarvik";
    return false;
  }
  state = std::move(read);
  return true;
}

}  // namespace zarvik
