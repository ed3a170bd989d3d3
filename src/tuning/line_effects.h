// What each program line reads and writes, for moving lines without
// changing what a program computes: the registers (found by running each
// half once on a scratch machine and reading the stamps it left), the flag
// words, data memory and the random state (by behaviour), and the latency
// of each register it writes.
#pragma once

#include <bitset>
#include <cstdint>
#include <vector>

#include "core/machine.h"

namespace zarvik {

// Register slots 0..52, then the state beside the registers.
inline constexpr int kResourceClip = kRegisterCount;
inline constexpr int kResourceStatus = kRegisterCount + 1;
inline constexpr int kResourceMac = kRegisterCount + 2;
inline constexpr int kResourceMemory = kRegisterCount + 3;
inline constexpr int kResourceRandom = kRegisterCount + 4;
inline constexpr int kResourceCount = kRegisterCount + 5;
using TResources = std::bitset<kResourceCount>;

struct TLineEffects {
  TResources Reads;
  TResources Writes;
  // Cycles until each register written can be read (0 for none written).
  int32_t Latency[kRegisterCount] = {};
  // The definitions whose issue counters the line's halves start, with
  // their throughput (-1: none).
  int32_t GateDef[2] = {-1, -1};
  int32_t Throughput[2] = {0, 0};
  bool Branch = false;  // the lower half may jump: the line ends a block
};

// Whether a handler id is a branch or a jump (its next line is a delay slot).
bool IsBranchHandler(int handler);

// A machine of this thread's for probing, kept from one schedule to the next.
TMachine& ScratchMachine();

// The effects of every line of the loaded program.
std::vector<TLineEffects> ProbeLineEffects(const TMachine& machine);

// True when line `later` must stay after line `earlier` (a read after a
// write, a write after a read or two writes of the same state).
inline bool DependsOn(const TLineEffects& later, const TLineEffects& earlier) {
  return (later.Reads & earlier.Writes).any() || (later.Writes & earlier.Reads).any() ||
         (later.Writes & earlier.Writes).any();
}

}  // namespace zarvik
