// Loads and stores between the registers and the 1000 quadwords of data
// memory. Addresses count quadwords. Every address is checked before anything
// changes, so a refused access leaves registers, stamps and memory untouched.
#include <cstdio>

#include "core/behaviour_support.h"
#include "core/operand_check.h"
#include "core/run_error.h"
#include "core/status.h"
#include "core/step_journal.h"
#include "lower/lower.h"

namespace zarvik {

namespace {

// The quadword at `address`, or a run-time error naming the address.
TQuadword& Quadword(TMachine& machine, int32_t address) {
  if (address < 0 || address >= kMemoryQuadwords) {
    char text[96];
    std::snprintf(text, sizeof text, "Data memory access out of range: quadword %d (valid 0 to 999)",
                  static_cast<int>(address));
    throw TRunError(text);
  }
  return machine.DataMemory[address];
}

// The same for a store, which step back must be able to undo.
TQuadword& QuadwordToWrite(TMachine& machine, const TEngineContext& engine, int32_t address) {
  TQuadword& quadword = Quadword(machine, address);
  JournalQuadword(engine, machine, address);
  return quadword;
}

// The offset of a base-and-offset operand: its low 16 bits, signed.
int32_t Offset(const TOperand& operand) {
  return static_cast<int16_t>(static_cast<uint16_t>(operand.SmallImm));
}

// Integer forms: base plus offset kept in 16 bits and read unsigned.
int32_t IntegerAddress(const TMachine& machine, const TOperand& base, int32_t offset) {
  return static_cast<uint16_t>(machine.Regs[VIOf(base)].VI() + offset);
}

// Vector forms: signed base plus signed offset, exactly.
int32_t VectorAddress(const TMachine& machine, const TOperand& base, int32_t offset) {
  return machine.Regs[VIOf(base)].VISigned() + offset;
}

uint32_t IntegerLanes(const TProgramLine& line) { return LaneSelection(line.DestMask[kUnitLower], kLaneX); }
uint32_t VectorLanes(const TProgramLine& line) { return LaneSelection(line.DestMask[kUnitLower], kAllLanes); }

// Read memory lane: the low 16 bits of one lane's word.
uint16_t ReadMemoryLane(const TQuadword& quadword, int lane) {
  return static_cast<uint16_t>(quadword.Words[lane]);
}

// Write memory lane: the 16-bit value sign-extended into one lane's word.
void WriteMemoryLane(TQuadword& quadword, int lane, uint16_t value) {
  quadword.Words[lane] = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(value)));
}

int32_t IntegerLoadAt(TMachine& machine, const TProgramLine& line, int32_t offset) {
  const TOperand& base = LowerOperand(line, 1);
  if (CheckOperand(machine, base) != 0) return kStatusStallParam2;
  // The base is read before the destination is written: they may be one VI.
  const TQuadword& quadword = Quadword(machine, IntegerAddress(machine, base, offset));
  const int destination = VIOf(LowerOperand(line, 0));
  StampWrite(machine, destination, 4);
  StampRead(machine, VIOf(base));
  // Every selected lane is read at the same address; the last one in x, y,
  // z, w order wins. With no lane selected the register keeps its value.
  const uint32_t lanes = IntegerLanes(line);
  uint16_t value = machine.Regs[destination].VI();
  for (int lane = 0; lane < 4; ++lane) {
    if ((lanes & (1u << lane)) != 0) value = ReadMemoryLane(quadword, lane);
  }
  machine.Regs[destination].SetVI(value);
  return kStatusCompleted;
}

int32_t IntegerStoreAt(TMachine& machine, TEngineContext& engine, const TProgramLine& line, int32_t offset) {
  // The stored VI is not tested for readiness, only the base.
  const TOperand& base = LowerOperand(line, 1);
  if (CheckOperand(machine, base) != 0) return kStatusStallParam2;
  TQuadword& quadword = QuadwordToWrite(machine, engine, IntegerAddress(machine, base, offset));
  const int source = VIOf(LowerOperand(line, 0));
  StampRead(machine, source);
  StampRead(machine, VIOf(base));
  const uint32_t lanes = IntegerLanes(line);
  const uint16_t value = machine.Regs[source].VI();
  for (int lane = 0; lane < 4; ++lane) {
    if ((lanes & (1u << lane)) != 0) WriteMemoryLane(quadword, lane, value);
  }
  return kStatusCompleted;
}

// What a vector access does to its base register; the value is the step.
enum class TBaseUpdate : int32_t { None = 0, PreDecrement = -1, PostIncrement = 1 };

// Address of a vector access: base + offset, or the decremented base, or the
// base itself before its increment.
int32_t VectorAccessAddress(const TMachine& machine, const TOperand& base, TBaseUpdate update) {
  switch (update) {
    case TBaseUpdate::None: return VectorAddress(machine, base, Offset(base));
    case TBaseUpdate::PreDecrement:
      return static_cast<int16_t>(static_cast<uint16_t>(machine.Regs[VIOf(base)].VI() - 1));
    case TBaseUpdate::PostIncrement: return VectorAddress(machine, base, 0);
  }
  return 0;
}

// Writes the stepped base (16-bit wrap) and stamps it as read and written.
void StepBase(TMachine& machine, const TOperand& base, TBaseUpdate update) {
  const int slot = VIOf(base);
  machine.Regs[slot].SetVI(static_cast<uint16_t>(machine.Regs[slot].VI() + static_cast<int32_t>(update)));
  machine.Regs[slot].LastWrite = machine.CurrentLine;
}

int32_t VectorLoad(TMachine& machine, const TProgramLine& line, TBaseUpdate update) {
  const TOperand& base = LowerOperand(line, 1);
  if (CheckOperand(machine, base) != 0) return kStatusStallParam2;
  const TQuadword& quadword = Quadword(machine, VectorAccessAddress(machine, base, update));
  const int baseSlot = VIOf(base);
  StampRead(machine, baseSlot);
  if (update != TBaseUpdate::None) StepBase(machine, base, update);
  // All four words are taken before any lane is written.
  const TQuadword words = quadword;
  const int destination = VFOf(LowerOperand(line, 0));
  const uint32_t lanes = VectorLanes(line);
  for (int lane = 0; lane < 4; ++lane) {
    if ((lanes & (1u << lane)) != 0) machine.Regs[destination].SetLane(lane, words.Words[lane]);
  }
  StampWrite(machine, destination, 4);
  if (update != TBaseUpdate::None) machine.SetStall(baseSlot, 4);
  return kStatusCompleted;
}

int32_t VectorStore(TMachine& machine, TEngineContext& engine, const TProgramLine& line, TBaseUpdate update) {
  const TOperand& value = LowerOperand(line, 0);
  const TOperand& base = LowerOperand(line, 1);
  if (CheckOperand(machine, value) != 0) return kStatusStallParam2;
  if (CheckOperand(machine, base) != 0) return kStatusStallParam3;
  TQuadword& quadword = QuadwordToWrite(machine, engine, VectorAccessAddress(machine, base, update));
  const int source = VFOf(value);
  const int baseSlot = VIOf(base);
  StampRead(machine, source);
  StampRead(machine, baseSlot);
  if (update != TBaseUpdate::None) StepBase(machine, base, update);
  const TRegister& vector = machine.Regs[source];
  const uint32_t lanes = VectorLanes(line);
  for (int lane = 0; lane < 4; ++lane) {
    if ((lanes & (1u << lane)) != 0) quadword.Words[lane] = vector.Lane(lane);
  }
  if (update != TBaseUpdate::None) machine.SetStall(baseSlot, 4);
  return kStatusCompleted;
}

}  // namespace

int32_t IntegerLoadWithOffset(TMachine& machine, const TProgramLine& line, TEngineContext&) {
  return IntegerLoadAt(machine, line, Offset(LowerOperand(line, 1)));
}

int32_t IntegerLoad(TMachine& machine, const TProgramLine& line, TEngineContext&) {
  return IntegerLoadAt(machine, line, 0);
}

int32_t IntegerStoreWithOffset(TMachine& machine, const TProgramLine& line, TEngineContext& engine) {
  return IntegerStoreAt(machine, engine, line, Offset(LowerOperand(line, 1)));
}

int32_t IntegerStore(TMachine& machine, const TProgramLine& line, TEngineContext& engine) {
  return IntegerStoreAt(machine, engine, line, 0);
}

int32_t VectorLoadWithOffset(TMachine& machine, const TProgramLine& line, TEngineContext&) {
  return VectorLoad(machine, line, TBaseUpdate::None);
}

int32_t VectorLoadPreDecrement(TMachine& machine, const TProgramLine& line, TEngineContext&) {
  return VectorLoad(machine, line, TBaseUpdate::PreDecrement);
}

int32_t VectorLoadPostIncrement(TMachine& machine, const TProgramLine& line, TEngineContext&) {
  return VectorLoad(machine, line, TBaseUpdate::PostIncrement);
}

int32_t VectorStoreWithOffset(TMachine& machine, const TProgramLine& line, TEngineContext& engine) {
  return VectorStore(machine, engine, line, TBaseUpdate::None);
}

int32_t VectorStorePreDecrement(TMachine& machine, const TProgramLine& line, TEngineContext& engine) {
  return VectorStore(machine, engine, line, TBaseUpdate::PreDecrement);
}

int32_t VectorStorePostIncrement(TMachine& machine, const TProgramLine& line, TEngineContext& engine) {
  return VectorStore(machine, engine, line, TBaseUpdate::PostIncrement);
}

}  // namespace zarvik
