#include "window/fast_grids.h"

#include <QColor>
#include <QFont>
#include <algorithm>

#include "window/application.h"
#include "window/highlights.h"

namespace zarvik {

TFastGridModel::TFastGridModel(TKind kind, QObject* parent) : QAbstractTableModel(parent), kind_(kind) {}

int TFastGridModel::rowCount(const QModelIndex& parent) const {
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
  const auto lane = static_cast<std::size_t>(index.row());
  const TCopy& now = Now();
  switch (role) {
    case Qt::DisplayRole:
      if (kind_ == TKind::VI) return QString::fromStdString(VIValueText(now.VI[column], format_));
      return QString::fromStdString(FastVFLaneText(now.VF[column][lane], format_));
    case Qt::TextAlignmentRole: return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    case Qt::ForegroundRole: {
      if (Changed(index.row(), index.column())) return ChangedText();
      const bool zero = kind_ == TKind::VI ? now.VI[column] == 0 : now.VF[column][lane] == 0;
      if (zero) return QColor(0xA0, 0xA7, 0xB0);  // the non-zero values stand out
      return {};
    }
    case Qt::BackgroundRole:
      if (Changed(index.row(), index.column())) return ChangedBackground();
      return {};
    case Qt::FontRole:
      if (Changed(index.row(), index.column())) {
        // The grids' own smaller font, bold.
        QFont font = MonospaceFont();
        font.setPointSizeF(8.0);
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
    if (kind_ == TKind::VF && section >= 0 && section < 4) return QString::fromLatin1(lanes[section]);
    return QString();
  }
  if (!filled_) return QString();
  return QStringLiteral("%1%2")
      .arg(kind_ == TKind::VI ? QStringLiteral("VI") : QStringLiteral("VF"))
      .arg(section + 1, 2, 10, QLatin1Char('0'));
}

bool TFastGridModel::Changed(int row, int column) const {
  if (!marking_ || !filled_ || row < 0 || column < 0 || row >= rowCount() || column >= columnCount()) {
    return false;
  }
  const auto c = static_cast<std::size_t>(column);
  if (kind_ == TKind::VI) return now_.VI[c] != before_.VI[c];
  const auto lane = static_cast<std::size_t>(row);
  return now_.VF[c][lane] != before_.VF[c][lane];
}

void TFastGridModel::Fill(TCopy& copy, const TMachine& machine) const {
  if (kind_ == TKind::VI) {
    for (std::size_t n = 0; n < copy.VI.size(); ++n) {
      copy.VI[n] = machine.Regs[VISlot(static_cast<int>(n) + 1)].VI();
    }
  } else {
    for (std::size_t n = 0; n < copy.VF.size(); ++n) {
      const TRegister& reg = machine.Regs[VFSlot(static_cast<int>(n) + 1)];
      copy.VF[n] = {reg.X, reg.Y, reg.Z, reg.W};
    }
  }
}

void TFastGridModel::ClearMarks(const TMachine& machine) {
  shownWhole_ = true;
  Fill(base_, machine);
  marking_ = false;
  stepped_ = false;
  pending_ = true;
}

void TFastGridModel::NoteWritten(const TMachine& machine, int slot) {
  const TRegister& reg = machine.Regs[slot];
  if (kind_ == TKind::VI && slot > VISlot(0) && slot <= VISlot(15)) {
    const auto n = static_cast<std::size_t>(slot - VISlot(1));
    base_.VI[n] = before_.VI[n] = reg.VI();
  } else if (kind_ == TKind::VF && slot > VFSlot(0) && slot <= VFSlot(31)) {
    const auto n = static_cast<std::size_t>(slot - VFSlot(1));
    base_.VF[n] = before_.VF[n] = {reg.X, reg.Y, reg.Z, reg.W};
  }
}

void TFastGridModel::Snapshot(const TMachine& machine, TRegisterFormat format) {
  format_ = format;
  Fill(now_, machine);
  pending_ = true;
}

void TFastGridModel::Publish() {
  if (!pending_) return;
  pending_ = false;
  if (stepped_) {
    before_ = base_;
    base_ = now_;
    marking_ = true;
    stepped_ = false;
  }
  if (!filled_) {
    filled_ = true;
    shownWhole_ = true;
    emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
  }
  TellChangedCells();
}

void TFastGridModel::TellChangedCells() {
  const bool whole = shownWhole_ || format_ != shownFormat_;
  int top = rowCount();
  int bottom = -1;
  int left = columnCount();
  int right = -1;
  for (int column = 0; column < columnCount(); ++column) {
    const auto c = static_cast<std::size_t>(column);
    for (int row = 0; row < rowCount(); ++row) {
      const auto lane = static_cast<std::size_t>(row);
      const bool mark = Changed(row, column);
      const bool sameValue =
          kind_ == TKind::VI ? now_.VI[c] == shown_.VI[c] : now_.VF[c][lane] == shown_.VF[c][lane];
      if (!whole && sameValue && mark == shownMarks_[c][lane]) continue;
      shownMarks_[c][lane] = mark;
      top = std::min(top, row);
      bottom = std::max(bottom, row);
      left = std::min(left, column);
      right = column;
    }
  }
  shown_ = now_;
  shownFormat_ = format_;
  shownWhole_ = false;
  if (right >= 0) emit dataChanged(index(top, left), index(bottom, right));
}

}  // namespace zarvik
