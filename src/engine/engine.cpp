#include "engine/engine.h"

#include "engine/behaviour_table.h"
#include "core/status.h"
#include "core/step_journal.h"

namespace zarvik {

const char* StatusText(int32_t code) {
  switch (code) {
    case 0: return "success";
    case 1: return "STALL on param 1!!";
    case 2: return "STALL on param 2!!";
    case 3: return "STALL on param 3!!";
    case 4: return "WARNING P used before fixed (use WAITP)";
    case 5: return "WARNING Q used before fixed (use WAITQ)";
    case 6: return "ENTER delay slot...";
    case 7: return "EXIT delay slot. Instruction Finished!!";
    default: return "";
  }
}

namespace {

// One half of a line as the engine tries it: its behaviour (nullptr:
// completes at once with no effect) and the counter that gates it.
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
  // A throughput of 0 or 1 never holds anything back (counters are counted
  // down before the next try), so such an instruction needs no gate.
  const TInstrDefs& defs = machine.InstrDefs;
  if (def < static_cast<uint32_t>(defs.Count) && variant < kIssueCounterCount &&
      defs.Defs[def].Throughput > 1) {
    half.GateDef = static_cast<int32_t>(def);
    half.GateVariant = static_cast<int32_t>(variant);
  }
  return half;
}

// The issue gate around one behaviour call: a running counter holds the
// instruction back; completion restarts the counter from the throughput.
inline int32_t Try(TMachine& machine, const TProgramLine& line, const THalf& half) {
  TInstrDefs& defs = machine.InstrDefs;
  if (half.GateDef >= 0 && defs.IssueCounter(half.GateDef, half.GateVariant) != 0) [[unlikely]] {
    return kStatusStallParam1;
  }
  const int32_t status = half.Run != nullptr ? half.Run(machine, line) : kStatusCompleted;
  if (status == kStatusCompleted && half.GateDef >= 0) [[unlikely]] {
    JournalIssueCounter(machine, half.GateDef, half.GateVariant);
    defs.SetIssueCounter(half.GateDef, half.GateVariant, defs.Defs[half.GateDef].Throughput);
  }
  return status;
}

// The program does not change while it runs: the halves are looked up once.
[[gnu::noinline]] void ResolveLine(TMachine& machine, TProgramLine& line) {
  line.Halves[kUnitUpper] = ResolveHalf<kUnitUpper>(machine, line, machine.Specialised);
  line.Halves[kUnitLower] = ResolveHalf<kUnitLower>(machine, line, machine.Specialised);
  const bool gated = line.Halves[kUnitUpper].GateDef >= 0 || line.Halves[kUnitLower].GateDef >= 0;
  line.Resolution = gated ? kLineResolvedGated : kLineResolved;
}

// The cycles of a line after its first, until both halves have completed,
// and the line's end.
[[gnu::noinline]] void FinishLine(TMachine& machine, TProgramLine& line, uint16_t here, int32_t upper,
                                  int32_t lower) {
  const THalf& upperHalf = line.Halves[kUnitUpper];
  const THalf& lowerHalf = line.Halves[kUnitLower];
  while (upper > 0 || lower > 0) {
    PassCycle(machine, line);
    if (upper != 0) {
      // After a taken branch CurrentLine already points before the target;
      // the branch line's upper half still runs and reports as its own line.
      const uint16_t resume = machine.CurrentLine;
      machine.CurrentLine = here;
      upper = Try(machine, line, upperHalf);
      machine.SendReport(kReportUpper, upper);
      machine.CurrentLine = resume;
    }
    if (lower > 0) {
      lower = Try(machine, line, lowerHalf);
      if (lower >= 0) machine.SendReport(kReportLower, lower);
    }
  }
  ++machine.CurrentLine;
  if (lower >= 0) machine.SendReport(kReportLineCompleted, upper);
}

// Executes line `here` (CurrentLine), which lies in the program and is no
// end marker, with its halves resolved. Its first cycle is written out: most
// lines complete in it.
[[gnu::noinline]] void ExecuteReportedLine(TMachine& machine, TProgramLine& line, uint16_t here) {
  if (line.Resolution == kLineUnresolved) ResolveLine(machine, line);
  JournalLineCycles(machine, here);
  line.LineCycles = 0;
  PassCycle(machine, line);
  // Nothing has moved CurrentLine yet: the upper half tries as line `here`.
  const int32_t upper = Try(machine, line, line.Halves[kUnitUpper]);
  machine.SendReport(kReportUpper, upper);
  const int32_t lower = Try(machine, line, line.Halves[kUnitLower]);
  if (lower >= 0) machine.SendReport(kReportLower, lower);
  if (upper > 0 || lower > 0) {
    FinishLine(machine, line, here, upper, lower);
    return;
  }
  ++machine.CurrentLine;
  if (lower >= 0) machine.SendReport(kReportLineCompleted, upper);
}

// The same; for a resolved line without a report to send or an issue gate
// to pass, the first cycle is the two behaviour calls.
inline void ExecuteLine(TMachine& machine, TProgramLine& line, uint16_t here) {
  if (line.Resolution != kLineResolved || machine.Report != nullptr) [[unlikely]] {
    ExecuteReportedLine(machine, line, here);
    return;
  }
  JournalLineCycles(machine, here);
  line.LineCycles = 0;
  PassCycle(machine, line);
  const THalf& upperHalf = line.Halves[kUnitUpper];
  const THalf& lowerHalf = line.Halves[kUnitLower];
  const int32_t upper = upperHalf.Run != nullptr ? upperHalf.Run(machine, line) : kStatusCompleted;
  const int32_t lower = lowerHalf.Run != nullptr ? lowerHalf.Run(machine, line) : kStatusCompleted;
  if (upper > 0 || lower > 0) [[unlikely]] {
    FinishLine(machine, line, here, upper, lower);
    return;
  }
  ++machine.CurrentLine;
}

[[gnu::noinline]] void ReportEnd(TMachine& machine) {
  ++machine.EndReports;
  machine.SendReport(kReportUpper, kReportEndOfProgram);
}

}  // namespace

int32_t DispatchUpper(TMachine& machine, const TProgramLine& line) {
  machine.StepNestedLine = &StepLine;
  return Try(machine, line, ResolveHalf<kUnitUpper>(machine, line, false));
}

int32_t DispatchLower(TMachine& machine, const TProgramLine& line) {
  machine.StepNestedLine = &StepLine;
  return Try(machine, line, ResolveHalf<kUnitLower>(machine, line, false));
}

void StepLine(TMachine& machine) {
  machine.StepNestedLine = &StepLine;
  const uint16_t here = machine.CurrentLine;
  // Past the stored program there is nothing to execute: report the end.
  if (here >= machine.LineCount) {
    ReportEnd(machine);
    return;
  }
  TProgramLine& line = machine.Lines[static_cast<std::size_t>(here)];
  if (line.Marker == 'E') {
    ReportEnd(machine);
    return;
  }
  ExecuteLine(machine, line, here);
}

void RunSteps(TMachine& machine, uint64_t maxSteps, uint64_t& steps) {
  machine.StepNestedLine = &StepLine;
  const uint32_t ends = machine.EndReports;
  uint64_t taken = steps;
  try {
    while (taken < maxSteps) {
      const uint16_t here = machine.CurrentLine;
      if (here >= machine.LineCount) break;
      TProgramLine& line = machine.Lines[static_cast<std::size_t>(here)];
      if (line.Breakpoint != 0 || line.Marker == 'E') break;
      ++taken;
      ExecuteLine(machine, line, here);
      if (machine.EndReports != ends) [[unlikely]]
        break;
    }
  } catch (...) {
    steps = taken;
    throw;
  }
  steps = taken;
}

}  // namespace zarvik
