#include "upper/upper.h"

#include "core/run_error.h"

namespace zarvik {

int32_t ClipJudgement(TMachine&, const TProgramLine&) { throw TRunError("ClipJudgement: not built yet"); }

}  // namespace zarvik
