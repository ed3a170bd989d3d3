// Vector add, subtract, multiply, multiply-add and multiply-subtract in every
// form: plain, I, Q, broadcast, and the accumulator forms.
#include "upper/arithmetic_forms.h"
#include "upper/upper.h"

namespace zarvik {

namespace {

using namespace arithmetic;

// Reads the operands from the line on each run through TArithmeticLineAccess. The formula is a
// template argument, so the five behaviours below share one body and differ only in F.
template <TFormula F>
int32_t RunGeneral(TMachine& machine, const TProgramLine& line, TEngineContext& engine) {
  return RunArithmetic<F, TArithmeticLineAccess>(machine, line, engine);
}

// Chooses the decoded form for a line ahead of its runs. When Decode refuses the line, half.Run is
// left as it was.
template <TFormula F>
void Specialise(const TProgramLine& line, TResolvedHalf& half) {
  if (!TArithmeticLineAccess::Decode(line, half)) return;
  // The plain form ignores the lane mask and the broadcast and stores all four lanes, so both
  // conditions must hold. With one lane deselected it would overwrite a lane that the other form
  // keeps by merging.
  const bool plain = half.Broadcast < 0 && half.Lanes == kAllLanes;
  half.Run = plain ? kDecodedForm<F, true> : kDecodedForm<F, false>;
}

}  // namespace

int32_t VectorAdd(TMachine& machine, const TProgramLine& line, TEngineContext& engine) {
  return RunGeneral<TFormula::Add>(machine, line, engine);
}

int32_t VectorSubtract(TMachine& machine, const TProgramLine& line, TEngineContext& engine) {
  return RunGeneral<TFormula::Subtract>(machine, line, engine);
}

int32_t VectorMultiply(TMachine& machine, const TProgramLine& line, TEngineContext& engine) {
  return RunGeneral<TFormula::Multiply>(machine, line, engine);
}

int32_t MultiplyAdd(TMachine& machine, const TProgramLine& line, TEngineContext& engine) {
  return RunGeneral<TFormula::MultiplyAdd>(machine, line, engine);
}

// The product is taken from ACC, not ACC from the product: s = 2, t = 3 and ACC = 10 give 4.
int32_t MultiplySubtract(TMachine& machine, const TProgramLine& line, TEngineContext& engine) {
  return RunGeneral<TFormula::MultiplySubtract>(machine, line, engine);
}

void SpecialiseVectorAdd(const TProgramLine& line, TResolvedHalf& half) {
  Specialise<TFormula::Add>(line, half);
}

void SpecialiseVectorSubtract(const TProgramLine& line, TResolvedHalf& half) {
  Specialise<TFormula::Subtract>(line, half);
}

void SpecialiseVectorMultiply(const TProgramLine& line, TResolvedHalf& half) {
  Specialise<TFormula::Multiply>(line, half);
}

void SpecialiseMultiplyAdd(const TProgramLine& line, TResolvedHalf& half) {
  Specialise<TFormula::MultiplyAdd>(line, half);
}

void SpecialiseMultiplySubtract(const TProgramLine& line, TResolvedHalf& half) {
  Specialise<TFormula::MultiplySubtract>(line, half);
}

}  // namespace zarvik
