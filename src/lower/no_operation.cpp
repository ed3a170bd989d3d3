#include "core/status.h"
#include "lower/lower.h"

namespace zarvik {

// Handler ids 86, 87 and 88: complete at once, reading and writing nothing.
int32_t LowerNoOperation(TMachine&, const TProgramLine&, TEngineContext&) { return kStatusCompleted; }

// Nothing to call: the engine completes a half without a behaviour at once.
void SpecialiseLowerNoOperation(const TProgramLine&, TResolvedHalf& half) { half.Run = nullptr; }

}  // namespace zarvik
