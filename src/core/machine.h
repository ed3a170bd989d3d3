// The simulated coprocessor with its loaded program: registers, data memory,
// flag words, program store, current line and cycle counter.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/defs.h"
#include "core/program_store.h"

namespace zarvik {

inline constexpr int kRegisterCount = 53;
inline constexpr int kSlotVF0 = 0;
inline constexpr int kSlotVI0 = 32;
inline constexpr int kSlotAcc = 48;
inline constexpr int kSlotI = 49;
inline constexpr int kSlotQ = 50;
inline constexpr int kSlotP = 51;
inline constexpr int kSlotR = 52;
inline constexpr int kMemoryQuadwords = 1000;

inline int VFSlot(int n) { return kSlotVF0 + n; }
inline int VISlot(int n) { return kSlotVI0 + n; }

// Status flag bits.
inline constexpr uint32_t kStatusI = 0x10;
inline constexpr uint32_t kStatusD = 0x20;

struct TRegister {
  // The ready countdown, kept as the machine's register tick at which it
  // reaches 0, so that counting every countdown down is one increment. Read
  // it with TMachine::Stall and write it with TMachine::SetStall.
  int64_t ReadyTick = 0;
  int32_t LastRead = 0;
  int32_t LastWrite = 0;
  uint32_t X = 0, Y = 0, Z = 0, W = 0;

  // Lanes by index 0..3 (x..w), through the object's bytes: X, Y, Z and W
  // are consecutive, so this is one indexed load or store.
  uint32_t Lane(int index) const {
    uint32_t bits;
    std::memcpy(&bits, LaneBytes(index), 4);
    return bits;
  }
  void SetLane(int index, uint32_t bits) { std::memcpy(LaneBytes(index), &bits, 4); }
  float LaneFloat(int index) const { return std::bit_cast<float>(Lane(index)); }
  void SetAllLanes(uint32_t bits) { X = Y = Z = W = bits; }

  // Copies lane 0..3 to/from a 4-byte buffer; any other index does nothing.
  void ReadLane(int index, void* buffer) const {
    if (index < 0 || index > 3) return;
    const uint32_t bits = Lane(index);
    std::memcpy(buffer, &bits, 4);
  }
  void WriteLane(int index, const void* buffer) {
    if (index < 0 || index > 3) return;
    uint32_t bits;
    std::memcpy(&bits, buffer, 4);
    SetLane(index, bits);
  }

  // The 16-bit integer of a VI register, in the low half of X.
  uint16_t VI() const { return static_cast<uint16_t>(X & 0xFFFFu); }
  int16_t VISigned() const { return static_cast<int16_t>(VI()); }
  void SetVI(uint16_t value) { X = (X & 0xFFFF0000u) | value; }

 private:
  unsigned char* LaneBytes(int index) { return reinterpret_cast<unsigned char*>(this) + LaneOffset(index); }
  const unsigned char* LaneBytes(int index) const {
    return reinterpret_cast<const unsigned char*>(this) + LaneOffset(index);
  }
  static std::size_t LaneOffset(int index);
};

inline std::size_t TRegister::LaneOffset(int index) {
  static_assert(offsetof(TRegister, W) == offsetof(TRegister, X) + 12, "lanes must be consecutive");
  return offsetof(TRegister, X) + 4 * static_cast<std::size_t>(index & 3);
}

struct TQuadword {
  uint32_t Words[4] = {};  // lanes x, y, z, w
};

struct TMachine {
  TRegister Regs[kRegisterCount];
  uint16_t CurrentLine = 0;
  int32_t CycleCount = 0;
  TQuadword DataMemory[kMemoryQuadwords];
  TProgramLine Lines[kMaxLines];
  int32_t LineCount = 0;
  TLabel Labels[kMaxLabels];
  int32_t LabelCount = 0;
  uint16_t ClipFlags[4] = {};
  uint32_t StatusFlags = 0;
  int8_t MacFlags[4] = {};

  // The definitions table and its issue counters. It belongs with the machine
  // so that every operation reaches both through one object; reset leaves it.
  TInstrDefs InstrDefs;

  // The state of the random generator of the R transfers.
  uint32_t RandomState = 1;

  // The ready countdown of a register slot: 0 when it may be read.
  int32_t Stall(int slot) const {
    const int64_t left = Regs[slot].ReadyTick - registerTick_;
    return left > 0 ? static_cast<int32_t>(left) : 0;
  }
  bool Ready(int slot) const { return Regs[slot].ReadyTick <= registerTick_; }
  void SetStall(int slot, int32_t cycles) {
    Regs[slot].ReadyTick = registerTick_ + (cycles > 0 ? cycles : 0);
  }
  // Counts every running countdown down by one; one at 0 stays at 0.
  void TickRegisters() { ++registerTick_; }
  // The same `ticks` times.
  void TickRegisters(int64_t ticks) { registerTick_ += ticks; }
  // The tick every ReadyTick is measured against; saved and restored whole
  // with the registers, it gives back every countdown exactly.
  int64_t RegisterTick() const { return registerTick_; }
  void RestoreRegisterTick(int64_t tick) { registerTick_ = tick; }

 private:
  int64_t registerTick_ = 0;
};

// Clears the machine as a reset does; keeps every Stall, LastRead and
// LastWrite, the R register, the high half of X and lanes Y..W of the VI
// registers, each line's Marker and the definitions.
void ResetMachine(TMachine& machine);

}  // namespace zarvik
