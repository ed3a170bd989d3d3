#include "lower/lower.h"

#include "core/run_error.h"

namespace zarvik {

int32_t Branch(TMachine&, const TProgramLine&) { throw TRunError("Branch: not built yet"); }

int32_t BranchAndLink(TMachine&, const TProgramLine&) { throw TRunError("BranchAndLink: not built yet"); }

int32_t BranchIfEqual(TMachine&, const TProgramLine&) { throw TRunError("BranchIfEqual: not built yet"); }

int32_t BranchIfNotNegative(TMachine&, const TProgramLine&) { throw TRunError("BranchIfNotNegative: not built yet"); }

int32_t BranchIfPositive(TMachine&, const TProgramLine&) { throw TRunError("BranchIfPositive: not built yet"); }

int32_t BranchIfNotPositive(TMachine&, const TProgramLine&) { throw TRunError("BranchIfNotPositive: not built yet"); }

int32_t BranchIfNegative(TMachine&, const TProgramLine&) { throw TRunError("BranchIfNegative: not built yet"); }

int32_t BranchIfNotEqual(TMachine&, const TProgramLine&) { throw TRunError("BranchIfNotEqual: not built yet"); }

int32_t JumpThroughRegisterAndLink(TMachine&, const TProgramLine&) { throw TRunError("JumpThroughRegisterAndLink: not built yet"); }

int32_t JumpThroughRegister(TMachine&, const TProgramLine&) { throw TRunError("JumpThroughRegister: not built yet"); }

}  // namespace zarvik
