// Behaviours of the upper unit (handler ids 0 to 19).
#pragma once

#include <cstdint>

#include "core/machine.h"

namespace zarvik {

// arithmetic.cpp
int32_t VectorAdd(TMachine& machine, const TProgramLine& line);
int32_t VectorSubtract(TMachine& machine, const TProgramLine& line);
int32_t VectorMultiply(TMachine& machine, const TProgramLine& line);
int32_t MultiplyAdd(TMachine& machine, const TProgramLine& line);
int32_t MultiplySubtract(TMachine& machine, const TProgramLine& line);
// Their specialised forms (see TSpecialiser in engine/behaviour_table.h).
void SpecialiseVectorAdd(const TProgramLine& line, TResolvedHalf& half);
void SpecialiseVectorSubtract(const TProgramLine& line, TResolvedHalf& half);
void SpecialiseVectorMultiply(const TProgramLine& line, TResolvedHalf& half);
void SpecialiseMultiplyAdd(const TProgramLine& line, TResolvedHalf& half);
void SpecialiseMultiplySubtract(const TProgramLine& line, TResolvedHalf& half);

// lanewise.cpp
int32_t AbsoluteValue(TMachine& machine, const TProgramLine& line);
int32_t Maximum(TMachine& machine, const TProgramLine& line);
int32_t Minimum(TMachine& machine, const TProgramLine& line);
int32_t CrossProductFirstHalf(TMachine& machine, const TProgramLine& line);
int32_t CrossProductSecondHalf(TMachine& machine, const TProgramLine& line);
int32_t UpperNoOperation(TMachine& machine, const TProgramLine& line);
void SpecialiseUpperNoOperation(const TProgramLine& line, TResolvedHalf& half);

// conversions.cpp
int32_t FloatToFixed0(TMachine& machine, const TProgramLine& line);
int32_t FloatToFixed4(TMachine& machine, const TProgramLine& line);
int32_t FloatToFixed12(TMachine& machine, const TProgramLine& line);
int32_t FloatToFixed15(TMachine& machine, const TProgramLine& line);
int32_t FixedToFloat0(TMachine& machine, const TProgramLine& line);
int32_t FixedToFloat4(TMachine& machine, const TProgramLine& line);
int32_t FixedToFloat12(TMachine& machine, const TProgramLine& line);
int32_t FixedToFloat15(TMachine& machine, const TProgramLine& line);

// clip.cpp
int32_t ClipJudgement(TMachine& machine, const TProgramLine& line);

}  // namespace zarvik
