#include "upper/upper.h"

#include "core/run_error.h"

namespace zarvik {

int32_t VectorAdd(TMachine&, const TProgramLine&) { throw TRunError("VectorAdd: not built yet"); }

int32_t VectorSubtract(TMachine&, const TProgramLine&) { throw TRunError("VectorSubtract: not built yet"); }

int32_t VectorMultiply(TMachine&, const TProgramLine&) { throw TRunError("VectorMultiply: not built yet"); }

int32_t MultiplyAdd(TMachine&, const TProgramLine&) { throw TRunError("MultiplyAdd: not built yet"); }

int32_t MultiplySubtract(TMachine&, const TProgramLine&) { throw TRunError("MultiplySubtract: not built yet"); }

}  // namespace zarvik
