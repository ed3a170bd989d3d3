// Branches and jumps. A taken branch runs its delay slot (the next line) from
// inside its own try, then leaves CurrentLine one before the target so that
// the engine's end-of-line increment lands on it. Line numbers are 16-bit
// and wrap.
#include <type_traits>

#include "core/behaviour_support.h"
#include "core/cycle.h"
#include "core/operand_check.h"
#include "core/status.h"
#include "lower/lower.h"
#include "lower/lower_support.h"

namespace zarvik {

namespace {

// A target written with a label is the line in SmallImm; without one it is
// relative to the branch line.
uint16_t TargetLine(uint16_t branchLine, const TOperand& target) {
  if (target.LabelRef[0] != '\0') return static_cast<uint16_t>(target.SmallImm);
  return static_cast<uint16_t>(branchLine + target.SmallImm);
}

int32_t TakeBranch(TMachine& machine, uint16_t target) {
  machine.CurrentLine = static_cast<uint16_t>(target - 1);
  return kStatusBranchTaken;
}

// The return line (the one after the delay slot), written before the delay
// slot runs so that the delay-slot instruction already sees it.
void WriteLink(TMachine& machine, const TOperand& link) {
  const int slot = VIOf(link);
  machine.Regs[slot].SetVI(static_cast<uint16_t>(machine.CurrentLine + 2));
  StampWrite(machine, slot, 2);
}

int32_t BranchToOperand(TMachine& machine, TEngineContext& engine, const TProgramLine& line,
                        int targetOperand) {
  const uint16_t branchLine = machine.CurrentLine;
  RunDelaySlot(machine, engine);
  return TakeBranch(machine, TargetLine(branchLine, LowerOperand(line, targetOperand)));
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

using TBranchDecodedAccess = TLowerDecodedAccess;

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
bool Holds(int16_t a) {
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
  if (!operands.Ready(0)) return kStatusStallParam2;
  TRegister& tested = operands.Register(0);
  StampRead(machine, tested);
  if (!Holds<C>(tested.VISigned())) return kStatusCompleted;
  return BranchThroughSlot(machine, engine, operands);
}

// The tested register is operand 0, the target operand 1.
using TSignTestAccess = TBranchLineAccess<1, 1, 1>;

template <TCondition C>
int32_t GeneralBranchOnSign(TMachine& machine, const TProgramLine& line, TEngineContext& engine) {
  return BranchOnSign<C, TSignTestAccess>(machine, line, engine);
}

template <TCondition C>
void SpecialiseBranchOnSign(const TProgramLine& line, TResolvedHalf& half) {
  SpecialiseWith<TSignTestAccess, BranchOnSign<C, TBranchDecodedAccess>>(line, half);
}

// Two VI registers compared, one body for both forms: both are checked,
// operand 0 first, and stamped before the comparison.
template <bool WhenEqual, typename TAccess>
int32_t BranchOnComparison(TMachine& machine, const TProgramLine& line, TEngineContext& engine) {
  const TAccess operands(machine, line);
  if (!operands.Ready(0)) return kStatusStallParam2;
  if (!operands.Ready(1)) return kStatusStallParam3;
  TRegister& a = operands.Register(0);
  TRegister& b = operands.Register(1);
  StampRead(machine, a);
  StampRead(machine, b);
  const bool equal = a.VI() == b.VI();
  if (equal != WhenEqual) return kStatusCompleted;
  return BranchThroughSlot(machine, engine, operands);
}

// The compared registers are operands 0 and 1, the target operand 2.
using TComparisonAccess = TBranchLineAccess<2, 2, 2>;

}  // namespace

int32_t Branch(TMachine& machine, const TProgramLine& line, TEngineContext& engine) {
  return BranchToOperand(machine, engine, line, 0);
}

int32_t BranchAndLink(TMachine& machine, const TProgramLine& line, TEngineContext& engine) {
  WriteLink(machine, LowerOperand(line, 0));
  return BranchToOperand(machine, engine, line, 1);
}

int32_t BranchIfEqual(TMachine& machine, const TProgramLine& line, TEngineContext& engine) {
  return BranchOnComparison<true, TComparisonAccess>(machine, line, engine);
}

void SpecialiseBranchIfEqual(const TProgramLine& line, TResolvedHalf& half) {
  SpecialiseWith<TComparisonAccess, BranchOnComparison<true, TBranchDecodedAccess>>(line, half);
}

int32_t BranchIfNotNegative(TMachine& machine, const TProgramLine& line, TEngineContext& engine) {
  return GeneralBranchOnSign<TCondition::NotNegative>(machine, line, engine);
}

void SpecialiseBranchIfNotNegative(const TProgramLine& line, TResolvedHalf& half) {
  SpecialiseBranchOnSign<TCondition::NotNegative>(line, half);
}

int32_t BranchIfPositive(TMachine& machine, const TProgramLine& line, TEngineContext& engine) {
  return GeneralBranchOnSign<TCondition::Positive>(machine, line, engine);
}

void SpecialiseBranchIfPositive(const TProgramLine& line, TResolvedHalf& half) {
  SpecialiseBranchOnSign<TCondition::Positive>(line, half);
}

int32_t BranchIfNotPositive(TMachine& machine, const TProgramLine& line, TEngineContext& engine) {
  return GeneralBranchOnSign<TCondition::NotPositive>(machine, line, engine);
}

void SpecialiseBranchIfNotPositive(const TProgramLine& line, TResolvedHalf& half) {
  SpecialiseBranchOnSign<TCondition::NotPositive>(line, half);
}

int32_t BranchIfNegative(TMachine& machine, const TProgramLine& line, TEngineContext& engine) {
  return GeneralBranchOnSign<TCondition::Negative>(machine, line, engine);
}

void SpecialiseBranchIfNegative(const TProgramLine& line, TResolvedHalf& half) {
  SpecialiseBranchOnSign<TCondition::Negative>(line, half);
}

int32_t BranchIfNotEqual(TMachine& machine, const TProgramLine& line, TEngineContext& engine) {
  return BranchOnComparison<false, TComparisonAccess>(machine, line, engine);
}

void SpecialiseBranchIfNotEqual(const TProgramLine& line, TResolvedHalf& half) {
  SpecialiseWith<TComparisonAccess, BranchOnComparison<false, TBranchDecodedAccess>>(line, half);
}

// The target register is read after the link is written and after the delay
// slot: one register as link and target jumps to the return line, and a
// delay slot that changes the target register redirects the jump.
int32_t JumpThroughRegisterAndLink(TMachine& machine, const TProgramLine& line, TEngineContext& engine) {
  const int target = VIOf(LowerOperand(line, 1));
  StampRead(machine, target);
  WriteLink(machine, LowerOperand(line, 0));
  RunDelaySlot(machine, engine);
  return TakeBranch(machine, machine.Regs[target].VI());
}

int32_t JumpThroughRegister(TMachine& machine, const TProgramLine& line, TEngineContext& engine) {
  const int target = VIOf(LowerOperand(line, 0));
  StampRead(machine, target);
  RunDelaySlot(machine, engine);
  return TakeBranch(machine, machine.Regs[target].VI());
}

}  // namespace zarvik
