// What the adapter shows of a value and what it writes when the user sets
// one: lanes as floats (or their bits in hexadecimal), VI registers as
// 16-bit integers, and a new value read as an expression over the machine,
// checked against the target before anything is written.
#pragma once

#include <cstdint>
#include <string>

#include "core/machine.h"
#include "debugger/expression.h"

namespace zarvik::dap {

std::string FloatText(float value);
std::string HexWord(uint32_t bits);  // "0x3F800000"
// A 32-bit lane as a float, or its bits with `hex`.
std::string LaneText(uint32_t bits, bool hex);
// A VI register's value, signed, or "0x%04X" with `hex`.
std::string VIText(uint16_t value, bool hex);
// A value of the expression language; integers and floats in hexadecimal
// with `hex` (a float as its single-precision bits).
std::string ValueText(const TValue& value, bool hex);

// The register name of a slot: "VF02", "VI01", "ACC", "I", "Q", "P", "R".
std::string SlotName(int slot);
// VI, I, Q, P and R hold one value; VF and ACC four lanes.
inline bool IsSingleValueSlot(int slot) { return slot >= kSlotVI0 && slot != kSlotAcc; }

// Writes `text`, read as an expression, into `target`: a lane or VI value
// takes a number, a whole register or quadword takes a vector (another
// register or quadword). Returns an empty string on success, else why the
// value was refused; every check comes before the write, so a refused value
// writes nothing.
std::string AssignValue(TMachine& machine, const TWatchTarget& target, const std::string& text);
// The target's value as the variables show it.
std::string TargetText(const TMachine& machine, const TWatchTarget& target, bool hex);

}  // namespace zarvik::dap
