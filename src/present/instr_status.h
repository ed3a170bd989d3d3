// The instruction-status panel's text: for each half of the current line its
// instruction text and when its issue counter lets it issue.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zarvik {

// `counter` is the issue counter of the half's definition and variant: 1 or
// less issues at once ("Inmediatly"), more after `counter - 1` cycles.
struct TInstrStatusHalf {
  std::string_view Text;
  int32_t Counter = 0;
};

std::string InstrStatusText(const TInstrStatusHalf& upper, const TInstrStatusHalf& lower);

}  // namespace zarvik
