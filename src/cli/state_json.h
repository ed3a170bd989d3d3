// The machine's final state as JSON, for scripts and comparisons.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "core/machine.h"

namespace zarvik {

// `status` is "end", "breakpoint", "steps", "max-steps" or "error"; `error`
// is added only with "error".
nlohmann::ordered_json MachineStateJson(const TMachine& machine, const std::string& status,
                                        const std::string& error);

}  // namespace zarvik
