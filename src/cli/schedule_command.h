// zarvik-cli schedule: the program with the lines of its blocks reordered,
// written only when a run of both proves the same final state.
#pragma once

#include "cli/options.h"

namespace zarvik {

// Returns the exit status.
int ScheduleProgram(const TRunOptions& options);

}  // namespace zarvik
