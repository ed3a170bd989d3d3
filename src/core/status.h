// Status codes of a behaviour try and the report codes of the engine.
#pragma once

#include <cstdint>

namespace zarvik {

inline constexpr int32_t kStatusCompleted = 0;
inline constexpr int32_t kStatusStallParam1 = 1;
inline constexpr int32_t kStatusStallParam2 = 2;
inline constexpr int32_t kStatusStallParam3 = 3;
inline constexpr int32_t kStatusWaitP = 4;
inline constexpr int32_t kStatusWaitQ = 5;
inline constexpr int32_t kStatusEnterDelaySlot = 6;
inline constexpr int32_t kStatusExitDelaySlot = 7;
inline constexpr int32_t kStatusBranchTaken = -1;
// The specialised form of a conditional branch whose condition holds: the
// engine runs the delay slot and takes the target the form decoded, within
// the same try (the behaviour's status is then kStatusBranchTaken).
inline constexpr int32_t kStatusTakeDecodedBranch = -2;

inline constexpr int32_t kReportUpper = 0;
inline constexpr int32_t kReportLower = 1;
inline constexpr int32_t kReportLineCompleted = 2;
inline constexpr int32_t kReportEndOfProgram = 999;

// Log text of a status code 0..7; empty for any other code.
const char* StatusText(int32_t code);

}  // namespace zarvik
