// Errors that end the running step: floating-point errors and refused
// accesses. They are exceptions so that a behaviour stops exactly where the
// fault occurs; the step and run commands catch them and show the text.
#pragma once

#include <stdexcept>
#include <string>

namespace zarvik {

inline constexpr const char* kOverflowText = "Floating point overflow";
inline constexpr const char* kInvalidText = "Invalid floating point operation";
inline constexpr const char* kDivisionByZeroText = "Floating point division by zero";

class TRunError : public std::runtime_error {
 public:
  explicit TRunError(const std::string& text) : std::runtime_error(text) {}
};

class TFloatError : public TRunError {
 public:
  explicit TFloatError(const char* text) : TRunError(text) {}
};

[[noreturn]] void RaiseOverflow();
[[noreturn]] void RaiseInvalid();
[[noreturn]] void RaiseDivisionByZero();

}  // namespace zarvik
