// Where a decimal floating-point literal's value lies when it is too large
// or too small for from_chars to give it.
#pragma once

#include <string_view>

namespace zarvik {

// The decimal place of the leading nonzero digit of a literal such as
// "0.00123e-40" or "12.5E400" (1 for units, 0 for tenths, -1 for
// hundredths), its exponent included. Above 0 the value is at least 1.
inline long long LeadingDecimalPlace(std::string_view literal) {
  long long place = 0;
  bool seenNonzero = false;
  bool seenPoint = false;
  std::size_t i = 0;
  for (; i < literal.size() && literal[i] != 'e' && literal[i] != 'E'; ++i) {
    const char c = literal[i];
    if (c == '.') {
      seenPoint = true;
    } else if (!seenNonzero && c != '0') {
      seenNonzero = true;
      if (!seenPoint) place = 1;
    } else if (!seenNonzero) {
      if (seenPoint) --place;
    } else if (!seenPoint) {
      ++place;
    }
  }
  long long exponent = 0;
  if (i < literal.size()) {
    ++i;
    bool negative = false;
    if (i < literal.size() && (literal[i] == '+' || literal[i] == '-')) negative = literal[i++] == '-';
    for (; i < literal.size() && literal[i] >= '0' && literal[i] <= '9'; ++i) {
      if (exponent < 1000000000LL) exponent = exponent * 10 + (literal[i] - '0');
    }
    if (negative) exponent = -exponent;
  }
  return place + exponent;
}

}  // namespace zarvik
