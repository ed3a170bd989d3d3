/*
 * Chooses where the random register's seed comes from: the hook, else the installed clock, else
 * calendar seconds.
 */
#include "core/engine_context.h"

#include <ctime>

namespace zarvik {

uint32_t EngineSeed(const TEngineContext& engine) {
  if (engine.SeedHook != nullptr) return engine.SeedHook(engine.SeedHookContext);
  return engine.SeedClock != nullptr ? engine.SeedClock() : static_cast<uint32_t>(std::time(nullptr));
}

}  // namespace zarvik
