#include "window/timeline_arrows.h"

#include <algorithm>

#include "core/operand_check.h"
#include "core/program_store.h"

namespace zarvik {

namespace {

const std::vector<TCell>& Lane(const TExecutionRow& row, int unit) {
  return unit == 0 ? row.Upper : row.Lower;
}

bool Held(TCellKind kind) {
  return kind == TCellKind::OperandStall || kind == TCellKind::IssueHeld || kind == TCellKind::WaitP ||
         kind == TCellKind::WaitQ || kind == TCellKind::Waited;
}

bool Issued(TCellKind kind) { return kind == TCellKind::Completed || kind == TCellKind::BranchTaken; }

bool NamesSlot(const TProgramLine& line, int unit, int slot) {
  return std::any_of(std::begin(line.Operands[unit]), std::end(line.Operands[unit]),
                     [slot](const TOperand& operand) { return OperandSlot(operand) == slot; });
}

// The index of the producer's cell in `lane` before index `end`: where the
// half issued, or else (in another row than the held one) its latest cell;
// -1 when the lane has neither.
int64_t ProducerIndex(const std::vector<TCell>& lane, int64_t end, bool latestCounts) {
  int64_t latest = -1;
  for (int64_t c = end; c-- > 0;) {
    const TCellKind kind = lane[static_cast<std::size_t>(c)].Kind;
    if (Issued(kind)) return c;
    if (latest < 0 && kind != TCellKind::None) latest = c;
  }
  return latestCounts ? latest : -1;
}

bool SameInstruction(const TMachine& machine, int line, int other, int unit) {
  if (line < 0 || line >= machine.LineCount || other < 0 || other >= machine.LineCount) return false;
  const TProgramLine& a = machine.Lines[line];
  const TProgramLine& b = machine.Lines[other];
  return a.DefIndex[unit] == b.DefIndex[unit] && a.VariantCode[unit] == b.VariantCode[unit];
}

}  // namespace

int ProducerUnit(const TMachine& machine, int producerLine, int slot, int heldUnit) {
  if (slot < 0) return heldUnit;  // the same instruction issued before
  if (slot == kSlotAcc) return 0;
  if (slot >= kSlotVI0) return 1;  // VI, I, Q, P and R are the lower unit's
  if (producerLine < 0 || producerLine >= machine.LineCount) return 0;
  // A float register: the half that names it as its destination, else the
  // only half that names it; the upper unit's when that says nothing.
  const TProgramLine& line = machine.Lines[producerLine];
  for (int unit = 0; unit < 2; ++unit) {
    if (OperandSlot(line.Operands[unit][0]) == slot) return unit;
  }
  return !NamesSlot(line, 0, slot) && NamesSlot(line, 1, slot) ? 1 : 0;
}

bool FindProducerCell(const TExecutionHistory& history, const TMachine& machine, const TCellAt& held,
                      TCellAt& producer) {
  if (held.Row >= history.Size() || held.Unit < 0 || held.Unit > 1) return false;
  const TExecutionRow& heldRow = history.Row(held.Row);
  const int64_t at = held.Cycle - heldRow.FirstCycle;
  if (at < 0 || at >= heldRow.CycleSpan()) return false;
  const TCell& cell = Lane(heldRow, held.Unit)[static_cast<std::size_t>(at)];
  const int line = cell.SourceLine();
  if (!Held(cell.Kind) || line < 0) return false;
  const int unit = ProducerUnit(machine, line, cell.SourceSlot(), held.Unit);
  // An issue counter is started by the same instruction: a counter that an
  // earlier program left running names a line of that program.
  if (cell.Kind == TCellKind::IssueHeld && !SameInstruction(machine, line, heldRow.Line, held.Unit))
    return false;
  const std::size_t stop = held.Row > kProducerSearchRows ? held.Row - kProducerSearchRows : 0;
  for (std::size_t r = held.Row + 1; r-- > stop;) {
    const TExecutionRow& row = history.Row(r);
    if (row.Line != line || row.CycleSpan() == 0) continue;
    // In the held row itself only the other half, and only where it issued.
    const bool heldRowItself = r == held.Row;
    if (heldRowItself && unit == held.Unit) continue;
    const int64_t end = std::min(row.CycleSpan(), held.Cycle - row.FirstCycle);
    const int64_t index = ProducerIndex(Lane(row, unit), end, !heldRowItself);
    if (index < 0) continue;
    producer = {r, row.FirstCycle + index, unit};
    return true;
  }
  return false;
}

void CollectArrows(const TExecutionHistory& history, const TMachine& machine, std::size_t firstRow,
                   std::size_t endRow, int64_t firstCycle, int64_t endCycle,
                   std::vector<TTimelineArrow>& arrows) {
  endRow = std::min(endRow, history.Size());
  for (std::size_t r = firstRow; r < endRow; ++r) {
    const TExecutionRow& row = history.Row(r);
    const int64_t from = std::max<int64_t>(0, firstCycle - row.FirstCycle);
    const int64_t to = std::min<int64_t>(row.CycleSpan(), endCycle - row.FirstCycle);
    for (int unit = 0; unit < 2; ++unit) {
      const std::vector<TCell>& lane = Lane(row, unit);
      // The held cells of one wait name the same source one after another:
      // their producer is looked for once.
      uint16_t lastSource = kNoSource;
      bool lastFound = false;
      TCellAt producer;
      for (int64_t c = from; c < to; ++c) {
        const TCell& cell = lane[static_cast<std::size_t>(c)];
        if (!Held(cell.Kind) || cell.SourceLine() < 0) continue;
        const TCellAt held{r, row.FirstCycle + c, unit};
        if (cell.Source != lastSource) {
          lastSource = cell.Source;
          lastFound = FindProducerCell(history, machine, held, producer);
        }
        if (lastFound) arrows.push_back({producer, held});
      }
    }
  }
}

}  // namespace zarvik
