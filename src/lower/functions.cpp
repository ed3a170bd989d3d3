#include "lower/lower.h"

#include "core/run_error.h"

namespace zarvik {

int32_t Divide(TMachine&, const TProgramLine&) { throw TRunError("Divide: not built yet"); }

int32_t DivideBySquareRoot(TMachine&, const TProgramLine&) { throw TRunError("DivideBySquareRoot: not built yet"); }

int32_t SquareRootToQ(TMachine&, const TProgramLine&) { throw TRunError("SquareRootToQ: not built yet"); }

int32_t Arctangent(TMachine&, const TProgramLine&) { throw TRunError("Arctangent: not built yet"); }

int32_t ArctangentYByX(TMachine&, const TProgramLine&) { throw TRunError("ArctangentYByX: not built yet"); }

int32_t ArctangentZByX(TMachine&, const TProgramLine&) { throw TRunError("ArctangentZByX: not built yet"); }

int32_t ExponentialOfNegation(TMachine&, const TProgramLine&) { throw TRunError("ExponentialOfNegation: not built yet"); }

int32_t VectorLength(TMachine&, const TProgramLine&) { throw TRunError("VectorLength: not built yet"); }

int32_t Reciprocal(TMachine&, const TProgramLine&) { throw TRunError("Reciprocal: not built yet"); }

int32_t ReciprocalVectorLength(TMachine&, const TProgramLine&) { throw TRunError("ReciprocalVectorLength: not built yet"); }

int32_t ReciprocalSquaredLength(TMachine&, const TProgramLine&) { throw TRunError("ReciprocalSquaredLength: not built yet"); }

int32_t ReciprocalSquareRoot(TMachine&, const TProgramLine&) { throw TRunError("ReciprocalSquareRoot: not built yet"); }

int32_t SquaredLength(TMachine&, const TProgramLine&) { throw TRunError("SquaredLength: not built yet"); }

int32_t Sine(TMachine&, const TProgramLine&) { throw TRunError("Sine: not built yet"); }

int32_t SquareRootToP(TMachine&, const TProgramLine&) { throw TRunError("SquareRootToP: not built yet"); }

int32_t LaneSum(TMachine&, const TProgramLine&) { throw TRunError("LaneSum: not built yet"); }

int32_t WaitForP(TMachine&, const TProgramLine&) { throw TRunError("WaitForP: not built yet"); }

int32_t WaitForQ(TMachine&, const TProgramLine&) { throw TRunError("WaitForQ: not built yet"); }

}  // namespace zarvik
