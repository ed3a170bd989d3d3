// Operand readiness: whether the register an operand names may be read now.
#pragma once

#include <cstdint>

#include "core/machine.h"

namespace zarvik {

// 0 when the operand may be read now; otherwise 1, or 4 for P and 5 for Q.
int32_t CheckOperand(const TMachine& machine, const TOperand& operand);

// The register slot an operand's check consults, or -1 for the immediates.
int OperandSlot(const TOperand& operand);

}  // namespace zarvik
