// Texts of the register, memory and flag views, and the readings of what the
// user types into them. Toolkit-free: the window only places these texts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/machine.h"

namespace zarvik {

// The number format chosen on the register detail tab; it governs the detail
// panel and both fast grids.
enum class TRegisterFormat {
  FloatingPoint,
  FixedPoint0,
  FixedPoint4,
  FixedPoint12,
  FixedPoint15,
  Hexadecimal
};
inline constexpr int kRegisterFormatCount = 6;

// The memory view's word format.
enum class TMemoryFormat { Integer, Hexadecimal, Float };

// What the views show at a first start, before the user chooses: the
// register views in floating point, the memory view in integers. Every
// front end that shows values the way the views do starts from these.
inline constexpr TRegisterFormat kStartRegisterFormat = TRegisterFormat::FloatingPoint;
inline constexpr TMemoryFormat kStartMemoryFormat = TMemoryFormat::Integer;

// A single in general form with 15 significant digits: trailing zeros and a
// needless point dropped, scientific below 0.0001 or from 1E15 on
// ("9.99999997475243E-7"), "NAN" and "INF".
std::string GeneralFloatText(float value);

// "%f" of a single; not-a-number and infinities read "NAN", "INF", "-INF".
std::string FixedFloatText(double value);

// One lane (32 raw bits) of a VF, ACC, I, P, Q or R register in the detail
// panel, and in the Fast VF grid.
std::string DetailLaneText(uint32_t bits, TRegisterFormat format);
std::string FastVFLaneText(uint32_t bits, TRegisterFormat format);
// The one value of a VI register: "0x%02X" with Hexadecimal, "%d" otherwise.
std::string VIValueText(uint16_t value, TRegisterFormat format);

// A data-memory word: "%ld", "0x%04X" or "%f".
std::string MemoryWordText(uint32_t word, TMemoryFormat format);
// What a memory cell's text writes into its word in the chosen format.
uint32_t ReadMemoryWord(std::string_view text, TMemoryFormat format);

// Decimal reading: blanks, an optional sign and the digits up to the first
// other character; no digits read 0. Wraps modulo 2^32.
int32_t ReadDecimalText(std::string_view text);
// Floating-point reading: blanks, an optional sign, digits with an optional
// point and exponent; text that is no number reads 0. Rounds to nearest.
float ReadFloatText(std::string_view text);

// The register selector's entries: "VF00".."VF31", "VI00".."VI15", "ACC",
// "I", "P", "Q", "R".
inline constexpr int kRegisterEntryCount = 53;
const char* RegisterEntryName(int index);
// Register slot an entry names (VI by its second letter "I", VF by "F",
// otherwise by its first letter); -1 for empty or unknown text.
int RegisterSlotOfEntry(std::string_view entry);
inline bool IsVISlot(int slot) { return slot >= kSlotVI0 && slot < kSlotVI0 + 16; }

// The eight bits of a byte as decimal digits, bit 7 first: 0b101 gives 101.
uint32_t BitDigits(uint8_t value);

// Texts of the flags tab.
struct TFlagTexts {
  std::string Clip[4];     // ClipFlags[0] current .. [3] third previous: "%06ld"
  std::string Mac[4];      // MacFlags byte 0 Z, 1 S, 2 U, 3 O: "%04ld"
  std::string Status[12];  // StatusFlags bit 0 (Z) .. 11 (DS): "0" or "1"
};
TFlagTexts FlagTexts(const TMachine& machine);

// The three flag stores as the flags tab reads them; a copy is cheap.
struct TFlagWords {
  uint16_t Clip[4] = {};
  uint32_t Status = 0;
  int8_t Mac[4] = {};
};
TFlagWords FlagWords(const TMachine& machine);
TFlagTexts FlagTexts(const TFlagWords& words);

}  // namespace zarvik
