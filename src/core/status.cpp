/*
 * Maps status codes to log text.
 */
#include "core/status.h"

namespace zarvik {

const char* StatusText(int32_t code) {
  switch (code) {
    case 0: return "success";
    case 1: return "STALL on param 1!!";
    case 2: return "STALL on param 2!!";
    case 3: return "STALL on param 3!!";
    case 4: return "WARNING P used before fixed (use WAITP)";
    case 5: return "WARNING Q used before fixed (use WAITQ)";
    case 6: return "ENTER delay slot...";
    case 7: return "EXIT delay slot. Instruction Finished!!";
    // Negative codes land here too: kStatusBranchTaken (-1) gives an empty string, not null, so
    // callers can print it.
    default: return "";
  }
}

}  // namespace zarvik
