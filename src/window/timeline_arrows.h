// The Timeline's arrows: for each held cell that names what it waits for,
// the cell of the producer's execution that explains it (the cycle in which
// the producer's half issued, or else that half's latest cell). Worked out
// from the recorded rows alone, for the rows and cycles on screen, so that
// a long history costs nothing until it is looked at.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/machine.h"
#include "debugger/execution_history.h"

namespace zarvik {

// One half's cell of one row of the history.
struct TCellAt {
  std::size_t Row = 0;
  int64_t Cycle = 0;
  int Unit = 0;  // 0 upper, 1 lower
  bool operator==(const TCellAt&) const = default;
};

struct TTimelineArrow {
  TCellAt From;  // the producer's cell
  TCellAt To;    // the held cell
  bool operator==(const TTimelineArrow&) const = default;
};

// How far back from a held row the producer's execution is looked for.
inline constexpr std::size_t kProducerSearchRows = 1024;

// The half of `producerLine` whose work a held half of `heldUnit` waits on
// `slot` for (-1: the issue counter of the held half's own instruction).
int ProducerUnit(const TMachine& machine, int producerLine, int slot, int heldUnit);

// The producer's cell of the held cell of row `row` in `cycle` and `unit`;
// false when the cell names no producer or the producer's execution is not
// among the kProducerSearchRows rows before it.
bool FindProducerCell(const TExecutionHistory& history, const TMachine& machine, const TCellAt& held,
                      TCellAt& producer);

// The arrows to the held cells of rows [firstRow, endRow) in cycles
// [firstCycle, endCycle), in row, unit and cycle order.
void CollectArrows(const TExecutionHistory& history, const TMachine& machine, std::size_t firstRow,
                   std::size_t endRow, int64_t firstCycle, int64_t endCycle,
                   std::vector<TTimelineArrow>& arrows);

}  // namespace zarvik
