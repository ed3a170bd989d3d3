// Behaviours of the lower unit (handler ids 20 to 90): the Lower rows of the
// behaviour list (core/behaviour_list.def), with the decoders of their
// specialised forms. The bodies are in the family files of this folder.
#pragma once

#include <cstdint>

#include "core/engine_context.h"
#include "core/machine.h"

namespace zarvik {

#define ZARVIK_LOWER_Upper(declaration)
#define ZARVIK_LOWER_Lower(declaration) declaration
#define ZARVIK_BEHAVIOUR(id, unit, function, name) \
  ZARVIK_LOWER_##unit(int32_t function(TMachine& machine, const TProgramLine& line, TEngineContext& engine);)
#define ZARVIK_SPECIALISED(id, unit, function, name, decoder) \
  ZARVIK_BEHAVIOUR(id, unit, function, name)                  \
  ZARVIK_LOWER_##unit(void decoder(const TProgramLine& line, TResolvedHalf& half);)
#include "core/behaviour_list.def"
#undef ZARVIK_LOWER_Upper
#undef ZARVIK_LOWER_Lower

}  // namespace zarvik
