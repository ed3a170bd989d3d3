/*
 * Turns raw register, memory and flag words into display text, and typed text back into memory
 * words. Values arrive as bare bits, and the chosen format decides whether they are reinterpreted
 * as a float, taken as a signed integer, scaled as fixed point or printed in hexadecimal. The
 * decimal and float readers report no failure: they take the longest usable prefix and give 0 when
 * there is none. Flags are first copied out of the machine and then formatted from the copy, so
 * the texts can be made later without the machine.
 */
#include "present/value_formats.h"

#include <fmt/printf.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "asm/assembler.h"
#include "core/register_names.h"

namespace zarvik {

namespace {

// printf into a string of any length; {fmt} writes a point whatever the
// numeric locale.
template <typename... TArgs>
std::string Format(const char* format, TArgs... args) {
  return fmt::sprintf(format, args...);
}

void TrimFraction(std::string& text) {
  // Without a point the trailing zeros belong to the integer, and dropping them would turn 100
  // into 1.
  if (text.find('.') == std::string::npos) return;
  while (!text.empty() && text.back() == '0') text.pop_back();
  if (!text.empty() && text.back() == '.') text.pop_back();
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The scales passed in are powers of two, so the product is exact in a double and only the
// printing rounds. Bits 0x18 with scale 0.0625 give 24 / 16, shown as "1.500000"; the signed cast
// makes 0xFFFFFFF0 read -1.
std::string FixedPointText(uint32_t bits, double scale) {
  return FixedFloatText(static_cast<double>(static_cast<int32_t>(bits)) * scale);
}

}  // namespace

std::string GeneralFloatText(float value) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return "INF";
  const double d = value;
  // Zero is answered here with its sign kept, as it has no leading digit to take an exponent from.
  if (d == 0.0) return std::signbit(d) ? "-0" : "0";
  // The scientific form decides the exponent after rounding to 15 digits, so
  // 9.9999999999999999E-5 counts as 1E-4.
  std::string scientific = Format("%.14E", d);
  const std::size_t e = scientific.find('E');
  const int exponent = std::atoi(scientific.c_str() + e + 1);
  if (exponent < -4 || exponent >= 15) {
    std::string mantissa = scientific.substr(0, e);
    TrimFraction(mantissa);
    return mantissa + "E" + std::to_string(exponent);
  }
  // Leaves 15 significant digits whatever the size: 123.5 has exponent 2, so it gets 12 decimals
  // and is then trimmed back to "123.5". At exponent 14 no decimals remain.
  std::string fixed = Format("%.*f", 14 - exponent, d);
  TrimFraction(fixed);
  return fixed;
}

std::string FixedFloatText(double value) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  return Format("%f", value);
}

std::string DetailLaneText(uint32_t bits, TRegisterFormat format) {
  switch (format) {
    case TRegisterFormat::FloatingPoint: return GeneralFloatText(std::bit_cast<float>(bits));
    case TRegisterFormat::FixedPoint0: return Format("%d", static_cast<int32_t>(bits));
    case TRegisterFormat::FixedPoint4: return FixedPointText(bits, 0.0625);
    case TRegisterFormat::FixedPoint12: return FixedPointText(bits, 0.000244140625);
    case TRegisterFormat::FixedPoint15: return FixedPointText(bits, 0.000030517578125);
    // Four digits is a minimum width, so 0x1F reads "0x001F" while larger values take up to eight
    // digits.
    case TRegisterFormat::Hexadecimal: return Format("0x%04X", bits);
  }
  return {};
}

std::string FastVFLaneText(uint32_t bits, TRegisterFormat format) {
  if (format == TRegisterFormat::FloatingPoint) return FixedFloatText(std::bit_cast<float>(bits));
  return DetailLaneText(bits, format);
}

std::string VIValueText(uint16_t value, TRegisterFormat format) {
  if (format == TRegisterFormat::Hexadecimal) return Format("0x%02X", static_cast<unsigned>(value));
  // Decimal shows the 16 bits as signed, so 0xFFFF reads -1.
  return Format("%d", static_cast<int>(static_cast<int16_t>(value)));
}

std::string MemoryWordText(uint32_t word, TMemoryFormat format) {
  switch (format) {
    case TMemoryFormat::Integer: return Format("%d", static_cast<int32_t>(word));
    case TMemoryFormat::Hexadecimal: return Format("0x%04X", word);
    case TMemoryFormat::Float: return FixedFloatText(std::bit_cast<float>(word));
  }
  return {};
}

uint32_t ReadMemoryWord(std::string_view text, TMemoryFormat format) {
  switch (format) {
    case TMemoryFormat::Integer: return static_cast<uint32_t>(ReadDecimalText(text));
    // A string_view need not end in a null character, hence the copy before c_str().
    case TMemoryFormat::Hexadecimal: return ReadHexadecimal(std::string(text).c_str());
    case TMemoryFormat::Float: return std::bit_cast<uint32_t>(ReadFloatText(text));
  }
  return 0;
}

int32_t ReadDecimalText(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Accumulates unsigned, where overflow is defined to wrap: "4294967295" comes out as -1, and the
  // negation below wraps the same way.
  uint32_t value = 0;
  for (; i < text.size() && IsDigit(text[i]); ++i) value = value * 10u + static_cast<uint32_t>(text[i] - '0');
  return static_cast<int32_t>(negative ? 0u - value : value);
}

float ReadFloatText(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  const std::size_t start = i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t digits = 0;
  for (; i < text.size() && IsDigit(text[i]); ++i) ++digits;
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && IsDigit(text[i]); ++i) ++digits;
  }
  // Counts digits on both sides of the point, so ".5" and "5." are numbers but a lone sign or
  // point is not.
  if (digits == 0) return 0.0f;
  std::size_t end = i;
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e')) {
    std::size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    // An exponent counts only with at least one digit: "2E+" reads 2, while "1.5E3x" reads 1500.
    if (j < text.size() && IsDigit(text[j])) {
      while (j < text.size() && IsDigit(text[j])) ++j;
      end = j;
    }
  }
  // Only the checked number reaches strtof, so "inf", "nan" and hexadecimal
  // floats read as the standard conversion's prefix rules would not.
  const std::string number(text.substr(start, end - start));
  return std::strtof(number.c_str(), nullptr);
}

const char* RegisterEntryName(int index) {
  // Built once at the first call and kept, so the returned pointers stay good for later calls.
  // Indexes 0 to 31 are the VF registers, 32 to 47 the VI registers, and 48 to 52 the five single
  // ones in the order listed.
  static const std::array<std::string, kRegisterEntryCount> names = [] {
    std::array<std::string, kRegisterEntryCount> out;
    int k = 0;
    for (int n = 0; n < 32; ++n) out[k++] = RegisterName(VFSlot(n));
    for (int n = 0; n < 16; ++n) out[k++] = RegisterName(VISlot(n));
    for (const int slot : {kSlotAcc, kSlotI, kSlotP, kSlotQ, kSlotR}) out[k++] = RegisterName(slot);
    return out;
  }();
  if (index < 0 || index >= kRegisterEntryCount) return "";
  return names[static_cast<std::size_t>(index)].c_str();
}

int RegisterSlotOfEntry(std::string_view entry) {
  if (entry.empty()) return -1;
  // The second letter is tested first, since the switch below looks only at the first. "VF07"
  // gives VFSlot(7) and "VF32" gives -1, while "ACC" and "I" go on to the switch.
  if (entry.size() >= 2 && (entry[1] == 'I' || entry[1] == 'F')) {
    const int n = ReadDecimalText(entry.substr(2));
    if (entry[1] == 'I') return n >= 0 && n < 16 ? VISlot(n) : -1;
    return n >= 0 && n < 32 ? VFSlot(n) : -1;
  }
  switch (entry[0]) {
    case 'A': return kSlotAcc;
    case 'I': return kSlotI;
    case 'P': return kSlotP;
    case 'Q': return kSlotQ;
    case 'R': return kSlotR;
    default: return -1;
  }
}

uint32_t BitDigits(uint8_t value) {
  uint32_t digits = 0;
  // Each step shifts the decimal number one place left and adds a bit; the largest result,
  // 11111111, fits easily in 32 bits.
  for (int bit = 7; bit >= 0; --bit) digits = digits * 10u + ((value >> bit) & 1u);
  return digits;
}

TFlagWords FlagWords(const TMachine& machine) {
  TFlagWords words;
  for (int i = 0; i < 4; ++i) {
    words.Clip[i] = machine.ClipFlags[i];
    words.Mac[i] = machine.MacFlags[i];
  }
  words.Status = machine.StatusFlags;
  return words;
}

TFlagTexts FlagTexts(const TFlagWords& words) {
  TFlagTexts texts;
  for (int i = 0; i < 4; ++i) {
    // Only the low eight bits are shown, with at least six digits: 5 reads "000101".
    texts.Clip[i] = Format("%06u", BitDigits(static_cast<uint8_t>(words.Clip[i] & 0xFFu)));
    texts.Mac[i] = Format("%04u", BitDigits(static_cast<uint8_t>(words.Mac[i])));
  }
  for (int n = 0; n < 12; ++n) texts.Status[n] = ((words.Status >> n) & 1u) != 0 ? "1" : "0";
  return texts;
}

TFlagTexts FlagTexts(const TMachine& machine) { return FlagTexts(FlagWords(machine)); }

}  // namespace zarvik
