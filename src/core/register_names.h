// The register slots' names, as the views, the log, the state files and
// every front end spell them: one table, by slot number (VF00..VF31,
// VI00..VI15, ACC, I, Q, P, R).
#pragma once

#include <array>
#include <cstddef>

#include "core/machine.h"

namespace zarvik {

inline constexpr std::array<const char*, kRegisterCount> kRegisterNames = {
    "VF00", "VF01", "VF02", "VF03", "VF04", "VF05", "VF06", "VF07", "VF08", "VF09", "VF10",
    "VF11", "VF12", "VF13", "VF14", "VF15", "VF16", "VF17", "VF18", "VF19", "VF20", "VF21",
    "VF22", "VF23", "VF24", "VF25", "VF26", "VF27", "VF28", "VF29", "VF30", "VF31", "VI00",
    "VI01", "VI02", "VI03", "VI04", "VI05", "VI06", "VI07", "VI08", "VI09", "VI10", "VI11",
    "VI12", "VI13", "VI14", "VI15", "ACC",  "I",    "Q",    "P",    "R",
};

// The slot's name; "" for a number that is no slot.
constexpr const char* RegisterName(int slot) {
  return slot >= 0 && slot < kRegisterCount ? kRegisterNames[static_cast<std::size_t>(slot)] : "";
}

}  // namespace zarvik
