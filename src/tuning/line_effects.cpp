#include "tuning/line_effects.h"

#include <algorithm>
#include <bit>
#include <exception>
#include <memory>

#include "core/operand_check.h"
#include "engine/engine.h"

namespace zarvik {
namespace {

// The behaviours' use of the state beside the registers, by handler id (the
// position of the definition): clip flags, status flags, MAC flags, data
// memory and the random generator.
struct TStateUse {
  int First, Last;  // handler ids
  int Resource;
  bool Reads, Writes;
};
constexpr TStateUse kStateUses[] = {
    {2, 2, kResourceClip, true, true},       // clip judgement shifts the history in
    {36, 39, kResourceClip, true, false},    // clip tests and read
    {40, 40, kResourceClip, false, true},    // clip write
    {41, 43, kResourceMac, true, false},     // MAC flag tests
    {44, 46, kResourceStatus, true, false},  // status flag tests
    {47, 47, kResourceStatus, true, true},   // sticky status write
    {22, 35, kResourceStatus, false, true},  // the divider and the elementary functions
    {78, 78, kResourceStatus, false, true},  // divide by square root
    {83, 83, kResourceStatus, false, true},  // square root to Q
    {58, 59, kResourceMemory, true, false},  // integer loads
    {67, 69, kResourceMemory, true, false},  // vector loads
    {63, 64, kResourceMemory, false, true},  // integer stores
    {80, 82, kResourceMemory, false, true},  // vector stores
    {75, 77, kResourceRandom, true, true},   // R transfers, seed, next
    {79, 79, kResourceRandom, true, true},   // random mix
    {84, 84, kSlotP, true, false},           // wait for P
    {85, 85, kSlotQ, true, false},           // wait for Q
};

bool IsBranch(int handler) {
  return handler == 20 || handler == 21 || (handler >= 52 && handler <= 57) || handler == 65 || handler == 66;
}

constexpr int32_t kUnstamped = -7;

// A scratch machine in a state where every register is ready and holds a
// harmless value (1.0 in every lane, 1 in the integers), so that each half
// completes at its first try.
void PrepareScratch(TMachine& scratch) {
  for (int slot = 0; slot < kRegisterCount; ++slot) {
    TRegister& reg = scratch.Regs[slot];
    reg.SetAllLanes(std::bit_cast<uint32_t>(1.0f));
    if (slot >= kSlotVI0 && slot < kSlotVI0 + 16) reg.X = 1;
    reg.ReadyTick = 0;
    reg.LastRead = kUnstamped;
    reg.LastWrite = kUnstamped;
  }
  scratch.RestoreRegisterTick(0);
  scratch.InstrDefs.ClearIssueCounters();
}

// Every register an operand of the half names, read and written: what a
// half is taken to touch when it cannot be run on its own.
void AddOperandRegisters(const TProgramLine& line, int unit, TLineEffects& effects) {
  for (const TOperand& operand : line.Operands[unit]) {
    const int slot = OperandSlot(operand);
    if (slot < 0) continue;
    effects.Reads.set(static_cast<std::size_t>(slot));
    effects.Writes.set(static_cast<std::size_t>(slot));
    effects.Latency[slot] = std::max(effects.Latency[slot], 4);
  }
}

void ProbeHalf(TMachine& scratch, TEngineContext& quiet, int lineIndex, int unit, TLineEffects& effects) {
  const TProgramLine& line = scratch.Lines[static_cast<std::size_t>(lineIndex)];
  const int handler = line.DefIndex[unit];
  for (const TStateUse& use : kStateUses) {
    if (handler < use.First || handler > use.Last) continue;
    if (use.Reads) effects.Reads.set(static_cast<std::size_t>(use.Resource));
    if (use.Writes) effects.Writes.set(static_cast<std::size_t>(use.Resource));
  }
  const TInstrDefs& defs = scratch.InstrDefs;
  if (handler >= 0 && handler < defs.Count && defs.Defs[handler].Throughput > 1) {
    effects.GateDef[unit] = handler;
    effects.Throughput[unit] = defs.Defs[handler].Throughput;
  }
  if (unit == kUnitLower && IsBranch(handler)) {
    // A branch runs its delay slot from its try: it is never moved, and
    // what it reads is taken from its operands.
    effects.Branch = true;
    AddOperandRegisters(line, unit, effects);
    return;
  }
  PrepareScratch(scratch);
  scratch.CurrentLine = static_cast<uint16_t>(lineIndex);
  try {
    const int32_t status = TryHalf(scratch, quiet, line, unit);
    if (status != kStatusCompleted) {
      AddOperandRegisters(line, unit, effects);
      return;
    }
  } catch (const std::exception&) {
    AddOperandRegisters(line, unit, effects);
    return;
  }
  for (int slot = 0; slot < kRegisterCount; ++slot) {
    const TRegister& reg = scratch.Regs[slot];
    if (reg.LastRead != kUnstamped) effects.Reads.set(static_cast<std::size_t>(slot));
    if (reg.LastWrite != kUnstamped) {
      effects.Writes.set(static_cast<std::size_t>(slot));
      effects.Latency[slot] = std::max(effects.Latency[slot], scratch.Stall(slot));
    }
  }
}

}  // namespace

bool IsBranchHandler(int handler) { return IsBranch(handler); }

std::vector<TLineEffects> ProbeLineEffects(const TMachine& machine) {
  TMachine* scratch = &ScratchMachine();
  *scratch = machine;
  std::vector<TLineEffects> effects(static_cast<std::size_t>(machine.LineCount));
  TEngineContext quiet;
  for (int line = 0; line < machine.LineCount; ++line) {
    if (scratch->Lines[static_cast<std::size_t>(line)].Marker == 'E') continue;
    for (int unit : {kUnitUpper, kUnitLower}) {
      ProbeHalf(*scratch, quiet, line, unit, effects[static_cast<std::size_t>(line)]);
    }
  }
  return effects;
}

}  // namespace zarvik
