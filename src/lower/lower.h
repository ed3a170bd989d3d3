// Behaviours of the lower unit (handler ids 20 to 90).
#pragma once

#include <cstdint>

#include "core/machine.h"

namespace zarvik {

// no_operation.cpp
int32_t LowerNoOperation(TMachine& machine, const TProgramLine& line);
void SpecialiseLowerNoOperation(const TProgramLine& line, TResolvedHalf& half);

// integer.cpp
int32_t IntegerAdd(TMachine& machine, const TProgramLine& line);
int32_t IntegerAddSmallImmediate(TMachine& machine, const TProgramLine& line);
int32_t IntegerAddWideImmediate(TMachine& machine, const TProgramLine& line);
int32_t IntegerAnd(TMachine& machine, const TProgramLine& line);
int32_t IntegerOr(TMachine& machine, const TProgramLine& line);
int32_t IntegerSubtract(TMachine& machine, const TProgramLine& line);
int32_t IntegerSubtractWideImmediate(TMachine& machine, const TProgramLine& line);
// Their specialised forms (see TSpecialiser in engine/behaviour_table.h).
void SpecialiseIntegerAdd(const TProgramLine& line, TResolvedHalf& half);
void SpecialiseIntegerAddSmallImmediate(const TProgramLine& line, TResolvedHalf& half);
void SpecialiseIntegerAddWideImmediate(const TProgramLine& line, TResolvedHalf& half);
void SpecialiseIntegerAnd(const TProgramLine& line, TResolvedHalf& half);
void SpecialiseIntegerOr(const TProgramLine& line, TResolvedHalf& half);
void SpecialiseIntegerSubtract(const TProgramLine& line, TResolvedHalf& half);
void SpecialiseIntegerSubtractWideImmediate(const TProgramLine& line, TResolvedHalf& half);

// memory.cpp
int32_t IntegerLoadWithOffset(TMachine& machine, const TProgramLine& line);
int32_t IntegerLoad(TMachine& machine, const TProgramLine& line);
int32_t IntegerStoreWithOffset(TMachine& machine, const TProgramLine& line);
int32_t IntegerStore(TMachine& machine, const TProgramLine& line);
int32_t VectorLoadWithOffset(TMachine& machine, const TProgramLine& line);
int32_t VectorLoadPreDecrement(TMachine& machine, const TProgramLine& line);
int32_t VectorLoadPostIncrement(TMachine& machine, const TProgramLine& line);
int32_t VectorStoreWithOffset(TMachine& machine, const TProgramLine& line);
int32_t VectorStorePreDecrement(TMachine& machine, const TProgramLine& line);
int32_t VectorStorePostIncrement(TMachine& machine, const TProgramLine& line);

// branches.cpp
int32_t Branch(TMachine& machine, const TProgramLine& line);
int32_t BranchAndLink(TMachine& machine, const TProgramLine& line);
int32_t BranchIfEqual(TMachine& machine, const TProgramLine& line);
int32_t BranchIfNotNegative(TMachine& machine, const TProgramLine& line);
int32_t BranchIfPositive(TMachine& machine, const TProgramLine& line);
int32_t BranchIfNotPositive(TMachine& machine, const TProgramLine& line);
int32_t BranchIfNegative(TMachine& machine, const TProgramLine& line);
int32_t BranchIfNotEqual(TMachine& machine, const TProgramLine& line);
// Specialised forms of the tests against zero.
void SpecialiseBranchIfNotNegative(const TProgramLine& line, TResolvedHalf& half);
void SpecialiseBranchIfPositive(const TProgramLine& line, TResolvedHalf& half);
void SpecialiseBranchIfNotPositive(const TProgramLine& line, TResolvedHalf& half);
void SpecialiseBranchIfNegative(const TProgramLine& line, TResolvedHalf& half);
int32_t JumpThroughRegisterAndLink(TMachine& machine, const TProgramLine& line);
int32_t JumpThroughRegister(TMachine& machine, const TProgramLine& line);

// functions.cpp
int32_t Divide(TMachine& machine, const TProgramLine& line);
int32_t DivideBySquareRoot(TMachine& machine, const TProgramLine& line);
int32_t SquareRootToQ(TMachine& machine, const TProgramLine& line);
int32_t Arctangent(TMachine& machine, const TProgramLine& line);
int32_t ArctangentYByX(TMachine& machine, const TProgramLine& line);
int32_t ArctangentZByX(TMachine& machine, const TProgramLine& line);
int32_t ExponentialOfNegation(TMachine& machine, const TProgramLine& line);
int32_t VectorLength(TMachine& machine, const TProgramLine& line);
int32_t Reciprocal(TMachine& machine, const TProgramLine& line);
int32_t ReciprocalVectorLength(TMachine& machine, const TProgramLine& line);
int32_t ReciprocalSquaredLength(TMachine& machine, const TProgramLine& line);
int32_t ReciprocalSquareRoot(TMachine& machine, const TProgramLine& line);
int32_t SquaredLength(TMachine& machine, const TProgramLine& line);
int32_t Sine(TMachine& machine, const TProgramLine& line);
int32_t SquareRootToP(TMachine& machine, const TProgramLine& line);
int32_t LaneSum(TMachine& machine, const TProgramLine& line);
int32_t WaitForP(TMachine& machine, const TProgramLine& line);
int32_t WaitForQ(TMachine& machine, const TProgramLine& line);

// transfers.cpp
int32_t IntegerBitsToVector(TMachine& machine, const TProgramLine& line);
int32_t PToVector(TMachine& machine, const TProgramLine& line);
int32_t VectorMove(TMachine& machine, const TProgramLine& line);
int32_t VectorRotate(TMachine& machine, const TProgramLine& line);
int32_t VectorBitsToInteger(TMachine& machine, const TProgramLine& line);
int32_t RToVector(TMachine& machine, const TProgramLine& line);
int32_t RandomSeed(TMachine& machine, const TProgramLine& line);
int32_t RandomNext(TMachine& machine, const TProgramLine& line);
int32_t RandomMix(TMachine& machine, const TProgramLine& line);
int32_t IFromUpperImmediate(TMachine& machine, const TProgramLine& line);
int32_t IFromImmediate(TMachine& machine, const TProgramLine& line);

// flags.cpp
int32_t ClipTestAny(TMachine& machine, const TProgramLine& line);
int32_t ClipTestNone(TMachine& machine, const TProgramLine& line);
int32_t ClipRead(TMachine& machine, const TProgramLine& line);
int32_t ClipTestAll(TMachine& machine, const TProgramLine& line);
int32_t ClipWrite(TMachine& machine, const TProgramLine& line);
int32_t MacFlagAnd(TMachine& machine, const TProgramLine& line);
int32_t MacFlagEqual(TMachine& machine, const TProgramLine& line);
int32_t MacFlagOr(TMachine& machine, const TProgramLine& line);
int32_t StatusFlagAnd(TMachine& machine, const TProgramLine& line);
int32_t StatusFlagEqual(TMachine& machine, const TProgramLine& line);
int32_t StatusFlagOr(TMachine& machine, const TProgramLine& line);
int32_t StickyStatusWrite(TMachine& machine, const TProgramLine& line);

}  // namespace zarvik
