/*
 * Feeds a table view of the VI or VF registers from its own copy, not from the live machine.
 * Snapshot stores the registers and the format without a signal, and Publish then announces them,
 * so several snapshots can share one repaint. Until the first Publish after a snapshot, filled_ is
 * false and both the cells and the horizontal headers stay blank. The kind fixes the shape: one
 * row of 15 cells, or four lane rows by 31 registers.
 */
#include "ui/qt/fast_grids.h"

#include <QColor>

namespace zarvik {

TFastGridModel::TFastGridModel(TKind kind, QObject* parent) : QAbstractTableModel(parent), kind_(kind) {}

int TFastGridModel::rowCount(const QModelIndex& parent) const {
  // Qt asks this for cells too; a table cell has no children, so a valid parent must give 0.
  if (parent.isValid()) return 0;
  return kind_ == TKind::VI ? 1 : 4;
}

int TFastGridModel::columnCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  return kind_ == TKind::VI ? 15 : 31;
}

QVariant TFastGridModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || !filled_) return {};
  const auto column = static_cast<std::size_t>(index.column());
  if (role == Qt::DisplayRole) {
    if (kind_ == TKind::VI) return QString::fromStdString(VIValueText(vi_[column], format_));
    return QString::fromStdString(
        FastVFLaneText(vf_[column][static_cast<std::size_t>(index.row())], format_));
  }
  if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
  if (role == Qt::ForegroundRole) {
    const bool zero =
        kind_ == TKind::VI ? vi_[column] == 0 : vf_[column][static_cast<std::size_t>(index.row())] == 0;
    if (zero) return QColor(0xA0, 0xA7, 0xB0);  // the non-zero values stand out
  }
  return {};
}

QVariant TFastGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::AlignCenter);
  if (role != Qt::DisplayRole) return {};
  if (orientation == Qt::Vertical) {
    static const char* const lanes[4] = {"X", "Y", "Z", "W"};
    if (kind_ == TKind::VF && section >= 0 && section < 4) return QString::fromLatin1(lanes[section]);
    return QString();
  }
  if (!filled_) return QString();
  // Columns count from 0 but registers from 1, so section 0 of the VI grid reads "VI01" and
  // section 14 "VI15".
  return QStringLiteral("%1%2")
      .arg(kind_ == TKind::VI ? QStringLiteral("VI") : QStringLiteral("VF"))
      .arg(section + 1, 2, 10, QLatin1Char('0'));
}

void TFastGridModel::Snapshot(const TMachine& machine, TRegisterFormat format) {
  format_ = format;
  if (kind_ == TKind::VI) {
    for (std::size_t n = 0; n < vi_.size(); ++n) vi_[n] = machine.Regs[VISlot(static_cast<int>(n) + 1)].VI();
  } else {
    for (std::size_t n = 0; n < vf_.size(); ++n) {
      const TRegister& reg = machine.Regs[VFSlot(static_cast<int>(n) + 1)];
      vf_[n] = {reg.X, reg.Y, reg.Z, reg.W};
    }
  }
  pending_ = true;
}

void TFastGridModel::Publish() {
  if (!pending_) return;
  pending_ = false;
  // headerData and data both test filled_, so it is set before the signals that make the view ask
  // again.
  if (!filled_) {
    filled_ = true;
    emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
  }
  emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

}  // namespace zarvik
