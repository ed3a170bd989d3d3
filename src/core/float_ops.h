// Checked single-precision arithmetic. Intermediates are doubles (a product of
// two singles is exact in a double); a result is rounded to single once, when
// it is stored. Errors are detected by inspecting values, never through the
// floating-point environment, so nothing else in the process can disturb them.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

#include "core/run_error.h"

namespace zarvik {

inline bool IsNanBits(uint32_t bits) {
  return (bits & 0x7F800000u) == 0x7F800000u && (bits & 0x007FFFFFu) != 0;
}
inline bool IsSignalingNanBits(uint32_t bits) { return IsNanBits(bits) && (bits & 0x00400000u) == 0; }

// A lane as an operand: a signalling NaN is an invalid operation.
inline double Operand(uint32_t bits) {
  if (IsSignalingNanBits(bits)) RaiseInvalid();
  return static_cast<double>(std::bit_cast<float>(bits));
}

// A NaN that appears from operands that were not NaNs is an invalid operation
// (infinity minus infinity, zero times infinity, ...).
inline double CheckInvalid(double result, double a, double b) {
  if (std::isnan(result) && !std::isnan(a) && !std::isnan(b)) RaiseInvalid();
  return result;
}

inline double CheckedAdd(double a, double b) { return CheckInvalid(a + b, a, b); }
inline double CheckedSub(double a, double b) { return CheckInvalid(a - b, a, b); }
inline double CheckedMul(double a, double b) { return CheckInvalid(a * b, a, b); }
inline double CheckedDiv(double a, double b) { return CheckInvalid(a / b, a, b); }

// Ordered comparisons: any NaN is an invalid operation.
inline void CheckOrdered(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) RaiseInvalid();
}
inline bool CheckedGreater(double a, double b) {
  CheckOrdered(a, b);
  return a > b;
}
inline bool CheckedGreaterEqual(double a, double b) {
  CheckOrdered(a, b);
  return a >= b;
}
inline bool CheckedLess(double a, double b) {
  CheckOrdered(a, b);
  return a < b;
}
inline bool CheckedEqual(double a, double b) {
  CheckOrdered(a, b);
  return a == b;
}

// Rounds to the nearest single; a finite value too large for single precision
// is an overflow.
inline uint32_t StoreSingle(double value) {
  const float rounded = static_cast<float>(value);
  if (std::isinf(rounded) && std::isfinite(value)) RaiseOverflow();
  return std::bit_cast<uint32_t>(rounded);
}

}  // namespace zarvik
