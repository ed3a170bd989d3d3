// The integer ALU's forms: one body a form, run in its general form
// (operand records) and in its specialised form (decoded operands). In a
// header so that the engine can fuse a specialised form with the other
// half's into one line handler.
#pragma once

#include <cstdint>

#include "core/status.h"
#include "lower/lower_support.h"

namespace zarvik::integer_alu {

enum class TIntegerOperation { Add, Subtract, And, Or };

template <TIntegerOperation Op>
inline uint16_t Apply(uint16_t a, uint16_t b) {
  if constexpr (Op == TIntegerOperation::Add) return static_cast<uint16_t>(a + b);
  if constexpr (Op == TIntegerOperation::Subtract) return static_cast<uint16_t>(a - b);
  if constexpr (Op == TIntegerOperation::And) return static_cast<uint16_t>(a & b);
  if constexpr (Op == TIntegerOperation::Or) return static_cast<uint16_t>(a | b);
}

// The one body of each form, run with the general access and with the
// decoded one. The result goes in before the stamps: a destination that is
// also a source ends with both stamps on this line.

// VI op VI: both sources tested, operand 1 first.
template <TIntegerOperation Op, typename TAccess>
int32_t RegisterForm(TMachine& machine, const TProgramLine& line, TEngineContext&) {
  const TAccess operands(machine, line);
  if (!operands.Ready(0)) [[unlikely]]
    return kStatusStallParam2;
  if (!operands.Ready(1)) [[unlikely]]
    return kStatusStallParam3;
  TRegister& destination = operands.Register(0);
  TRegister& a = operands.Register(1);
  TRegister& b = operands.Register(2);
  destination.SetVI(Apply<Op>(a.VI(), b.VI()));
  StampRead(machine, a);
  StampRead(machine, b);
  StampWrite(machine, destination, 1);
  return kStatusCompleted;
}

// VI op immediate: only the register source is tested.
template <TIntegerOperation Op, typename TAccess>
int32_t ImmediateForm(TMachine& machine, const TProgramLine& line, TEngineContext&) {
  const TAccess operands(machine, line);
  if (!operands.Ready(0)) [[unlikely]]
    return kStatusStallParam2;
  TRegister& destination = operands.Register(0);
  TRegister& a = operands.Register(1);
  destination.SetVI(Apply<Op>(a.VI(), static_cast<uint16_t>(operands.Immediate())));
  StampRead(machine, a);
  StampWrite(machine, destination, 1);
  return kStatusCompleted;
}

// The specialised forms.
template <TIntegerOperation Op>
inline constexpr TBehaviourFunction kRegisterForm = RegisterForm<Op, TLowerRoleAccess<1>>;
template <TIntegerOperation Op>
inline constexpr TBehaviourFunction kImmediateForm = ImmediateForm<Op, TLowerRoleAccess<1>>;

}  // namespace zarvik::integer_alu
