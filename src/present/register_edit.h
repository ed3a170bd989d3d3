// The register detail panel as data: the texts of its seven fields for a
// chosen register, and what leaving one of the four lane fields writes.
#pragma once

#include <string>
#include <string_view>

#include "core/machine.h"
#include "present/value_formats.h"

namespace zarvik {

inline constexpr const char* kVIOneValueText = "VI Register has only one value";

struct TRegisterFields {
  std::string Lanes[4];  // X, Y, Z, W
  std::string Stall, LastRead, LastWrite;
};

// The fields for register `slot` (-1: nothing chosen, every field empty).
TRegisterFields RegisterFields(const TMachine& machine, int slot, TRegisterFormat format);
// The same from a copy of the register and its countdown taken at the refresh.
TRegisterFields RegisterFields(const TRegister& reg, int slot, int32_t stall, TRegisterFormat format);

enum class TLaneEdit {
  Written,     // the register took the text's value
  NotWritten,  // the field writes nothing (no text typed in a strict format)
  ClearField,  // nothing chosen: the field is emptied and keeps the focus
  Refused,     // a VI register's Y, Z or W: kVIOneValueText, then as ClearField
  Invalid,     // the text is no value of the shown format: nothing written, the reason given
};

// A lane typed in the shown format other than "Floating point", read
// strictly: "Hexadecimal" takes 1 to 8 hexadecimal digits (1 to 4 for a VI
// register), "0x" before them optional; the fixed-point formats take a
// decimal number (sign, digits, point, exponent), times 2^0, 2^4, 2^12 or
// 2^15 rounded to nearest, within the 32-bit range. `Reason` says why a
// text is refused.
struct TLaneReading {
  bool Ok = false;
  uint32_t Bits = 0;
  std::string Reason;
};
TLaneReading ReadLaneText(std::string_view text, TRegisterFormat format, bool vi);

// Leaving lane field `lane` (0 X .. 3 W) holding `text`, with register
// `slot` chosen (-1: none) and `format` chosen. Writes only the value: the
// countdown and the stamps stay.
// "Floating point" (and a VI register in any format but "Hexadecimal") reads
// leniently, text that is no number as 0; the other formats read through
// ReadLaneText, and a refused text writes nothing and sets `reason`.
TLaneEdit ApplyLaneEdit(TMachine& machine, int slot, int lane, std::string_view text, TRegisterFormat format,
                        std::string* reason = nullptr);

}  // namespace zarvik
