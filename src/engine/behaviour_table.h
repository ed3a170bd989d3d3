// The one table that says which function runs each handler id, built from
// the behaviour list (core/behaviour_list.def).
#pragma once

#include <cstdint>
#include <string>

#include "core/machine.h"

namespace zarvik {

using TBehaviour = TBehaviourFunction;

// Decodes one half of a line for a specialised form of its behaviour: fills
// the compact operands of `half` and sets half.Run to the form (nullptr for
// a half that completes at once and changes nothing), or leaves half.Run as
// it is when the line has no specialised form. The form gives exactly the
// results, stamps and statuses of the behaviour.
using TSpecialiser = void (*)(const TProgramLine& line, TResolvedHalf& half);

struct TBehaviourEntry {
  TBehaviour Run;    // nullptr while the behaviour is not built
  const char* Name;  // what the behaviour does, for messages and documentation
  TSpecialiser Specialise = nullptr;
};

inline constexpr int kUpperHandlerCount = 20;
inline constexpr int kFirstLowerHandler = 20;
inline constexpr int kHandlerCount = 91;

extern const TBehaviourEntry kBehaviours[kHandlerCount];

// The behaviour of a half that completes at once and changes nothing: a call
// costs a resolved line less than a test of every half would.
int32_t CompleteAtOnce(TMachine& machine, const TProgramLine& line, TEngineContext& engine);

// Both tries of a line's first cycle for its resolved halves: a fused
// handler, which runs both forms' bodies in one call, when each half runs a
// specialised form the table fuses (every pair of them is fused), else the
// two behaviour calls.
TLineTries LineTriesOf(const TResolvedHalf& upper, const TResolvedHalf& lower);

inline bool IsUpperHandler(int32_t id) { return id >= 0 && id < kUpperHandlerCount; }
inline bool IsLowerHandler(int32_t id) { return id >= kFirstLowerHandler && id < kHandlerCount; }

// Checks that every handler id a loaded program uses has a behaviour; writes
// a message and returns false otherwise.
bool CheckBehavioursBuilt(const TMachine& machine, std::string& message);
// The same against a given table of kHandlerCount entries.
bool CheckBehavioursBuilt(const TMachine& machine, const TBehaviourEntry* table, std::string& message);

}  // namespace zarvik
