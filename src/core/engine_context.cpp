#include "core/engine_context.h"

#include <ctime>

namespace zarvik {

namespace detail {
thread_local constinit TEngineContext* activeEngine = nullptr;

TEngineContext& IdleEngine() {
  // One per thread: a behaviour called outside a step may still send to it.
  thread_local TEngineContext idle;
  return idle;
}
}  // namespace detail

uint32_t EngineSeed() {
  const TEngineContext::TClock clock = ActiveEngine().SeedClock;
  return clock != nullptr ? clock() : static_cast<uint32_t>(std::time(nullptr));
}

}  // namespace zarvik
