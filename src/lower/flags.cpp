#include "lower/lower.h"

#include "core/run_error.h"

namespace zarvik {

int32_t ClipTestAny(TMachine&, const TProgramLine&) { throw TRunError("ClipTestAny: not built yet"); }

int32_t ClipTestNone(TMachine&, const TProgramLine&) { throw TRunError("ClipTestNone: not built yet"); }

int32_t ClipRead(TMachine&, const TProgramLine&) { throw TRunError("ClipRead: not built yet"); }

int32_t ClipTestAll(TMachine&, const TProgramLine&) { throw TRunError("ClipTestAll: not built yet"); }

int32_t ClipWrite(TMachine&, const TProgramLine&) { throw TRunError("ClipWrite: not built yet"); }

int32_t MacFlagAnd(TMachine&, const TProgramLine&) { throw TRunError("MacFlagAnd: not built yet"); }

int32_t MacFlagEqual(TMachine&, const TProgramLine&) { throw TRunError("MacFlagEqual: not built yet"); }

int32_t MacFlagOr(TMachine&, const TProgramLine&) { throw TRunError("MacFlagOr: not built yet"); }

int32_t StatusFlagAnd(TMachine&, const TProgramLine&) { throw TRunError("StatusFlagAnd: not built yet"); }

int32_t StatusFlagEqual(TMachine&, const TProgramLine&) { throw TRunError("StatusFlagEqual: not built yet"); }

int32_t StatusFlagOr(TMachine&, const TProgramLine&) { throw TRunError("StatusFlagOr: not built yet"); }

int32_t StickyStatusWrite(TMachine&, const TProgramLine&) { throw TRunError("StickyStatusWrite: not built yet"); }

}  // namespace zarvik
