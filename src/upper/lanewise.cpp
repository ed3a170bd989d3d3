#include "upper/upper.h"

#include "core/run_error.h"

namespace zarvik {

int32_t AbsoluteValue(TMachine&, const TProgramLine&) { throw TRunError("AbsoluteValue: not built yet"); }

int32_t Maximum(TMachine&, const TProgramLine&) { throw TRunError("Maximum: not built yet"); }

int32_t Minimum(TMachine&, const TProgramLine&) { throw TRunError("Minimum: not built yet"); }

int32_t CrossProductFirstHalf(TMachine&, const TProgramLine&) { throw TRunError("CrossProductFirstHalf: not built yet"); }

int32_t CrossProductSecondHalf(TMachine&, const TProgramLine&) { throw TRunError("CrossProductSecondHalf: not built yet"); }

int32_t UpperNoOperation(TMachine&, const TProgramLine&) { throw TRunError("UpperNoOperation: not built yet"); }

}  // namespace zarvik
