// Fuzz target: the expression language over arbitrary text. A refused text
// names a position inside it; an accepted one evaluates (or is refused by the
// machine) on a machine full of random-looking values, and so does the watch
// target reader.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "debugger/expression.h"
#include "fuzz_checks.h"

namespace {

std::unique_ptr<zarvik::TMachine> SampleMachine() {
  auto machine = std::make_unique<zarvik::TMachine>();
  uint32_t bits = 0x9E3779B9u;
  auto next = [&bits] {
    bits ^= bits << 13;
    bits ^= bits >> 17;
    bits ^= bits << 5;
    return bits;
  };
  for (zarvik::TRegister& reg : machine->Regs) reg.X = next(), reg.Y = next(), reg.Z = next(), reg.W = next();
  for (zarvik::TQuadword& word : machine->DataMemory) {
    for (uint32_t& lane : word.Words) lane = next() % 2000;  // many are valid addresses
  }
  machine->CycleCount = 123456;
  return machine;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static const std::unique_ptr<zarvik::TMachine> machine = SampleMachine();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  zarvik::TExpression expression;
  zarvik::TExpressionError error;
  if (!expression.Parse(text, error)) {
    zarvik::fuzz::Require(error.Position <= size, "a parse error lies within the text");
    zarvik::fuzz::Require(!error.Message.empty(), "a parse error says what is wrong");
    zarvik::fuzz::Require(expression.Empty(), "a refused text leaves no expression");
  } else {
    zarvik::TValue value;
    if (!expression.Evaluate(*machine, value, error)) {
      zarvik::fuzz::Require(error.Position < size, "an evaluation error lies within the text");
    } else {
      zarvik::fuzz::Require(!value.Text().empty(), "a value has a text");
    }
  }
  zarvik::TWatchTarget target;
  if (zarvik::ParseWatchTarget(text, target, error)) {
    zarvik::TWatchTarget again;
    zarvik::fuzz::Require(zarvik::ParseWatchTarget(target.Text(), again, error) && again == target,
                          "a target's text reads back to the target");
  } else {
    zarvik::fuzz::Require(error.Position <= size, "a target error lies within the text");
  }
  return 0;
}
