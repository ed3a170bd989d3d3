// Branches and jumps. A taken branch runs its delay slot (the next line) from
// inside its own try, then leaves CurrentLine one before the target so that
// the engine's end-of-line increment lands on it. Line numbers are 16-bit
// and wrap.
#include "lower/branch_forms.h"
#include "lower/lower.h"

namespace zarvik {

namespace {

using namespace branch_forms;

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

// The tested register is operand 0, the target operand 1.
using TSignTestAccess = TBranchLineAccess<1, 1, 1>;

template <TCondition C>
int32_t GeneralBranchOnSign(TMachine& machine, const TProgramLine& line, TEngineContext& engine) {
  return BranchOnSign<C, TSignTestAccess>(machine, line, engine);
}

template <TCondition C>
void SpecialiseBranchOnSign(const TProgramLine& line, TResolvedHalf& half) {
  SpecialiseWith<TSignTestAccess, kSignTestForm<C>>(line, half);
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
  SpecialiseWith<TComparisonAccess, kComparisonForm<true>>(line, half);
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
  SpecialiseWith<TComparisonAccess, kComparisonForm<false>>(line, half);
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
