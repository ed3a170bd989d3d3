#include "core/engine_context.h"

#include <ctime>

namespace zarvik {

namespace detail {
constinit TEngineContext idleEngine;
thread_local constinit TEngineContext* activeEngine = &idleEngine;
}  // namespace detail

uint32_t EngineSeed() {
  const TEngineContext::TClock clock = ActiveEngine().SeedClock;
  return clock != nullptr ? clock() : static_cast<uint32_t>(std::time(nullptr));
}

}  // namespace zarvik
