// The loops a run went round and the chain of waits that bounds each: from
// the profile, the stall sources and the backward branches of one run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/machine.h"
#include "debugger/execution_history.h"
#include "tuning/stall_sources.h"

namespace zarvik {

// One link of a chain: line Line waits for the line before it in the chain
// (on register Slot, or the issue counter) this many cycles an iteration.
struct TChainLink {
  int Line = 0;
  int Slot = -1;
  TWaitKind Kind = TWaitKind::Operand;
  double Cycles = 0;  // held cycles per iteration
};

struct TLoopReport {
  int First = 0;            // the branch's target
  int Last = 0;             // the branch's delay slot
  int Branch = 0;           // the backward branch
  uint64_t Iterations = 0;  // runs of the branch line
  uint64_t Cycles = 0;      // the profile's cycles of lines First..Last
  uint64_t Held = 0;        // the profile's held cycles of those lines
  double CyclesPerIteration = 0;
  double HeldPerIteration = 0;
  int ChainStart = -1;            // the first producer of the chain (-1: no chain)
  std::vector<TChainLink> Chain;  // the lines waiting in turn
  double ChainCycles = 0;         // held cycles per iteration along the chain
};

// Every backward branch taken at least twice, innermost (shortest) first.
std::vector<TLoopReport> FindBottlenecks(const TMachine& machine, const TProfile& profile,
                                         const TStallSources& sources, const std::vector<TBackEdge>& edges);

// "loop, lines 3 to 7: 9.0 cycles per iteration, 4.0 held; chain line 3 → line 5 (VF02, 3 cycles) →
// line 6 (Q, 1 cycle)". `issueName` names the instruction of a line's issue wait.
std::string LoopText(const TLoopReport& loop, const TMachine& machine);
// Every loop's text, one a line; a run without loops says so.
std::string BottlenecksText(const std::vector<TLoopReport>& loops, const TMachine& machine);

// What a link waits on in words: "VF02", "Q", "DIVQ issue".
std::string LinkCauseText(const TChainLink& link, const TMachine& machine);

}  // namespace zarvik
