// What a run without an output option prints: a few lines a person reads at
// a glance, where the JSON state is for scripts.
#pragma once

#include <cstdint>
#include <string>

#include "core/machine.h"
#include "present/value_formats.h"

namespace zarvik {

// The part of the machine a summary compares: registers, flags, memory.
struct TVisibleState {
  uint32_t Lanes[kRegisterCount][4] = {};
  TFlagWords Flags;
  uint32_t Memory[kMemoryQuadwords][4] = {};

  static TVisibleState Of(const TMachine& machine);
};

struct TRunSummary {
  std::string Program;
  std::string Status;  // "end", "breakpoint", ... as in the JSON state
  int Line = 0;        // the current line at the stop (after an error, the one that failed)
  std::string Error;   // the run-time error's text, if any
  uint64_t Cycles = 0;
  uint64_t Steps = 0;
};

// The summary: the program, the stop, the cycles and steps, then every
// register, flag store and memory quadword that differs between `before`
// and `after`, as the views show them at a first start: the VF and ACC lanes
// as the Fast VF grid ("%f", X to W), I, Q, P and R as the register detail
// (general form), VI as "%d", memory quadwords as the memory view (W to X,
// "%ld"), flags as the Flags tab's digits.
std::string SummaryText(const TRunSummary& run, const TVisibleState& before, const TVisibleState& after);

}  // namespace zarvik
