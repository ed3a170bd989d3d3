#include "core/engine.h"

#include "core/behaviour_table.h"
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
THalf ResolveHalf(const TMachine& machine, const TProgramLine& line) {
  THalf half;
  const auto def = static_cast<uint32_t>(line.DefIndex[Unit]);
  const auto variant = static_cast<uint32_t>(line.VariantCode[Unit]);
  constexpr uint32_t first = Unit == kUnitUpper ? 0 : kFirstLowerHandler;
  constexpr uint32_t count = Unit == kUnitUpper ? kUpperHandlerCount : kHandlerCount - kFirstLowerHandler;
  if (def - first < count) half.Run = kBehaviours[def].Run;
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
  if (half.GateDef >= 0 && defs.IssueCounter(half.GateDef, half.GateVariant) != 0) return kStatusStallParam1;
  const int32_t status = half.Run != nullptr ? half.Run(machine, line) : kStatusCompleted;
  if (status == kStatusCompleted && half.GateDef >= 0) {
    JournalIssueCounter(machine, half.GateDef, half.GateVariant);
    defs.SetIssueCounter(half.GateDef, half.GateVariant, defs.Defs[half.GateDef].Throughput);
  }
  return status;
}

}  // namespace

int32_t DispatchUpper(TMachine& machine, const TProgramLine& line) {
  return Try(machine, line, ResolveHalf<kUnitUpper>(machine, line));
}

int32_t DispatchLower(TMachine& machine, const TProgramLine& line) {
  return Try(machine, line, ResolveHalf<kUnitLower>(machine, line));
}

void StepLine(TMachine& machine) {
  const uint16_t here = machine.CurrentLine;
  // Past the stored program there is nothing to execute: report the end.
  if (here >= machine.LineCount || machine.Lines[here].Marker == 'E') {
    ++machine.EndReports;
    machine.SendReport(kReportUpper, kReportEndOfProgram);
    return;
  }
  TProgramLine& line = machine.Lines[here];
  // The program does not change while it runs: look the halves up once.
  if (!line.Resolved) {
    line.Halves[kUnitUpper] = ResolveHalf<kUnitUpper>(machine, line);
    line.Halves[kUnitLower] = ResolveHalf<kUnitLower>(machine, line);
    line.Resolved = true;
  }
  const THalf& upperHalf = line.Halves[kUnitUpper];
  const THalf& lowerHalf = line.Halves[kUnitLower];
  JournalLineCycles(machine, here);
  line.LineCycles = 0;
  int32_t upper = 1;
  int32_t lower = 1;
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

void RunDelaySlot(TMachine& machine) {
  const uint16_t branchLine = machine.CurrentLine;
  machine.SendReport(kReportLower, kStatusEnterDelaySlot);
  machine.CurrentLine = static_cast<uint16_t>(branchLine + 1);
  StepLine(machine);
  machine.CurrentLine = branchLine;
  machine.SendReport(kReportLower, kStatusExitDelaySlot);
}

}  // namespace zarvik
