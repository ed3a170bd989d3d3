// The flag behaviours: clip judgements tested against a 24-bit mask (six
// bits per judgement, current one lowest), clip and status words read into
// or loaded from immediates, and the MAC word combined with a VI register.
#include "core/behaviour_support.h"
#include "core/operand_check.h"
#include "core/status.h"
#include "lower/lower.h"

namespace zarvik {

namespace {

// Mask group k (judgement k) of a 24-bit clip mask.
uint32_t ClipGroup(int32_t mask, int k) { return (static_cast<uint32_t>(mask) >> (6 * k)) & 63u; }

// A judgement is matched only against its own six bits of the mask: mask 0x40 is group 1 with
// value 1, so it tests bit 0 of ClipFlags[1] and nothing else. A zero mask never matches.
bool AnyClipBit(const TMachine& machine, int32_t mask) {
  for (int k = 0; k < 4; ++k) {
    if ((machine.ClipFlags[k] & ClipGroup(mask, k)) != 0) return true;
  }
  return false;
}

// The MAC flag bytes as one 16-bit word, byte 0 lowest, each read as signed.
uint16_t MacWord(const TMachine& machine) {
  // With bytes 1, 2, 0 and 0 the word is 1 + 32 = 33. The sum is formed in 32 bits and may be
  // negative, since the bytes are signed; the cast keeps its low 16 bits.
  const int32_t word =
      machine.MacFlags[0] + 16 * machine.MacFlags[1] + 256 * machine.MacFlags[2] + 4096 * machine.MacFlags[3];
  return static_cast<uint16_t>(word);
}

uint16_t StatusWord(const TMachine& machine) { return static_cast<uint16_t>(machine.StatusFlags); }

// The shared ending of the behaviours that leave a result in a VI register: operand 0 names it,
// and its write is stamped with a countdown of 1.
int32_t WriteFlagResult(TMachine& machine, const TProgramLine& line, uint16_t value) {
  const int destination = VIOf(LowerOperand(line, 0));
  machine.Regs[destination].SetVI(value);
  StampWrite(machine, destination, 1);
  return kStatusCompleted;
}

using TMacOperation = uint16_t (*)(uint16_t mac, uint16_t value);

uint16_t MacAnd(uint16_t mac, uint16_t value) { return static_cast<uint16_t>(mac & value); }
uint16_t MacEqual(uint16_t mac, uint16_t value) { return mac == value ? 1 : 0; }
uint16_t MacOr(uint16_t mac, uint16_t value) { return static_cast<uint16_t>(mac | value); }

int32_t MacFlagOperation(TMachine& machine, const TProgramLine& line, TMacOperation operation) {
  const TOperand& source = LowerOperand(line, 1);
  // A stall returns before any read, stamp or write, so the machine's registers are untouched when
  // the line is tried again.
  if (CheckOperand(machine, source) != 0) return kStatusStallParam2;
  const int slot = VIOf(source);
  // The result is taken before the destination is written, so one register may serve as both
  // source and destination.
  const uint16_t result = operation(MacWord(machine), machine.Regs[slot].VI());
  StampRead(machine, slot);
  return WriteFlagResult(machine, line, result);
}

uint16_t Immediate16(const TProgramLine& line, int k) {
  return static_cast<uint16_t>(LowerOperand(line, k).BigImm);
}

}  // namespace

int32_t ClipTestAny(TMachine& machine, const TProgramLine& line, TEngineContext&) {
  return WriteFlagResult(machine, line, AnyClipBit(machine, LowerOperand(line, 1).BigImm) ? 1 : 0);
}

int32_t ClipTestNone(TMachine& machine, const TProgramLine& line, TEngineContext&) {
  return WriteFlagResult(machine, line, AnyClipBit(machine, LowerOperand(line, 1).BigImm) ? 0 : 1);
}

int32_t ClipRead(TMachine& machine, const TProgramLine& line, TEngineContext&) {
  // Only the two newest judgements fit the result, six bits each: 5 in ClipFlags[0] and 2 in
  // ClipFlags[1] give 5 + 128 = 133.
  return WriteFlagResult(machine, line,
                         static_cast<uint16_t>(machine.ClipFlags[0] + 64 * machine.ClipFlags[1]));
}

int32_t ClipTestAll(TMachine& machine, const TProgramLine& line, TEngineContext&) {
  const int32_t mask = LowerOperand(line, 1).BigImm;
  uint64_t covered = 0;
  // A bit counts as covered when either the judgement or the mask has it, so the result is 1 only
  // if the flags fill every gap in the mask. With mask 0xFFFFC0, ClipFlags[0] must be 63.
  for (int k = 0; k < 4; ++k) covered += uint64_t{machine.ClipFlags[k] | ClipGroup(mask, k)} << (6 * k);
  return WriteFlagResult(machine, line, (covered & 0xFFFFFFu) == 0xFFFFFFu ? 1 : 0);
}

int32_t ClipWrite(TMachine& machine, const TProgramLine& line, TEngineContext&) {
  const int32_t mask = LowerOperand(line, 0).BigImm;
  // All four judgements are replaced: 0x41 sets the first two to 1 and the others to 0. Mask bits
  // 24 and up are dropped.
  for (int k = 0; k < 4; ++k) machine.ClipFlags[k] = static_cast<uint16_t>(ClipGroup(mask, k));
  return kStatusCompleted;
}

int32_t MacFlagAnd(TMachine& machine, const TProgramLine& line, TEngineContext&) {
  return MacFlagOperation(machine, line, MacAnd);
}

int32_t MacFlagEqual(TMachine& machine, const TProgramLine& line, TEngineContext&) {
  return MacFlagOperation(machine, line, MacEqual);
}

int32_t MacFlagOr(TMachine& machine, const TProgramLine& line, TEngineContext&) {
  return MacFlagOperation(machine, line, MacOr);
}

int32_t StatusFlagAnd(TMachine& machine, const TProgramLine& line, TEngineContext&) {
  return WriteFlagResult(machine, line, static_cast<uint16_t>(Immediate16(line, 1) & StatusWord(machine)));
}

int32_t StatusFlagEqual(TMachine& machine, const TProgramLine& line, TEngineContext&) {
  // The whole 16-bit word must match, sticky bits included: status 0x41 against immediate 1 gives
  // 0.
  return WriteFlagResult(machine, line, Immediate16(line, 1) == StatusWord(machine) ? 1 : 0);
}

int32_t StatusFlagOr(TMachine& machine, const TProgramLine& line, TEngineContext&) {
  return WriteFlagResult(machine, line, static_cast<uint16_t>(Immediate16(line, 1) | StatusWord(machine)));
}

// Bits 0 to 5 stay, 6 to 11 come from the immediate, the rest are cleared.
int32_t StickyStatusWrite(TMachine& machine, const TProgramLine& line, TEngineContext&) {
  // The two masks share no bit, so the addition cannot carry: status 0xFC3 with immediate 0x41
  // becomes 0x03 + 0x40 = 0x43.
  machine.StatusFlags =
      (machine.StatusFlags & 0x3Fu) + (static_cast<uint32_t>(LowerOperand(line, 0).BigImm) & 0xFC0u);
  return kStatusCompleted;
}

}  // namespace zarvik
