// The clip judgement: s.x, s.y and s.z against the magnitude of t.w, kept in
// a history of four judgements.
#include <cmath>

#include "core/float_ops.h"
#include "core/operand_check.h"
#include "core/status.h"
#include "upper/upper.h"
#include "upper/upper_support.h"

namespace zarvik {

int32_t ClipJudgement(TMachine& machine, const TProgramLine& line, TEngineContext&) {
  const int32_t first = CheckOperand(machine, UpperOperand(line, 0));
  const int32_t second = CheckOperand(machine, UpperOperand(line, 1));
  if (first != 0) return kStatusStallParam1;
  if (second != 0) return kStatusStallParam2;

  uint16_t* history = machine.ClipFlags;
  history[3] = history[2];
  history[2] = history[1];
  history[1] = history[0];
  history[0] = 0;

  const int sSlot = VFOf(UpperOperand(line, 0));
  const int tSlot = VFOf(UpperOperand(line, 1));
  const TRegister& s = machine.Regs[sSlot];
  const double limit = std::fabs(Operand(machine.Regs[tSlot].W));
  // Two bits per lane: above +limit, below -limit; both comparisons strict.
  uint16_t word = 0;
  for (int l = 0; l < 3; ++l) {
    const double value = Operand(s.Lane(l));
    if (CheckedGreater(value, limit)) word = static_cast<uint16_t>(word | (1u << (2 * l)));
    if (CheckedLess(value, -limit)) word = static_cast<uint16_t>(word | (2u << (2 * l)));
  }
  history[0] = word;

  StampRead(machine, tSlot);
  StampRead(machine, sSlot);
  return kStatusCompleted;
}

}  // namespace zarvik
