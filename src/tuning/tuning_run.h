// A tuning run: a program run on a machine of its own, from a source and a
// set of definitions, with the profile and the stall sources listening, and
// optionally one change to the timing (what if this instruction's throughput,
// or the latency of this line's write of this register, were N).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/machine.h"
#include "debugger/execution_history.h"
#include "tuning/bottlenecks.h"
#include "tuning/stall_sources.h"

namespace zarvik {

struct TTimingChange {
  enum class TKind { Throughput, Latency } Kind = TKind::Throughput;
  std::string Mnemonic;  // Throughput: the instruction (as written, without suffix)
  int Line = -1;         // Latency: the writing line
  int Slot = -1;         // Latency: the register written
  int32_t Value = 0;
};

// "DIVQ=1" (a throughput) or "3:VF02=2" (the latency of line 3's writes of
// VF02); nothing with `error` set when the text is neither.
std::optional<TTimingChange> ParseTimingChange(const std::string& text, std::string& error);
// "DIVQ's throughput were 1", "line 3's VF02 were ready after 2 cycles".
std::string TimingChangeText(const TTimingChange& change);

struct TTuningRun {
  std::unique_ptr<TMachine> Machine = std::make_unique<TMachine>();
  TProfileListener Profile;
  TStallSourceListener Sources;
  bool Ended = false;
  std::string Error;    // a run-time error that stopped it
  std::string Problem;  // the program does not load, the change names nothing
  uint64_t Cycles = 0;

  std::vector<TLoopReport> Loops() const {
    return FindBottlenecks(*Machine, Profile.Profile(), Sources.Sources(), Sources.BackEdges());
  }
};

// Runs `source` to its end (at most `maxSteps` steps) with the change, if any.
void RunForTuning(const std::string& source, const TInstrDefs& defs, uint64_t maxSteps,
                  const std::optional<TTimingChange>& change, TTuningRun& run);
// The same with the data memory first set from the text of a memory image
// ("": all zeros), as a session's loaded image sets it.
void RunForTuning(const std::string& source, const TInstrDefs& defs, uint64_t maxSteps,
                  const std::optional<TTimingChange>& change, const std::string& memoryImage,
                  TTuningRun& run);

// The what-if lines: each loop of the original run beside the same loop of
// the changed run ("what if DIVQ's throughput were 1: loop, lines 2 to 9:
// 30.0 cycles per iteration, now 24.0; the run 3006 cycles, now 2406").
std::string WhatIfText(const TTuningRun& before, const TTuningRun& after, const TTimingChange& change);

}  // namespace zarvik
