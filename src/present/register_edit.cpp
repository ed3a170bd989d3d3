/*
 * Turns a register into display texts and typed text back into register bits. ApplyLaneEdit sorts
 * an edit by slot, lane and format into a lenient path, which writes whatever number the text
 * gives, and a strict one through ReadLaneText, which trims the text, checks it whole and hands
 * back either bits or a reason. The register is changed only once a value exists, so a refused
 * text leaves it as it was.
 */
#include "present/register_edit.h"

#include <bit>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace zarvik {

TRegisterFields RegisterFields(const TMachine& machine, int slot, TRegisterFormat format) {
  if (slot < 0 || slot >= kRegisterCount) return {};
  return RegisterFields(machine.Regs[slot], slot, machine.Stall(slot), format);
}

TRegisterFields RegisterFields(const TRegister& reg, int slot, int32_t stall, TRegisterFormat format) {
  TRegisterFields fields;
  if (slot < 0 || slot >= kRegisterCount) return fields;
  // A VI register holds one value, so it fills field 0 and the other three stay empty.
  if (IsVISlot(slot)) {
    fields.Lanes[0] = VIValueText(reg.VI(), format);
  } else {
    for (int lane = 0; lane < 4; ++lane) fields.Lanes[lane] = DetailLaneText(reg.Lane(lane), format);
  }
  fields.Stall = std::to_string(stall);
  fields.LastRead = std::to_string(reg.LastRead);
  fields.LastWrite = std::to_string(reg.LastWrite);
  return fields;
}

namespace {

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())) != 0) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())) != 0) text.remove_suffix(1);
  return text;
}

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

TLaneReading Refusal(std::string reason) { return {false, 0, std::move(reason)}; }

TLaneReading ReadHexadecimalLane(std::string_view text, bool vi) {
  std::string_view digits = text;
  if (digits.size() >= 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
    digits.remove_prefix(2);
  const std::size_t most = vi ? 4 : 8;
  // Leading zeros count, so "000000001" is refused as nine digits. An accepted text therefore
  // shifts in at most 32 bits; for a longer one the bits are worked out but dropped.
  bool hex = !digits.empty() && digits.size() <= most;
  uint32_t bits = 0;
  for (char c : digits) {
    if (std::isxdigit(static_cast<unsigned char>(c)) == 0) {
      hex = false;
      break;
    }
    const int digit = std::isdigit(static_cast<unsigned char>(c)) != 0 ? c - '0' : std::toupper(c) - 'A' + 10;
    bits = (bits << 4) | static_cast<uint32_t>(digit);
  }
  if (!hex) {
    return Refusal(Quoted(text) + " is no hexadecimal number of 1 to " + std::to_string(most) +
                   " digits (\"0x\" before them is optional)");
  }
  return {true, bits, {}};
}

// A decimal number as a whole: an optional sign, digits with an optional
// point, an optional exponent, and nothing else.
bool IsDecimalNumber(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) != 0) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) != 0; ++i) ++digits;
  }
  // Digits on both sides of the point count together: ".5" and "5." pass, "." and "+" do not.
  if (digits == 0) return false;
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t exponent = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) != 0) ++i, ++exponent;
    if (exponent == 0) return false;
  }
  // Leftover characters fail here, which keeps out forms strtod would take, such as "0x10", or
  // would cut short, such as "12abc".
  return i == text.size();
}

TLaneReading ReadFixedPointLane(std::string_view text, int fraction, const char* name) {
  if (!IsDecimalNumber(text)) return Refusal(Quoted(text) + " is no decimal number");
  const double value = std::strtod(std::string(text).c_str(), nullptr);
  // "1.5" with 12 fraction bits becomes 1.5 * 4096 = 6144, or 0x1800; "-0.5" with 4 becomes -8,
  // stored as 0xFFFFFFF8.
  const double scaled = std::nearbyint(std::ldexp(value, fraction));
  // The test runs on the double, before the cast, since converting an out-of-range double to
  // int32_t is undefined. A huge exponent such as "1e999" arrives as infinity and fails here too.
  if (!(scaled >= static_cast<double>(INT32_MIN) && scaled <= static_cast<double>(INT32_MAX))) {
    return Refusal(Quoted(text) + " is out of the range of " + name + " (" +
                   FixedFloatText(std::ldexp(static_cast<double>(INT32_MIN), -fraction)) + " to " +
                   FixedFloatText(std::ldexp(static_cast<double>(INT32_MAX), -fraction)) + ")");
  }
  return {true, static_cast<uint32_t>(static_cast<int32_t>(scaled)), {}};
}

}  // namespace

TLaneReading ReadLaneText(std::string_view text, TRegisterFormat format, bool vi) {
  const std::string_view typed = Trimmed(text);
  switch (format) {
    case TRegisterFormat::Hexadecimal: return ReadHexadecimalLane(typed, vi);
    case TRegisterFormat::FixedPoint0: return ReadFixedPointLane(typed, 0, "Fixed point 0");
    case TRegisterFormat::FixedPoint4: return ReadFixedPointLane(typed, 4, "FixedPoint 4");
    case TRegisterFormat::FixedPoint12: return ReadFixedPointLane(typed, 12, "Fixed Point 12");
    case TRegisterFormat::FixedPoint15: return ReadFixedPointLane(typed, 15, "Fixed Point 15");
    case TRegisterFormat::FloatingPoint: break;
  }
  // Floating point has no refusal: whatever ReadFloatText returns is taken as its raw 32 bits.
  return {true, std::bit_cast<uint32_t>(ReadFloatText(typed)), {}};
}

TLaneEdit ApplyLaneEdit(TMachine& machine, int slot, int lane, std::string_view text, TRegisterFormat format,
                        std::string* reason) {
  if (slot < 0 || slot >= kRegisterCount || lane < 0 || lane > 3) {
    return text.empty() ? TLaneEdit::NotWritten : TLaneEdit::ClearField;
  }
  TRegister& reg = machine.Regs[slot];
  if (IsVISlot(slot)) {
    if (lane != 0) return text.empty() ? TLaneEdit::NotWritten : TLaneEdit::Refused;
    if (format != TRegisterFormat::Hexadecimal) {
      // Keeps the low 16 bits, so -1 is stored as 0xFFFF. This return and the floating-point one
      // below come before the blank check, so in those formats an empty field is written too.
      reg.SetVI(static_cast<uint16_t>(static_cast<uint32_t>(ReadDecimalText(text)) & 0xFFFFu));
      return TLaneEdit::Written;
    }
  } else if (format == TRegisterFormat::FloatingPoint) {
    reg.SetLane(lane, std::bit_cast<uint32_t>(ReadFloatText(text)));
    return TLaneEdit::Written;
  }
  // Checked after trimming, so a field of blanks writes nothing rather than being invalid.
  if (Trimmed(text).empty()) return TLaneEdit::NotWritten;
  TLaneReading reading = ReadLaneText(text, format, IsVISlot(slot));
  if (!reading.Ok) {
    if (reason != nullptr) *reason = std::move(reading.Reason);
    return TLaneEdit::Invalid;
  }
  if (IsVISlot(slot)) {
    // A VI register gets this far only in hexadecimal, whose limit of 4 digits means the cast
    // drops nothing.
    reg.SetVI(static_cast<uint16_t>(reading.Bits));
  } else {
    reg.SetLane(lane, reading.Bits);
  }
  return TLaneEdit::Written;
}

}  // namespace zarvik
