/*
 * Serves one group of registers as a table and marks what a step changed. Snapshot copies the
 * registers into now_, and Publish, called after it, works out the marks and tells the view which
 * cells to repaint; the view reads the copies and not the machine. StepBegun only sets a flag,
 * which the next Publish with something pending uses up by moving the baselines on. ClearMarks
 * starts afresh from the machine, and its result too is announced by Publish.
 */
#include "window/fast_grids.h"

#include <QColor>
#include <QFont>
#include <algorithm>

#include "window/application.h"
#include "window/highlights.h"

namespace zarvik {

namespace {

// The order of the slots is the order of the columns, and ColumnTitle counts on it: numbering
// starts at 1, so column 4 is VI05, and the special registers must match kSpecial.
std::vector<int> SlotsOf(TFastGridModel::TKind kind) {
  std::vector<int> registers;
  switch (kind) {
    case TFastGridModel::TKind::VI:
      for (int n = 1; n <= 15; ++n) registers.push_back(VISlot(n));
      break;
    case TFastGridModel::TKind::VF:
      for (int n = 1; n <= 31; ++n) registers.push_back(VFSlot(n));
      break;
    case TFastGridModel::TKind::Special: registers = {kSlotAcc, kSlotI, kSlotQ, kSlotP, kSlotR}; break;
  }
  return registers;
}

QString ColumnTitle(TFastGridModel::TKind kind, int column) {
  static const char* const kSpecial[] = {"ACC", "I", "Q", "P", "R"};
  switch (kind) {
    case TFastGridModel::TKind::VI: return QStringLiteral("VI%1").arg(column + 1, 2, 10, QLatin1Char('0'));
    case TFastGridModel::TKind::VF: return QStringLiteral("VF%1").arg(column + 1, 2, 10, QLatin1Char('0'));
    case TFastGridModel::TKind::Special: return QString::fromLatin1(kSpecial[column]);
  }
  return {};
}

}  // namespace

TFastGridModel::TFastGridModel(TKind kind, QObject* parent)
    : QAbstractTableModel(parent), kind_(kind), slots_(SlotsOf(kind)) {
  for (TCopy* copy : {&now_, &base_, &before_, &shown_}) copy->assign(slots_.size(), TLanes{});
  shownMarks_.assign(slots_.size(), {});
}

int TFastGridModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  return IsVI() ? 1 : 4;
}

int TFastGridModel::columnCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  return static_cast<int>(slots_.size());
}

QVariant TFastGridModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || !filled_) return {};
  const uint32_t value = Value(now_, index.row(), index.column());
  switch (role) {
    case Qt::DisplayRole:
      if (IsVI()) return QString::fromStdString(VIValueText(static_cast<uint16_t>(value), format_));
      return QString::fromStdString(FastVFLaneText(value, format_));
    case Qt::TextAlignmentRole: return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    case Qt::ForegroundRole:
      // A change outranks a zero, so a value that a step turned to 0 gets the changed colour.
      if (Changed(index.row(), index.column())) return ChangedText();
      if (value == 0) return ThemeColor(TThemeColor::ZeroValue);  // the non-zero values stand out
      return {};
    case Qt::BackgroundRole:
      if (Changed(index.row(), index.column())) return ChangedBackground();
      return {};
    case Qt::FontRole:
      if (Changed(index.row(), index.column())) {
        QFont font = MonospaceFont();
        font.setPointSizeF(fontPoints_);
        font.setBold(true);
        return font;
      }
      return {};
    default:
      if (role == kChangedRole) return Changed(index.row(), index.column());
      return {};
  }
}

QVariant TFastGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::AlignCenter);
  if (role != Qt::DisplayRole) return {};
  if (orientation == Qt::Vertical) {
    static const char* const lanes[4] = {"X", "Y", "Z", "W"};
    if (!IsVI() && section >= 0 && section < 4) return QString::fromLatin1(lanes[section]);
    return QString();
  }
  if (!filled_ || section < 0 || section >= columnCount()) return QString();
  return ColumnTitle(kind_, section);
}

bool TFastGridModel::Changed(int row, int column) const {
  if (!marking_ || !filled_ || row < 0 || column < 0 || row >= rowCount() || column >= columnCount()) {
    return false;
  }
  // A mark survives refreshes without a step: after a step from 5 to 7, they still compare 7 with
  // 5.
  return Value(now_, row, column) != Value(before_, row, column);
}

TFastGridModel::TLanes TFastGridModel::LanesOf(const TRegister& reg) const {
  if (IsVI()) return {reg.VI(), 0, 0, 0};
  return {reg.X, reg.Y, reg.Z, reg.W};
}

void TFastGridModel::Fill(TCopy& copy, const TMachine& machine) const {
  for (std::size_t n = 0; n < slots_.size(); ++n) copy[n] = LanesOf(machine.Regs[slots_[n]]);
}

void TFastGridModel::SetFormat(TRegisterFormat format) {
  if (format == format_) return;
  format_ = format;
  pending_ = true;
}

// After a load, reset or restart the grids show the registers as they now
// are, with nothing marked.
void TFastGridModel::ClearMarks(const TMachine& machine) {
  shownWhole_ = true;
  Fill(base_, machine);
  now_ = base_;
  filled_ = true;
  marking_ = false;
  stepped_ = false;
  pending_ = true;
}

void TFastGridModel::NoteWritten(const TMachine& machine, int slot) {
  const auto found = std::find(slots_.begin(), slots_.end(), slot);
  if (found == slots_.end()) return;
  const auto n = static_cast<std::size_t>(found - slots_.begin());
  // All lanes of the register go into both baselines, so marks on its other lanes go too; now_
  // holds the old value until the next Snapshot.
  base_[n] = before_[n] = LanesOf(machine.Regs[slot]);
}

void TFastGridModel::Snapshot(const TMachine& machine) {
  Fill(now_, machine);
  pending_ = true;
}

void TFastGridModel::Publish() {
  if (!pending_) return;
  pending_ = false;
  if (stepped_) {
    // before_ must take the old base_ before base_ takes now_, or the two would be equal and
    // nothing marked. With base_ 5 and now_ 7, before_ becomes 5 and base_ 7. Several steps since
    // the last Publish count as one, as stepped_ is a plain flag.
    before_ = base_;
    base_ = now_;
    marking_ = true;
    stepped_ = false;
  }
  if (!filled_) {
    filled_ = true;
    shownWhole_ = true;
  }
  if (shownWhole_) emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
  TellChangedCells();
}

// Sends one rectangle around the changed cells rather than a signal a cell: changes at row 0,
// column 2 and row 3, column 5 repaint rows 0 to 3 of columns 2 to 5, unchanged cells included.
void TFastGridModel::TellChangedCells() {
  const bool whole = shownWhole_ || format_ != shownFormat_;
  int top = rowCount();
  int bottom = -1;
  int left = columnCount();
  int right = -1;
  for (int column = 0; column < columnCount(); ++column) {
    for (int row = 0; row < rowCount(); ++row) {
      bool& shownMark = shownMarks_[static_cast<std::size_t>(column)][static_cast<std::size_t>(row)];
      const bool mark = Changed(row, column);
      const bool sameValue = Value(now_, row, column) == Value(shown_, row, column);
      // A cell is also told when just its mark differs, as when a step leaves a marked value alone
      // and the mark must go.
      if (!whole && sameValue && mark == shownMark) continue;
      shownMark = mark;
      top = std::min(top, row);
      bottom = std::max(bottom, row);
      left = std::min(left, column);
      // Columns are walked in ascending order, so the latest is the rightmost; right stays -1 when
      // nothing changed, and no signal is sent.
      right = column;
    }
  }
  shown_ = now_;
  shownFormat_ = format_;
  shownWhole_ = false;
  if (right >= 0) emit dataChanged(index(top, left), index(bottom, right));
}

}  // namespace zarvik
