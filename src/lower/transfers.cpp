// Register transfers: raw bit patterns between VI and VF, P into a vector,
// vector moves and rotations, the random register R and the I loads.
//
// Values move as 32-bit patterns: nothing here converts or rounds, so every
// pattern (NaNs included) arrives exactly as it left.
#include <bit>

#include "core/behaviour_support.h"
#include "core/engine_context.h"
#include "core/float_ops.h"
#include "core/operand_check.h"
#include "core/status.h"
#include "lower/lower.h"

namespace zarvik {

namespace {

// The random generator of the R transfers, one per machine: a 32-bit linear
// congruential step (state * 1103515245 + 12345) whose draw is bits 16..30 of
// the new state, 0..32767. Reseeding sets the state to the calendar time in
// seconds, so two reseeds within one second repeat the same sequence.
uint32_t DrawRandom(TMachine& machine) {
  machine.RandomState = machine.RandomState * 1103515245u + 12345u;
  return (machine.RandomState >> 16) & 0x7FFFu;
}

void ReseedRandom(TMachine& machine, const TEngineContext& engine) {
  machine.RandomState = EngineSeed(engine);
}

uint32_t LowerLanes(const TProgramLine& line) { return LaneSelection(line.DestMask[kUnitLower], kAllLanes); }

// The pattern of a lane operand: of its VF, the lane its first field letter
// names (lane x when it names none).
uint32_t LanePattern(const TMachine& machine, const TOperand& operand) {
  return machine.Regs[VFOf(operand)].Lane(LaneOperandIndex(operand));
}

// Writes `bits` into every selected lane of a VF register.
void WriteLanes(TRegister& target, uint32_t lanes, uint32_t bits) {
  for (int lane = 0; lane < 4; ++lane) {
    if ((lanes & (1u << lane)) != 0) target.SetLane(lane, bits);
  }
}

bool Ready(const TMachine& machine, const TOperand& operand) { return CheckOperand(machine, operand) == 0; }

}  // namespace

int32_t IntegerBitsToVector(TMachine& machine, const TProgramLine& line, TEngineContext&) {
  const TOperand& source = LowerOperand(line, 1);
  if (!Ready(machine, source)) return kStatusStallParam2;
  const int target = VFOf(LowerOperand(line, 0));
  const int32_t widened = machine.Regs[VIOf(source)].VISigned();
  StampRead(machine, VIOf(source));
  WriteLanes(machine.Regs[target], LowerLanes(line), static_cast<uint32_t>(widened));
  StampWrite(machine, target, 4);
  return kStatusCompleted;
}

int32_t PToVector(TMachine& machine, const TProgramLine& line, TEngineContext&) {
  if (!Ready(machine, LowerOperand(line, 1))) return kStatusStallParam2;
  const int target = VFOf(LowerOperand(line, 0));
  StampRead(machine, kSlotP);
  WriteLanes(machine.Regs[target], LowerLanes(line), machine.Regs[kSlotP].X);
  StampWrite(machine, target, 4);
  return kStatusCompleted;
}

int32_t VectorMove(TMachine& machine, const TProgramLine& line, TEngineContext&) {
  const TOperand& source = LowerOperand(line, 1);
  if (!Ready(machine, source)) return kStatusStallParam2;
  const int target = VFOf(LowerOperand(line, 0));
  const uint32_t lanes = LowerLanes(line);
  StampRead(machine, VFOf(source));
  for (int lane = 0; lane < 4; ++lane) {
    if ((lanes & (1u << lane)) != 0)
      machine.Regs[target].SetLane(lane, machine.Regs[VFOf(source)].Lane(lane));
  }
  StampWrite(machine, target, 4);
  return kStatusCompleted;
}

int32_t VectorRotate(TMachine& machine, const TProgramLine& line, TEngineContext&) {
  const TOperand& source = LowerOperand(line, 1);
  if (!Ready(machine, source)) return kStatusStallParam2;
  const int target = VFOf(LowerOperand(line, 0));
  const uint32_t lanes = LowerLanes(line);
  StampRead(machine, VFOf(source));
  // Lane by lane from the source as it is at that moment: rotating a register
  // into itself gives w the new x.
  for (int lane = 0; lane < 4; ++lane) {
    if ((lanes & (1u << lane)) != 0) {
      machine.Regs[target].SetLane(lane, machine.Regs[VFOf(source)].Lane((lane + 1) % 4));
    }
  }
  StampWrite(machine, target, 4);
  return kStatusCompleted;
}

int32_t VectorBitsToInteger(TMachine& machine, const TProgramLine& line, TEngineContext&) {
  const TOperand& source = LowerOperand(line, 1);
  if (!Ready(machine, source)) return kStatusStallParam2;
  const int target = VIOf(LowerOperand(line, 0));
  const uint32_t pattern = LanePattern(machine, source);
  StampRead(machine, VFOf(source));
  machine.Regs[target].SetVI(static_cast<uint16_t>(pattern & 0xFFFFu));
  StampWrite(machine, target, 4);
  return kStatusCompleted;
}

int32_t RToVector(TMachine& machine, const TProgramLine& line, TEngineContext&) {
  const TOperand& lane = LowerOperand(line, 1);
  if (!Ready(machine, lane)) return kStatusStallParam2;
  const int target = VFOf(LowerOperand(line, 0));
  StampRead(machine, kSlotR);
  const int index = FirstFieldLane(lane);
  if (index >= 0) machine.Regs[target].SetLane(index, machine.Regs[kSlotR].X);
  StampWrite(machine, target, 4);
  return kStatusCompleted;
}

int32_t RandomSeed(TMachine& machine, const TProgramLine& line, TEngineContext& engine) {
  ReseedRandom(machine, engine);  // in every call, stalled or not
  const TOperand& source = LowerOperand(line, 1);
  if (!Ready(machine, source)) return kStatusStallParam2;
  StampRead(machine, VFOf(source));
  // Without a lane letter there is no value to load: R keeps its own.
  const int index = FirstFieldLane(source);
  if (index >= 0) machine.Regs[kSlotR].X = machine.Regs[VFOf(source)].Lane(index);
  StampWrite(machine, kSlotR, 4);
  return kStatusCompleted;
}

int32_t RandomNext(TMachine& machine, const TProgramLine& line, TEngineContext&) {
  // Drawn in every call: a stalled try uses up a number too.
  const uint32_t drawn = DrawRandom(machine);
  const TOperand& lane = LowerOperand(line, 1);
  if (!Ready(machine, lane)) return kStatusStallParam2;
  const int target = VFOf(LowerOperand(line, 0));
  const uint32_t value = StoreSingle(1.0 + static_cast<double>(drawn) / 32767.0);
  TRegister& r = machine.Regs[kSlotR];
  StampRead(machine, kSlotR);
  r.X = value;
  r.LastWrite = machine.CurrentLine;  // R gets no countdown of its own here
  const int index = FirstFieldLane(lane);
  if (index >= 0) machine.Regs[target].SetLane(index, value);
  StampWrite(machine, target, 4);
  return kStatusCompleted;
}

int32_t RandomMix(TMachine& machine, const TProgramLine& line, TEngineContext& engine) {
  ReseedRandom(machine, engine);  // in every call, stalled or not
  const TOperand& source = LowerOperand(line, 1);
  if (!Ready(machine, source)) return kStatusStallParam2;
  const uint32_t pattern = LanePattern(machine, source);
  StampRead(machine, VFOf(source));
  machine.Regs[kSlotR].X ^= pattern;
  StampWrite(machine, kSlotR, 1);
  return kStatusCompleted;
}

int32_t IFromUpperImmediate(TMachine& machine, const TProgramLine& line, TEngineContext&) {
  machine.Regs[kSlotI].X = std::bit_cast<uint32_t>(UpperOperand(line, 0).FloatImm);
  StampWrite(machine, kSlotI, 1);
  return kStatusCompleted;
}

int32_t IFromImmediate(TMachine& machine, const TProgramLine& line, TEngineContext&) {
  machine.Regs[kSlotI].X = std::bit_cast<uint32_t>(LowerOperand(line, 0).FloatImm);
  StampWrite(machine, kSlotI, 1);
  return kStatusCompleted;
}

}  // namespace zarvik
