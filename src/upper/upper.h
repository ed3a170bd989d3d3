// Behaviours of the upper unit (handler ids 0 to 19): the Upper rows of the
// behaviour list (core/behaviour_list.def), with the decoders of their
// specialised forms. The bodies are in the family files of this folder.
#pragma once

#include <cstdint>

#include "core/engine_context.h"
#include "core/machine.h"

namespace zarvik {

#define ZARVIK_UPPER_Upper(declaration) declaration
#define ZARVIK_UPPER_Lower(declaration)
#define ZARVIK_BEHAVIOUR(id, unit, function, name) \
  ZARVIK_UPPER_##unit(int32_t function(TMachine& machine, const TProgramLine& line, TEngineContext& engine);)
#define ZARVIK_SPECIALISED(id, unit, function, name, decoder) \
  ZARVIK_BEHAVIOUR(id, unit, function, name)                  \
  ZARVIK_UPPER_##unit(void decoder(const TProgramLine& line, TResolvedHalf& half);)
#include "core/behaviour_list.def"
#undef ZARVIK_UPPER_Upper
#undef ZARVIK_UPPER_Lower

}  // namespace zarvik
