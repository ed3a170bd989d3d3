/*
 * Turns the lane letters of masks and operands into lane numbers and bit sets, all through one
 * case-insensitive letter lookup.
 */
#include "core/behaviour_support.h"

namespace zarvik {

namespace {
int LaneOfLetter(char c) {
  switch (c) {
    case 'X':
    case 'x': return 0;
    case 'Y':
    case 'y': return 1;
    case 'Z':
    case 'z': return 2;
    case 'W':
    case 'w': return 3;
    default: return -1;
  }
}
}  // namespace

uint32_t LaneSelectionOf(const char* mask) {
  uint32_t lanes = 0;
  // Other characters are skipped and repeated letters change nothing: "xz" gives 1 | 4 = 5.
  for (const char* p = mask; *p != '\0'; ++p) {
    const int lane = LaneOfLetter(*p);
    if (lane >= 0) lanes |= 1u << lane;
  }
  return lanes;
}

int FirstFieldLane(const TOperand& operand) { return LaneOfLetter(operand.Mask[0]); }

int LaneOperandIndex(const TOperand& operand) {
  const int lane = FirstFieldLane(operand);
  return lane < 0 ? 0 : lane;
}

}  // namespace zarvik
