#include "lower/lower.h"

#include "core/run_error.h"

namespace zarvik {

int32_t IntegerLoadWithOffset(TMachine&, const TProgramLine&) { throw TRunError("IntegerLoadWithOffset: not built yet"); }

int32_t IntegerLoad(TMachine&, const TProgramLine&) { throw TRunError("IntegerLoad: not built yet"); }

int32_t IntegerStoreWithOffset(TMachine&, const TProgramLine&) { throw TRunError("IntegerStoreWithOffset: not built yet"); }

int32_t IntegerStore(TMachine&, const TProgramLine&) { throw TRunError("IntegerStore: not built yet"); }

int32_t VectorLoadWithOffset(TMachine&, const TProgramLine&) { throw TRunError("VectorLoadWithOffset: not built yet"); }

int32_t VectorLoadPreDecrement(TMachine&, const TProgramLine&) { throw TRunError("VectorLoadPreDecrement: not built yet"); }

int32_t VectorLoadPostIncrement(TMachine&, const TProgramLine&) { throw TRunError("VectorLoadPostIncrement: not built yet"); }

int32_t VectorStoreWithOffset(TMachine&, const TProgramLine&) { throw TRunError("VectorStoreWithOffset: not built yet"); }

int32_t VectorStorePreDecrement(TMachine&, const TProgramLine&) { throw TRunError("VectorStorePreDecrement: not built yet"); }

int32_t VectorStorePostIncrement(TMachine&, const TProgramLine&) { throw TRunError("VectorStorePostIncrement: not built yet"); }

}  // namespace zarvik
