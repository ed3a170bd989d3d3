#include "core/engine.h"

#include "core/behaviour_table.h"
#include "core/status.h"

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

// The issue gate around one behaviour call. An index that names no behaviour
// of the unit completes at once with no effect.
int32_t Dispatch(TMachine& machine, const TProgramLine& line, int unit, bool inUnit) {
  const int32_t def = line.DefIndex[unit];
  const int32_t variant = line.VariantCode[unit];
  TInstrDefs& defs = machine.InstrDefs;
  if (defs.IssueCounter(def, variant) != 0) return kStatusStallParam1;
  int32_t status = kStatusCompleted;
  if (inUnit && kBehaviours[def].Run != nullptr) status = kBehaviours[def].Run(machine, line);
  if (status == kStatusCompleted && def >= 0 && def < defs.Count) {
    defs.SetIssueCounter(def, variant, defs.Defs[def].Throughput);
  }
  return status;
}

}  // namespace

int32_t DispatchUpper(TMachine& machine, const TProgramLine& line) {
  return Dispatch(machine, line, kUnitUpper, IsUpperHandler(line.DefIndex[kUnitUpper]));
}

int32_t DispatchLower(TMachine& machine, const TProgramLine& line) {
  return Dispatch(machine, line, kUnitLower, IsLowerHandler(line.DefIndex[kUnitLower]));
}

void StepLine(TMachine& machine) {
  const uint16_t here = machine.CurrentLine;
  // Past the stored program there is nothing to execute: report the end.
  if (here >= machine.LineCount || machine.Lines[here].Marker == 'E') {
    machine.SendReport(kReportUpper, kReportEndOfProgram);
    return;
  }
  TProgramLine& line = machine.Lines[here];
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
      upper = DispatchUpper(machine, line);
      machine.SendReport(kReportUpper, upper);
      machine.CurrentLine = resume;
    }
    if (lower > 0) {
      lower = DispatchLower(machine, line);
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
