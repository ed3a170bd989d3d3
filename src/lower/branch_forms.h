// The conditional branches' forms: one body a form, run in its general form
// (operand records) and in its specialised form (decoded operands, the
// engine takes the branch). In a header so that the engine can fuse a
// specialised form with the other half's into one line handler.
#pragma once

#include <cstdint>
#include <type_traits>

#include "core/behaviour_support.h"
#include "core/cycle.h"
#include "core/status.h"
#include "lower/lower_support.h"

namespace zarvik::branch_forms {

// A target written with a label is the line in SmallImm; without one it is
// relative to the branch line.
inline uint16_t TargetLine(uint16_t branchLine, const TOperand& target) {
  if (target.LabelRef[0] != '\0') return static_cast<uint16_t>(target.SmallImm);
  return static_cast<uint16_t>(branchLine + target.SmallImm);
}

inline int32_t TakeBranch(TMachine& machine, uint16_t target) {
  machine.CurrentLine = static_cast<uint16_t>(target - 1);
  return kStatusBranchTaken;
}

// The conditional branches' operand access adds the target to the VI
// access: from the target operand in the general form; decoded (for the
// engine, DecodedBranchTarget), the label's line or the offset in
// Immediate, and in Lanes whether it is a label's.
template <int Roles, int Checks, int TargetOperand>
class TBranchLineAccess : public TVILineAccess<Roles, 0, Checks> {
 public:
  TBranchLineAccess(TMachine& machine, const TProgramLine& line)
      : TVILineAccess<Roles, 0, Checks>(machine, line), line_(line) {}

  uint16_t Target(uint16_t branchLine) const {
    return TargetLine(branchLine, LowerOperand(line_, TargetOperand));
  }
  static bool Decode(const TProgramLine& line, TResolvedHalf& half) {
    if (!TVILineAccess<Roles, 0, Checks>::Decode(line, half)) return false;
    const TOperand& target = LowerOperand(line, TargetOperand);
    half.Immediate = target.SmallImm;
    half.Lanes = target.LabelRef[0] != '\0' ? 1 : 0;
    return true;
  }

 private:
  const TProgramLine& line_;
};

using TBranchDecodedAccess = TLowerRoleAccess<0>;

// A taken conditional branch: its delay slot, then the target. The engine
// does both for a specialised form, which has decoded the target.
template <typename TAccess>
int32_t BranchThroughSlot(TMachine& machine, TEngineContext& engine, const TAccess& operands) {
  if constexpr (std::is_same_v<TAccess, TBranchDecodedAccess>) {
    return kStatusTakeDecodedBranch;
  } else {
    const uint16_t branchLine = machine.CurrentLine;
    RunDelaySlot(machine, engine);
    return TakeBranch(machine, operands.Target(branchLine));
  }
}

enum class TCondition { NotNegative, Positive, NotPositive, Negative };

template <TCondition C>
inline bool Holds(int16_t a) {
  if constexpr (C == TCondition::NotNegative) return a >= 0;
  if constexpr (C == TCondition::Positive) return a > 0;
  if constexpr (C == TCondition::NotPositive) return a <= 0;
  if constexpr (C == TCondition::Negative) return a < 0;
}

// Tests against zero, one body for both forms: the condition is settled
// before the delay slot runs.
template <TCondition C, typename TAccess>
int32_t BranchOnSign(TMachine& machine, const TProgramLine& line, TEngineContext& engine) {
  const TAccess operands(machine, line);
  if (!operands.Ready(0)) [[unlikely]]
    return kStatusStallParam2;
  TRegister& tested = operands.Register(0);
  StampRead(machine, tested);
  if (!Holds<C>(tested.VISigned())) return kStatusCompleted;
  return BranchThroughSlot(machine, engine, operands);
}

// Two VI registers compared, one body for both forms: both are checked,
// operand 0 first, and stamped before the comparison.
template <bool WhenEqual, typename TAccess>
int32_t BranchOnComparison(TMachine& machine, const TProgramLine& line, TEngineContext& engine) {
  const TAccess operands(machine, line);
  if (!operands.Ready(0)) [[unlikely]]
    return kStatusStallParam2;
  if (!operands.Ready(1)) [[unlikely]]
    return kStatusStallParam3;
  TRegister& a = operands.Register(0);
  TRegister& b = operands.Register(1);
  StampRead(machine, a);
  StampRead(machine, b);
  const bool equal = a.VI() == b.VI();
  if (equal != WhenEqual) return kStatusCompleted;
  return BranchThroughSlot(machine, engine, operands);
}

// The specialised forms.
template <TCondition C>
inline constexpr TBehaviourFunction kSignTestForm = BranchOnSign<C, TBranchDecodedAccess>;
template <bool WhenEqual>
inline constexpr TBehaviourFunction kComparisonForm = BranchOnComparison<WhenEqual, TBranchDecodedAccess>;

}  // namespace zarvik::branch_forms
