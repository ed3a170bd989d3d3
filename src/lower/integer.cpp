#include "lower/lower.h"

#include "core/run_error.h"

namespace zarvik {

int32_t IntegerAdd(TMachine&, const TProgramLine&) { throw TRunError("IntegerAdd: not built yet"); }

int32_t IntegerAddSmallImmediate(TMachine&, const TProgramLine&) { throw TRunError("IntegerAddSmallImmediate: not built yet"); }

int32_t IntegerAddWideImmediate(TMachine&, const TProgramLine&) { throw TRunError("IntegerAddWideImmediate: not built yet"); }

int32_t IntegerAnd(TMachine&, const TProgramLine&) { throw TRunError("IntegerAnd: not built yet"); }

int32_t IntegerOr(TMachine&, const TProgramLine&) { throw TRunError("IntegerOr: not built yet"); }

int32_t IntegerSubtract(TMachine&, const TProgramLine&) { throw TRunError("IntegerSubtract: not built yet"); }

int32_t IntegerSubtractWideImmediate(TMachine&, const TProgramLine&) { throw TRunError("IntegerSubtractWideImmediate: not built yet"); }

}  // namespace zarvik
