// The machine's final state as JSON, for scripts and comparisons.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "core/machine.h"
#include "core/problem.h"

namespace zarvik {

// Raised when a key changes meaning or goes away; new keys leave it.
inline constexpr int kStateFormatVersion = 1;

// `format_version`, `tool_version` and `status`: "end", "breakpoint",
// "watchpoint", "steps", "max-steps", "error", "condition-error" or
// "load-error".
nlohmann::ordered_json StateHeader(const std::string& status);

// The machine's state after the header: `error` when not empty, the cycle
// count as the runner's 64-bit total (`cycle_count`) beside the machine's
// own 32-bit counter (`machine_cycle_count`), registers, flags, memory.
void AddMachineState(nlohmann::ordered_json& out, const TMachine& machine, const std::string& error,
                     uint64_t cycleTotal);

// The condition a run could not evaluate: `line` (the program line),
// `condition`, `column` (in the condition), `cause` and `text`.
nlohmann::ordered_json ConditionJson(const TProblem& problem);

// The state as the runner writes it: indented, one line end after it.
std::string StateText(const nlohmann::ordered_json& state);

}  // namespace zarvik
