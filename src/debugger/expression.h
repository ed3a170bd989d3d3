// A small expression language over the machine, for breakpoint conditions,
// watch expressions and hovers:
//   VF02.x  VI01  ACC.w  Q  I  P  R      registers and lanes
//   mem[12].y  memi[12].y                a memory word as float / as integer
//   clip  clip[2]  status  mac[1]        the flag words
//   cycle  line                          the cycle count and current line
//   12  0x1F  1.5  -2e3                  literals
//   + - * / %  == != < <= > >=  && || !  ( )
// VI registers, flag words, `memi`, `cycle` and `line` are integers; float
// lanes are floats; mixing them works in double. A whole register or
// quadword (`VF02`, `mem[12]`) is a vector of four, which only a watch shows.
// Every error names its position (0-based offset into the text).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/machine.h"

namespace zarvik {

struct TExpressionError {
  std::size_t Position = 0;
  std::string Message;
  // "column N: message", N counting from 1.
  std::string Text() const;
};

struct TValue {
  enum class TKind { Integer, Float, Vector };
  TKind Kind = TKind::Integer;
  int64_t Integer = 0;
  double Float = 0;
  double Lanes[4] = {};
  bool IsTrue() const { return Kind == TKind::Integer ? Integer != 0 : Float != 0; }
  // Integers in decimal, floats as the shortest text that reads back,
  // vectors as "(x, y, z, w)".
  std::string Text() const;
};

// What a watchpoint watches: a register or memory quadword, whole or one lane.
struct TWatchTarget {
  enum class TKind { Register, Memory };
  TKind Kind = TKind::Register;
  int Slot = 0;     // register slot, for a register
  int Address = 0;  // quadword, for memory
  int Lane = -1;    // 0..3, or -1 for all four
  bool operator==(const TWatchTarget&) const = default;
  // The canonical spelling: "VF02.x", "VI01", "mem[12]".
  std::string Text() const;
};

struct TExpressionCode;

class TExpression {
 public:
  TExpression();
  ~TExpression();
  TExpression(TExpression&&) noexcept;
  TExpression& operator=(TExpression&&) noexcept;

  // Compiles `text`; on failure returns false and fills `error`.
  bool Parse(std::string_view text, TExpressionError& error);
  bool Empty() const { return code_ == nullptr; }
  const std::string& Source() const { return source_; }
  // False, filling `error`, when the machine makes the value undefined
  // (a division by zero, a memory address outside 0..999).
  bool Evaluate(const TMachine& machine, TValue& value, TExpressionError& error) const;

 private:
  std::unique_ptr<TExpressionCode> code_;
  std::string source_;
};

// Parses a watch target ("VF02.x", "VI01", "mem[12]", "mem[12].w").
bool ParseWatchTarget(std::string_view text, TWatchTarget& target, TExpressionError& error);

}  // namespace zarvik
