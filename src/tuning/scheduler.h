// The scheduler: reorders the lines inside each straight-line block of a
// program (no label, branch or delay slot crosses a block edge; the end
// marker stays where it is) so that fewer cycles are held, keeping every
// dependency through registers, flags, memory, ACC, I, Q, P and R. Each
// result is proven by running the original and the new program and
// comparing every register value, flag word and memory word; a program
// whose proof fails is left as it was, with the reason.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/machine.h"

namespace zarvik {

struct TScheduleOptions {
  uint64_t MaxSteps = 1000000;  // bound of each proving run
  std::string MemoryImage;      // text of a data-memory image both runs start from ("": none)
};

struct TMovedLine {
  int From = 0;  // program line in the original
  int To = 0;    // program line in the new program
};

struct TScheduleResult {
  bool Changed = false;  // Source differs from the input and is proven
  std::string Source;    // the new source (the input when not Changed)
  uint64_t CyclesBefore = 0;
  uint64_t CyclesAfter = 0;
  std::vector<TMovedLine> Moved;
  std::string Problem;  // why the program is left as it was ("" when Changed or nothing to gain)
  std::string Note;     // what happened, for the report ("no order of the blocks saves a cycle")
};

// Schedules the program `source`, which `defs` (the definitions to assemble
// it with) must load.
TScheduleResult ScheduleSource(const std::string& source, const TInstrDefs& defs,
                               const TScheduleOptions& options = {});

// The report for stderr: cycles before and after, the lines moved.
std::string ScheduleReport(const TScheduleResult& result);

// The outcome of one run for the proof: the final state and the cycles.
struct TRunState {
  bool Ended = false;  // met the end of the program within the bound
  std::string Error;   // a run-time error that ended it
  uint64_t Cycles = 0;
};
// Assembles and runs `source` from a reset machine with `defs`; `machine`
// keeps the final state. `loadMessage` gets the loader's message on failure.
bool RunSource(const std::string& source, const TInstrDefs& defs, const TScheduleOptions& options,
               TMachine& machine, TRunState& state, std::string& loadMessage);
// "" when the two machines hold the same register values, flags and
// memory; otherwise the first difference ("VF03.y: 0x3F800000 against ...").
std::string CompareFinalStates(const TMachine& before, const TMachine& after);

}  // namespace zarvik
