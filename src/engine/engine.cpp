#include "engine/engine.h"

#include <bit>
#include <cstddef>
#include <cstring>

#include "core/behaviour_support.h"
#include "core/cycle.h"
#include "core/operand_check.h"
#include "core/status.h"
#include "core/step_journal.h"
#include "engine/behaviour_table.h"

namespace zarvik {

namespace {

// Whether a step of the line needs more than the quiet loop's look: its
// slow-path byte or its breakpoint is set. Both are the last five bytes of
// the hot record: one load of its last eight, the three before them
// shifted out.
inline bool NeedsSlowPath(const TProgramLine& line) {
  static_assert(offsetof(TProgramLine, Resolution) == 59 && offsetof(TProgramLine, Breakpoint) == 60);
  if constexpr (std::endian::native == std::endian::little) {
    uint64_t tail;
    std::memcpy(&tail, reinterpret_cast<const unsigned char*>(&line) + 56, sizeof tail);
    return (tail >> 24) != 0;
  } else {
    return (line.Breakpoint | line.Resolution) != 0;
  }
}

// One half of a line as the engine tries it: its behaviour and the counter
// that gates it.
using THalf = TResolvedHalf;

template <int Unit>
THalf ResolveHalf(const TMachine& machine, const TProgramLine& line, bool specialise) {
  THalf half;
  const auto def = static_cast<uint32_t>(line.DefIndex[Unit]);
  const auto variant = static_cast<uint32_t>(line.VariantCode[Unit]);
  constexpr uint32_t first = Unit == kUnitUpper ? 0 : kFirstLowerHandler;
  constexpr uint32_t count = Unit == kUnitUpper ? kUpperHandlerCount : kHandlerCount - kFirstLowerHandler;
  if (def - first < count) {
    half.Run = kBehaviours[def].Run;
    if (specialise && half.Run != nullptr && kBehaviours[def].Specialise != nullptr) {
      kBehaviours[def].Specialise(line, half);
    }
  }
  if (half.Run == nullptr) half.Run = &CompleteAtOnce;
  // A throughput of 0 or 1 never holds anything back (counters are counted
  // down before the next try), so such an instruction needs no gate.
  const TInstrDefs& defs = machine.InstrDefs;
  if (def < static_cast<uint32_t>(defs.Count) && variant < kIssueCounterCount &&
      defs.Defs[def].Throughput > 1) {
    static_assert(kMaxInstrDefs * 16 < THalf::kNoGate && kIssueCounterCount <= 16);
    half.Gate = static_cast<uint16_t>(def * 16 + variant);
  }
  return half;
}

// What a try held by its behaviour waits for: the register its status names
// (P or Q, or operand k, the k-th operand of the half, or else the first
// register operand not ready) and the line whose write set its countdown.
// Worked out only for a try that is told to listeners.
[[gnu::noinline]] uint16_t HeldSource(const TMachine& machine, const TProgramLine& line, int32_t unit,
                                      int32_t status) {
  int slot = -1;
  if (status == kStatusWaitP) {
    slot = kSlotP;
  } else if (status == kStatusWaitQ) {
    slot = kSlotQ;
  } else {
    const TOperand* operands = line.Operands[unit == kReportUpper ? kUnitUpper : kUnitLower];
    const int named = OperandSlot(operands[status - 1]);
    if (named >= 0 && !machine.Ready(named)) {
      slot = named;
    } else {
      for (int k = 0; k < kMaxOperands && slot < 0; ++k) {
        const int candidate = OperandSlot(operands[k]);
        if (candidate >= 0 && !machine.Ready(candidate)) slot = candidate;
      }
    }
  }
  if (slot < 0) return kNoSource;
  return PackSource(machine.Regs[slot].LastWrite, slot);
}

// An event of a line that is told to listeners: the report is installed.
inline void Deliver(TEngineContext& engine, const TEvent& event) { engine.Deliver(event); }

// The issue gate around one behaviour call: a running counter holds the
// instruction back; completion restarts the counter from the throughput.
// The engine names the cause of the status here, where it decides it, and
// sends the try when Reports: an upper try always, a lower one when its
// status is no branch (a taken branch reports through its delay slot).
// A decoded conditional branch whose condition held: its delay slot, then
// its target, within the branch's try.
[[gnu::noinline]] int32_t TakeDecodedBranch(TEngineContext& engine, TMachine& machine, const THalf& half) {
  const uint16_t branchLine = machine.CurrentLine;
  RunDelaySlot(machine, engine);
  machine.CurrentLine = static_cast<uint16_t>(DecodedBranchTarget(half, branchLine) - 1);
  return kStatusBranchTaken;
}

// TakesBranch: a decoded branch's status is dealt with here; without it
// the caller takes the branch (right after the try, before anything else
// happens: the try itself sends nothing for it).
template <bool Reports, bool Gated, bool TakesBranch = true>
inline int32_t Try(TEngineContext& engine, TMachine& machine, const TProgramLine& line, const THalf& half,
                   int32_t unit) {
  TInstrDefs& defs = machine.InstrDefs;
  if constexpr (Gated) {
    if (half.Gated() && defs.IssueCounter(half.GateDef(), half.GateVariant()) != 0) [[unlikely]] {
      if constexpr (Reports) {
        Deliver(engine,
                TryEvent(machine.CycleCount, machine.CurrentLine, unit, kStatusStallParam1,
                         TCause::IssueCounter, TEventKind::Try,
                         PackSource(defs.Defs[half.GateDef()].IssuedBy[half.GateVariant()], kNoSourceSlot)));
      }
      return kStatusStallParam1;
    }
  }
  int32_t status = half.Run(machine, line, engine);
  if constexpr (TakesBranch) {
    if (status == kStatusTakeDecodedBranch) [[unlikely]]
      status = TakeDecodedBranch(engine, machine, half);
  }
  if constexpr (Gated) {
    if (status == kStatusCompleted && half.Gated()) [[unlikely]] {
      JournalIssueCounter(engine, machine, half.GateDef(), half.GateVariant());
      defs.SetIssueCounter(half.GateDef(), half.GateVariant(), defs.Defs[half.GateDef()].Throughput);
      defs.Defs[half.GateDef()].IssuedBy[half.GateVariant()] = machine.CurrentLine;
    }
  }
  if constexpr (Reports) {
    if (unit == kReportUpper || status >= 0) {
      const uint16_t source =
          status > 0 && status <= kStatusWaitQ ? HeldSource(machine, line, unit, status) : kNoSource;
      Deliver(engine, TryEvent(machine.CycleCount, machine.CurrentLine, unit, status, CauseOfStatus(status),
                               TEventKind::Try, source));
    }
  }
  return status;
}

// The program does not change while it runs: the halves are looked up once.
[[gnu::noinline]] void ResolveLine(const TEngineContext& engine, TMachine& machine, TProgramLine& line) {
  line.Halves[kUnitUpper] = ResolveHalf<kUnitUpper>(machine, line, engine.Specialised);
  line.Halves[kUnitLower] = ResolveHalf<kUnitLower>(machine, line, engine.Specialised);
  line.Tries = LineTriesOf(line.Halves[kUnitUpper], line.Halves[kUnitLower]);
  const bool gated = line.Halves[kUnitUpper].Gated() || line.Halves[kUnitLower].Gated();
  line.Resolution = gated ? kLineResolvedGated : kLineResolved;
}

// Register ticks from now until a held half could next complete, or 0 when
// that is not known: a specialised form waits only for its checked slots
// and its issue gate, and until they are ready every try of it stalls
// without changing anything.
int64_t TicksUntilReady(const TMachine& machine, const THalf& half) {
  if (half.Checks == THalf::kChecksUnknown) return 0;
  const int64_t now = machine.RegisterTick();
  int64_t ready = now;
  for (int k = 0; k < half.Checks; ++k) {
    const int64_t tick = reinterpret_cast<const TRegister*>(
                             reinterpret_cast<const unsigned char*>(machine.Regs) + half.CheckSlot[k])
                             ->ReadyTick;
    if (tick > ready) ready = tick;
  }
  if (half.Gated()) {
    const TInstrDefs& defs = machine.InstrDefs;
    const int64_t gate = defs.Defs[half.GateDef()].IssueReadyTick[half.GateVariant()] - defs.Tick() + now;
    if (gate > ready) ready = gate;
  }
  return ready - now;
}

// With nobody told of the tries, the cycles in which every held half would
// only stall again pass at once: their tries would change nothing. Called
// after a cycle in which every half still held stalled.
inline void PassPureStalls(TMachine& machine, TProgramLine& line, const THalf* upper, const THalf* lower) {
  int64_t wait = INT64_MAX;
  for (const THalf* half : {upper, lower}) {
    if (half == nullptr) continue;
    const int64_t ticks = TicksUntilReady(machine, *half);
    if (ticks < wait) wait = ticks;
  }
  // The next try comes one cycle on in any case.
  if (wait > 1) PassCycles(machine, line, wait - 1);
}

// The line's end: CurrentLine moves on, and the completion is told unless
// the lower half branched.
template <bool Reports>
inline void EndLine(TEngineContext& engine, TMachine& machine, int32_t upper, int32_t lower) {
  ++machine.CurrentLine;
  if constexpr (Reports) {
    if (lower >= 0) Deliver(engine, CompletionEvent(machine.CycleCount, machine.CurrentLine, upper));
  }
}

// The cycles of a line after its first, until both halves have completed,
// and the line's end.
template <bool Reports, bool Gated>
[[gnu::noinline]] int32_t FinishLine(TEngineContext& engine, TMachine& machine, TProgramLine& line,
                                     uint16_t here, int32_t upper, int32_t lower) {
  const THalf& upperHalf = line.Halves[kUnitUpper];
  const THalf& lowerHalf = line.Halves[kUnitLower];
  if (lower == kStatusTakeDecodedBranch) lower = TakeDecodedBranch(engine, machine, lowerHalf);
  while (upper > 0 || lower > 0) {
    if constexpr (!Reports) {
      PassPureStalls(machine, line, upper != 0 ? &upperHalf : nullptr, lower > 0 ? &lowerHalf : nullptr);
    }
    PassCycle(machine, line);
    if (upper != 0) {
      // After a taken branch CurrentLine already points before the target;
      // the branch line's upper half still runs and reports as its own line.
      const uint16_t resume = machine.CurrentLine;
      machine.CurrentLine = here;
      upper = Try<Reports, Gated, false>(engine, machine, line, upperHalf, kReportUpper);
      machine.CurrentLine = resume;
    }
    if (lower > 0) lower = Try<Reports, Gated>(engine, machine, line, lowerHalf, kReportLower);
  }
  EndLine<Reports>(engine, machine, upper, lower);
  return lower;
}

template <bool Journal>
void StepQuietNestedLine(TMachine& machine, TEngineContext& engine);

// TakeDecodedBranch in a run loop without listeners: nothing to tell, and
// the delay slot's line through the loop's own body.
template <bool Journal>
[[gnu::noinline]] int32_t TakeQuietBranch(TEngineContext& engine, TMachine& machine, const THalf& half) {
  const uint16_t branchLine = machine.CurrentLine;
  machine.CurrentLine = static_cast<uint16_t>(branchLine + 1);
  StepQuietNestedLine<Journal>(machine, engine);
  machine.CurrentLine = static_cast<uint16_t>(DecodedBranchTarget(half, branchLine) - 1);
  return kStatusBranchTaken;
}

// Executes line `here` (CurrentLine), which lies in the program and is no
// end marker, with its halves resolved: one body for the line that is told
// to listeners (Reports) and the one that is not, with or without an issue
// gate to pass, with or without a journal. Its first cycle is written out:
// most lines complete in it. Returns the lower half's last status (below 0:
// it branched).
template <bool Reports, bool Gated, bool Journal = true>
inline int32_t RunLine(TEngineContext& engine, TMachine& machine, TProgramLine& line, uint16_t here) {
  if constexpr (Journal) JournalLineCycles(engine, machine, here);
  line.LineCycles = 0;
  PassCycle(machine, line);
  // Nothing has moved CurrentLine yet: the upper half tries as line `here`.
  // Upper behaviours never branch; a decoded branch of the lower half is
  // taken on the way out, with the line's other rare cases. Without reports
  // or gates, the tries are the line's one call.
  int32_t upper;
  int32_t lower;
  if constexpr (!Reports && !Gated) {
    const TLineStatus status = line.Tries(machine, line, engine);
    // Both completed: one test of both statuses.
    if (std::bit_cast<uint64_t>(status) == 0) [[likely]] {
      EndLine<Reports>(engine, machine, 0, 0);
      return 0;
    }
    upper = status.Upper;
    lower = status.Lower;
  } else {
    upper = Try<Reports, Gated, false>(engine, machine, line, line.Halves[kUnitUpper], kReportUpper);
    lower = Try<Reports, Gated, false>(engine, machine, line, line.Halves[kUnitLower], kReportLower);
  }
  if ((upper | lower) != 0) [[unlikely]] {
    if (upper == 0 && lower == kStatusTakeDecodedBranch) {
      const int32_t taken = Reports ? TakeDecodedBranch(engine, machine, line.Halves[kUnitLower])
                                    : TakeQuietBranch<Journal>(engine, machine, line.Halves[kUnitLower]);
      EndLine<Reports>(engine, machine, upper, taken);
      return taken;
    }
    return FinishLine<Reports, Gated>(engine, machine, line, here, upper, lower);
  }
  EndLine<Reports>(engine, machine, upper, lower);
  return lower;
}

// A line not yet resolved, with an issue gate, or told to listeners.
[[gnu::noinline]] void ExecuteCheckedLine(TEngineContext& engine, TMachine& machine, TProgramLine& line,
                                          uint16_t here) {
  if (line.Resolution == kLineUnresolved) ResolveLine(engine, machine, line);
  if (engine.Report != nullptr) {
    RunLine<true, true>(engine, machine, line, here);
  } else if (line.Resolution == kLineResolvedGated) {
    RunLine<false, true>(engine, machine, line, here);
  } else {
    RunLine<false, false>(engine, machine, line, here);
  }
}

// For a resolved line without listeners or an issue gate to pass, the first
// cycle is the two behaviour calls.
inline void ExecuteLine(TEngineContext& engine, TMachine& machine, TProgramLine& line, uint16_t here) {
  if (line.Resolution != kLineResolved || engine.Report != nullptr) [[unlikely]] {
    ExecuteCheckedLine(engine, machine, line, here);
    return;
  }
  RunLine<false, false>(engine, machine, line, here);
}

[[gnu::noinline]] void ReportEnd(TEngineContext& engine, TMachine& machine) {
  ++engine.EndReports;
  engine.Send(EndEvent(machine.CycleCount, machine.CurrentLine));
}

// The line stepper of a delay slot.
void StepNestedLine(TMachine& machine, TEngineContext& engine);

void StepWithin(TEngineContext& engine, TMachine& machine) {
  engine.StepNestedLine = &StepNestedLine;
  const uint16_t here = machine.CurrentLine;
  // Past the stored program there is nothing to execute: report the end.
  if (here >= machine.LineCount) {
    ReportEnd(engine, machine);
    return;
  }
  TProgramLine& line = machine.Lines[static_cast<std::size_t>(here)];
  if (line.Marker == 'E') {
    ReportEnd(engine, machine);
    return;
  }
  ExecuteLine(engine, machine, line, here);
}

void StepNestedLine(TMachine& machine, TEngineContext& engine) { StepWithin(engine, machine); }

// The delay slot's line stepper of a run loop without listeners: the run
// loop's own body for the line, the journal as the loop has it.
template <bool Journal>
void StepQuietNestedLine(TMachine& machine, TEngineContext& engine) {
  const uint16_t here = machine.CurrentLine;
  if (here >= machine.LineCount) [[unlikely]] {
    ReportEnd(engine, machine);
    return;
  }
  TProgramLine& line = machine.Lines[static_cast<std::size_t>(here)];
  if (line.Resolution != kLineResolved || line.Marker == 'E') [[unlikely]] {
    if (line.Marker == 'E') {
      ReportEnd(engine, machine);
    } else {
      ExecuteCheckedLine(engine, machine, line, here);
    }
    return;
  }
  RunLine<false, false, Journal>(engine, machine, line, here);
}

// Where the quiet run loop goes on after a line.
enum class TResume {
  NextInStore,  // both halves completed in the first cycle: the next line
  Taken,        // a decoded branch whose delay slot completed in its first
                // cycle: CurrentLine, with nothing else to look at
  Checked,      // anything else: CurrentLine, after a look for the end
};

// The delay slot of the decoded branch `line` (number `here`), after the
// slot's first cycle did not complete both halves: the rest of the slot's
// line as StepQuietNestedLine runs it, then the branch's target.
template <bool Journal>
[[gnu::noinline]] void FinishDelaySlot(TEngineContext& engine, TMachine& machine, TProgramLine& line,
                                       uint16_t here, int32_t upper, int32_t lower) {
  TProgramLine& slotLine = (&line)[1];
  if (upper == 0 && lower == kStatusTakeDecodedBranch) {
    EndLine<false>(engine, machine, 0,
                   TakeQuietBranch<Journal>(engine, machine, slotLine.Halves[kUnitLower]));
  } else {
    FinishLine<false, false>(engine, machine, slotLine, static_cast<uint16_t>(here + 1), upper, lower);
  }
  machine.CurrentLine = DecodedBranchTarget(line.Halves[kUnitLower], here);
}

// RunLine<false, false, Journal> as the quiet run loop runs it for line
// `here`: the delay slot of a taken decoded branch, when it is a resolved
// line without a gate (never an end marker's), runs here too, as
// StepQuietNestedLine would run it.
template <bool Journal>
inline int32_t RunLoopLine(TEngineContext& engine, TMachine& machine, TProgramLine& line, uint16_t here,
                           TResume& resume) {
  if constexpr (Journal) JournalLineCycles(engine, machine, here);
  line.LineCycles = 0;
  PassCycle(machine, line);
  const TLineStatus status = line.Tries(machine, line, engine);
  if (std::bit_cast<uint64_t>(status) == 0) [[likely]] {
    EndLine<false>(engine, machine, 0, 0);
    resume = TResume::NextInStore;
    return 0;
  }
  resume = TResume::Checked;
  constexpr TLineStatus kDecodedBranch{kStatusCompleted, kStatusTakeDecodedBranch};
  if (std::bit_cast<uint64_t>(status) != std::bit_cast<uint64_t>(kDecodedBranch)) {
    return FinishLine<false, false>(engine, machine, line, here, status.Upper, status.Lower);
  }
  const THalf& branch = line.Halves[kUnitLower];
  const auto slot = static_cast<uint16_t>(here + 1);
  if (slot < machine.LineCount && (&line)[1].Resolution == kLineResolved) [[likely]] {
    TProgramLine& slotLine = (&line)[1];
    machine.CurrentLine = slot;
    if constexpr (Journal) JournalLineCycles(engine, machine, slot);
    slotLine.LineCycles = 0;
    PassCycle(machine, slotLine);
    const TLineStatus slotStatus = slotLine.Tries(machine, slotLine, engine);
    if (std::bit_cast<uint64_t>(slotStatus) == 0) [[likely]] {
      machine.CurrentLine = DecodedBranchTarget(branch, here);
      resume = TResume::Taken;
    } else {
      FinishDelaySlot<Journal>(engine, machine, line, here, slotStatus.Upper, slotStatus.Lower);
    }
    return kStatusBranchTaken;
  }
  const int32_t taken = TakeQuietBranch<Journal>(engine, machine, branch);
  EndLine<false>(engine, machine, 0, taken);
  return taken;
}

// The run loop with its context's report and journal settled for the call:
// nothing that runs inside installs or removes either.
// Counts the steps down from what is left of the bound, and leaves the
// steps taken in `taken`, also when a run-time error leaves through it.
// After a line that completed in its first cycle the next line is the one
// after it in the store; after any other, the one at CurrentLine.
template <bool Quiet, bool Journal>
void RunStepsWith(TMachine& machine, TEngineContext& engine, uint64_t maxSteps, uint64_t& taken) {
  const uint32_t ends = engine.EndReports;
  uint64_t left = taken < maxSteps ? maxSteps - taken : 0;
  uint32_t here = machine.CurrentLine;
  TProgramLine* line = machine.Lines + here;
  try {
    for (; left != 0; --left) {
      if (here >= static_cast<uint32_t>(machine.LineCount)) break;
      // One test for the usual line: no breakpoint, resolved, no gate (an
      // end marker's line is never resolved).
      if (NeedsSlowPath(*line) || !Quiet) [[unlikely]] {
        if (line->Breakpoint != 0 || line->Marker == 'E') break;
        if (!Quiet && engine.StepBegins != nullptr) {
          engine.StepBegins(engine.StepBeginsContext, static_cast<uint16_t>(here));
        }
        ExecuteCheckedLine(engine, machine, *line, static_cast<uint16_t>(here));
        if (engine.EndReports != ends) {
          --left;
          break;
        }
      } else {
        TResume resume;
        const int32_t lower =
            RunLoopLine<Journal>(engine, machine, *line, static_cast<uint16_t>(here), resume);
        if (resume == TResume::NextInStore) [[likely]] {
          ++here;
          ++line;
          continue;
        }
        // Only a delay slot, which runs inside a taken branch, meets the end.
        if (resume == TResume::Checked && lower < 0 && engine.EndReports != ends) {
          --left;
          break;
        }
      }
      here = machine.CurrentLine;
      line = machine.Lines + here;
    }
  } catch (...) {
    taken = maxSteps - left + 1;
    throw;
  }
  if (taken < maxSteps) taken = maxSteps - left;
}

}  // namespace

void StepLine(TMachine& machine, TEngineContext& engine) {
  try {
    StepWithin(engine, machine);
  } catch (...) {
    engine.FlushEvents();
    throw;
  }
  engine.FlushEvents();
}

int32_t TryHalf(TMachine& machine, TEngineContext& engine, const TProgramLine& line, int unit) {
  engine.StepNestedLine = &StepNestedLine;
  return unit == kUnitUpper ? Try<false, true>(engine, machine, line,
                                               ResolveHalf<kUnitUpper>(machine, line, false), kReportUpper)
                            : Try<false, true>(engine, machine, line,
                                               ResolveHalf<kUnitLower>(machine, line, false), kReportLower);
}

void RunSteps(TMachine& machine, TEngineContext& engine, uint64_t maxSteps, uint64_t& steps) {
  // The quiet loop tells nobody of its steps.
  const bool quiet = engine.Report == nullptr && engine.StepBegins == nullptr;
  const bool journal = engine.Journal != nullptr;
  engine.StepNestedLine = !quiet    ? &StepNestedLine
                          : journal ? &StepQuietNestedLine<true>
                                    : &StepQuietNestedLine<false>;
  uint64_t taken = steps;
  try {
    if (!quiet) {
      RunStepsWith<false, true>(machine, engine, maxSteps, taken);
    } else if (journal) {
      RunStepsWith<true, true>(machine, engine, maxSteps, taken);
    } else {
      RunStepsWith<true, false>(machine, engine, maxSteps, taken);
    }
  } catch (...) {
    steps = taken;
    engine.FlushEvents();
    throw;
  }
  steps = taken;
  engine.FlushEvents();
}

}  // namespace zarvik
