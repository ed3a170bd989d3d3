#include "lower/lower.h"

#include "core/run_error.h"

namespace zarvik {

int32_t IntegerBitsToVector(TMachine&, const TProgramLine&) { throw TRunError("IntegerBitsToVector: not built yet"); }

int32_t PToVector(TMachine&, const TProgramLine&) { throw TRunError("PToVector: not built yet"); }

int32_t VectorMove(TMachine&, const TProgramLine&) { throw TRunError("VectorMove: not built yet"); }

int32_t VectorRotate(TMachine&, const TProgramLine&) { throw TRunError("VectorRotate: not built yet"); }

int32_t VectorBitsToInteger(TMachine&, const TProgramLine&) { throw TRunError("VectorBitsToInteger: not built yet"); }

int32_t RToVector(TMachine&, const TProgramLine&) { throw TRunError("RToVector: not built yet"); }

int32_t RandomSeed(TMachine&, const TProgramLine&) { throw TRunError("RandomSeed: not built yet"); }

int32_t RandomNext(TMachine&, const TProgramLine&) { throw TRunError("RandomNext: not built yet"); }

int32_t RandomMix(TMachine&, const TProgramLine&) { throw TRunError("RandomMix: not built yet"); }

int32_t IFromUpperImmediate(TMachine&, const TProgramLine&) { throw TRunError("IFromUpperImmediate: not built yet"); }

int32_t IFromImmediate(TMachine&, const TProgramLine&) { throw TRunError("IFromImmediate: not built yet"); }

}  // namespace zarvik
