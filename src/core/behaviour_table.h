// The one table that says which function runs each handler id.
#pragma once

#include <cstdint>

#include "core/machine.h"

namespace zarvik {

using TBehaviour = int32_t (*)(TMachine& machine, const TProgramLine& line);

struct TBehaviourEntry {
  TBehaviour Run;    // nullptr while the behaviour is not built
  const char* Name;  // what the behaviour does, for messages and documentation
};

inline constexpr int kUpperHandlerCount = 20;
inline constexpr int kFirstLowerHandler = 20;
inline constexpr int kHandlerCount = 91;

extern const TBehaviourEntry kBehaviours[kHandlerCount];

inline bool IsUpperHandler(int32_t id) { return id >= 0 && id < kUpperHandlerCount; }
inline bool IsLowerHandler(int32_t id) { return id >= kFirstLowerHandler && id < kHandlerCount; }

}  // namespace zarvik
