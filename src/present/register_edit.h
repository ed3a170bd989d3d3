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
  NotWritten,  // the format or the field writes nothing
  ClearField,  // nothing chosen: the field is emptied and keeps the focus
  Refused,     // a VI register's Y, Z or W: kVIOneValueText, then as ClearField
};

// Leaving lane field `lane` (0 X .. 3 W) holding `text`, with register
// `slot` chosen (-1: none) and `format` chosen. Writes only the value: the
// countdown and the stamps stay.
TLaneEdit ApplyLaneEdit(TMachine& machine, int slot, int lane, std::string_view text, TRegisterFormat format);

}  // namespace zarvik
