#include "upper/upper.h"

#include "core/run_error.h"

namespace zarvik {

int32_t FloatToFixed0(TMachine&, const TProgramLine&) { throw TRunError("FloatToFixed0: not built yet"); }

int32_t FloatToFixed4(TMachine&, const TProgramLine&) { throw TRunError("FloatToFixed4: not built yet"); }

int32_t FloatToFixed12(TMachine&, const TProgramLine&) { throw TRunError("FloatToFixed12: not built yet"); }

int32_t FloatToFixed15(TMachine&, const TProgramLine&) { throw TRunError("FloatToFixed15: not built yet"); }

int32_t FixedToFloat0(TMachine&, const TProgramLine&) { throw TRunError("FixedToFloat0: not built yet"); }

int32_t FixedToFloat4(TMachine&, const TProgramLine&) { throw TRunError("FixedToFloat4: not built yet"); }

int32_t FixedToFloat12(TMachine&, const TProgramLine&) { throw TRunError("FixedToFloat12: not built yet"); }

int32_t FixedToFloat15(TMachine&, const TProgramLine&) { throw TRunError("FixedToFloat15: not built yet"); }

}  // namespace zarvik
