/*
 * Formats registers, data memory and expression values as text, and writes text the user typed
 * back into the machine. AssignValue evaluates the text, then IsVector decides between
 * AssignVector and AssignLane; apart from VI registers, both get their bits from FloatBits before
 * they store. TargetText goes the other way and picks the VI, one-lane or four-lane form. Float
 * lanes are kept as raw 32-bit patterns, hence the bit casts in both directions. A function that
 * can refuse a value returns the reason, and an empty string means success.
 */
#include "dap/dap_values.h"

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdio>

#include "core/register_names.h"

namespace zarvik::dap {

namespace {

constexpr const char* kLaneNames[] = {"x", "y", "z", "w"};

// A number for a float lane: finite and within single precision's range.
std::string FloatBits(double value, uint32_t& bits) {
  if (!std::isfinite(value)) return "the value is not a finite number";
  const float rounded = static_cast<float>(value);
  // The range is tested again after rounding: 1e39 is finite as a double but has no finite
  // single-precision form.
  if (!std::isfinite(rounded)) return "the value is too large for a single-precision float";
  bits = std::bit_cast<uint32_t>(rounded);
  return {};
}

std::string OneNumber(const TValue& value, double& number) {
  if (value.Kind == TValue::TKind::Vector) return "the value has four lanes: give one number";
  number = value.Kind == TValue::TKind::Integer ? static_cast<double>(value.Integer) : value.Float;
  return {};
}

std::string AssignLane(TMachine& machine, const TWatchTarget& target, const TValue& value) {
  double number = 0;
  if (std::string why = OneNumber(value, number); !why.empty()) return why;
  // No lane named means a register with a single value here, since IsVector sends the rest to
  // AssignVector. That value lives in lane 0, where TargetText reads it too.
  const int lane = target.Lane < 0 ? 0 : target.Lane;
  // The single-value slots after ACC do not match this test and take a float's bits further down.
  if (target.Kind == TWatchTarget::TKind::Register && target.Slot >= kSlotVI0 && target.Slot < kSlotAcc) {
    if (value.Kind != TValue::TKind::Integer) return "a VI register takes a whole number";
    // Signed and unsigned spellings are both accepted: -1 and 65535 each store 0xFFFF, which
    // VIText then shows as -1 in decimal.
    if (value.Integer < -32768 || value.Integer > 65535)
      return "a VI register holds 16 bits (-32768 to 65535)";
    machine.Regs[target.Slot].SetVI(static_cast<uint16_t>(value.Integer & 0xFFFF));
    return {};
  }
  uint32_t bits = 0;
  if (std::string why = FloatBits(number, bits); !why.empty()) return why;
  if (target.Kind == TWatchTarget::TKind::Memory) {
    machine.DataMemory[target.Address].Words[lane] = bits;
  } else {
    machine.Regs[target.Slot].SetLane(lane, bits);
  }
  return {};
}

std::string AssignVector(TMachine& machine, const TWatchTarget& target, const TValue& value) {
  if (value.Kind != TValue::TKind::Vector) {
    return "\"" + target.Text() + "\" has four lanes: set one of them, or give four (a register or quadword)";
  }
  // All four lanes are converted before the first is stored, so a refused w lane leaves x, y and z
  // as they were.
  uint32_t bits[4] = {};
  for (int lane = 0; lane < 4; ++lane) {
    if (std::string why = FloatBits(value.Lanes[lane], bits[lane]); !why.empty()) {
      return "lane " + std::string(kLaneNames[lane]) + ": " + why;
    }
  }
  for (int lane = 0; lane < 4; ++lane) {
    if (target.Kind == TWatchTarget::TKind::Memory) {
      machine.DataMemory[target.Address].Words[lane] = bits[lane];
    } else {
      machine.Regs[target.Slot].SetLane(lane, bits[lane]);
    }
  }
  return {};
}

bool IsVector(const TWatchTarget& target) {
  if (target.Lane >= 0) return false;
  return target.Kind == TWatchTarget::TKind::Memory || !IsSingleValueSlot(target.Slot);
}

}  // namespace

std::string FloatText(float value) {
  TValue v;
  v.Kind = TValue::TKind::Float;
  v.Float = value;
  return v.Text();
}

std::string HexWord(uint32_t bits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", bits);
  return text;
}

std::string LaneText(uint32_t bits, bool hex) {
  return hex ? HexWord(bits) : FloatText(std::bit_cast<float>(bits));
}

std::string VIText(uint16_t value, bool hex) {
  // The 16 bits are read as two's complement, so 0xFFFE prints as -2.
  if (!hex) return std::to_string(static_cast<int16_t>(value));
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", value);
  return text;
}

std::string ValueText(const TValue& value, bool hex) {
  if (!hex) return value.Text();
  switch (value.Kind) {
    case TValue::TKind::Integer: {
      char text[24];
      if (value.Integer < 0) {
        // Adding 1 before the negation keeps the most negative integer from overflowing; the 1
        // comes back in unsigned arithmetic. For -16 this is -(-15) = 15, then 16, printed as
        // -0x10.
        std::snprintf(text, sizeof text, "-0x%llX",
                      static_cast<unsigned long long>(-(value.Integer + 1)) + 1);
      } else {
        std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value.Integer));
      }
      return text;
    }
    case TValue::TKind::Float: return HexWord(std::bit_cast<uint32_t>(static_cast<float>(value.Float)));
    case TValue::TKind::Vector: {
      std::string text = "(";
      for (int lane = 0; lane < 4; ++lane) {
        text +=
            (lane > 0 ? ", " : "") + HexWord(std::bit_cast<uint32_t>(static_cast<float>(value.Lanes[lane])));
      }
      return text + ")";
    }
  }
  return value.Text();
}

std::string SlotName(int slot) { return RegisterName(slot); }

std::string AssignValue(TMachine& machine, const TWatchTarget& target, const std::string& text) {
  TExpression expression;
  TExpressionError error;
  TValue value;
  // Evaluate runs only after a successful Parse, and whichever of the two fails leaves its message
  // in `error`.
  if (!expression.Parse(text, error) || !expression.Evaluate(machine, value, error)) {
    return "\"" + text + "\" is no value: " + error.Text();
  }
  return IsVector(target) ? AssignVector(machine, target, value) : AssignLane(machine, target, value);
}

std::string TargetText(const TMachine& machine, const TWatchTarget& target, bool hex) {
  // Takes a function from lane number to bits, so that memory words and registers share one
  // layout.
  const auto lanes = [&](auto laneBits) {
    std::string text = "(";
    for (int lane = 0; lane < 4; ++lane) text += (lane > 0 ? ", " : "") + LaneText(laneBits(lane), hex);
    return text + ")";
  };
  if (target.Kind == TWatchTarget::TKind::Memory) {
    const TQuadword& word = machine.DataMemory[target.Address];
    if (target.Lane >= 0) return LaneText(word.Words[target.Lane], hex);
    return lanes([&](int lane) { return word.Words[lane]; });
  }
  const TRegister& reg = machine.Regs[target.Slot];
  // This test must stay ahead of the next one, which a VI slot would also pass and then be shown
  // as a float.
  if (target.Slot >= kSlotVI0 && target.Slot < kSlotAcc) return VIText(reg.VI(), hex);
  if (target.Lane >= 0 || IsSingleValueSlot(target.Slot))
    return LaneText(reg.Lane(std::max(target.Lane, 0)), hex);
  return lanes([&](int lane) { return reg.Lane(lane); });
}

}  // namespace zarvik::dap
