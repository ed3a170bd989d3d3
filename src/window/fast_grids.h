// The fast register grids: copies of the VI registers, the VF registers, or
// ACC, I, Q, P and R, taken at each refresh and formatted only for the cells
// on screen. Values that the last step changed are marked.
#pragma once

#include <QAbstractTableModel>
#include <array>
#include <cstdint>
#include <vector>

#include "core/machine.h"
#include "present/value_formats.h"
#include "window/refreshed_view.h"

namespace zarvik {

class TFastGridModel : public QAbstractTableModel, public TRefreshedView {
  Q_OBJECT

 public:
  // VI01..VI15 in one row; VF01..VF31 and ACC, I, Q, P, R with a row a lane.
  enum class TKind { VI, VF, Special };

  explicit TFastGridModel(TKind kind, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // The format of the values; shown at the next Publish.
  void SetFormat(TRegisterFormat format);
  TRegisterFormat Format() const { return format_; }
  // The grids' font size, for the bold font of marked values.
  void SetFontSize(double points) { fontPoints_ = points; }

  // TRefreshedView.
  void Snapshot(const TMachine& machine) override;
  void Publish() override;
  void StepBegun() override { stepped_ = true; }
  void ClearMarks(const TMachine& machine) override;

  // The user wrote register `slot`: it is no change of a step.
  void NoteWritten(const TMachine& machine, int slot);
  bool Changed(int row, int column) const;
  // The register slot behind a column.
  int SlotOfColumn(int column) const { return slots_[static_cast<std::size_t>(column)]; }

 private:
  using TLanes = std::array<uint32_t, 4>;
  using TCopy = std::vector<TLanes>;  // a column's lanes (VI: the 16 bits in lane 0)
  bool IsVI() const { return kind_ == TKind::VI; }
  uint32_t Value(const TCopy& copy, int row, int column) const {
    return copy[static_cast<std::size_t>(column)][static_cast<std::size_t>(row)];
  }
  TLanes LanesOf(const TRegister& reg) const;
  void Fill(TCopy& copy, const TMachine& machine) const;
  void TellChangedCells();

  TKind kind_;
  std::vector<int> slots_;
  bool filled_ = false;  // the header row stays empty until the first refresh
  bool pending_ = false;
  TRegisterFormat format_ = TRegisterFormat::FloatingPoint;
  double fontPoints_ = 8.0;
  TCopy now_;     // the last refresh
  TCopy base_;    // what the last step left
  TCopy before_;  // what the marked step(s) began from
  bool stepped_ = false;
  bool marking_ = false;
  // What the view was last told, so that a refresh repaints only the cells
  // whose values or marks changed.
  TCopy shown_;
  std::vector<std::array<bool, 4>> shownMarks_;
  TRegisterFormat shownFormat_ = TRegisterFormat::FloatingPoint;
  bool shownWhole_ = true;
};

}  // namespace zarvik
