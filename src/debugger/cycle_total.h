// The machine's cycle counter is a 32-bit register that wraps; a front end
// that runs for long keeps the 64-bit total beside it.
#pragma once

#include <cstdint>

#include "core/machine.h"

namespace zarvik {

class TCycleTotal {
 public:
  explicit TCycleTotal(const TMachine& machine) : machine_(machine), last_(Now()) {}
  // Takes the cycles passed since the last update; right as long as fewer
  // than 2^32 passed in between.
  void Update() {
    const uint32_t now = Now();
    total_ += now - last_;
    last_ = now;
  }
  uint64_t Total() const { return total_; }

 private:
  uint32_t Now() const { return static_cast<uint32_t>(machine_.CycleCount); }
  const TMachine& machine_;
  uint32_t last_;
  uint64_t total_ = 0;
};

}  // namespace zarvik
