// The two fast register grids: copies of the VI and VF registers taken at
// each refresh, formatted only for the cells on screen. Values that the last
// step changed are marked, as in the memory view.
#pragma once

#include <QAbstractTableModel>
#include <array>
#include <cstdint>

#include "core/machine.h"
#include "session/value_formats.h"

namespace zarvik {

class TFastGridModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum class TKind { VI, VF };

  explicit TFastGridModel(TKind kind, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // The refresh: copies the registers (VI01..VI15 or VF01..VF31) and the format.
  void Snapshot(const TMachine& machine, TRegisterFormat format);
  void Publish();
  // As the memory view's: a step begins (a flag only); after a load, reset or
  // restart steps start from `machine` and nothing is marked.
  void StepBegun() { stepped_ = true; }
  void ClearMarks(const TMachine& machine);
  // The user wrote register `slot`: it is no change of a step.
  void NoteWritten(const TMachine& machine, int slot);
  bool Changed(int row, int column) const;

 private:
  TKind kind_;
  bool filled_ = false;  // the header row stays empty until the first refresh
  bool pending_ = false;
  TRegisterFormat format_ = TRegisterFormat::FloatingPoint;
  struct TCopy {
    std::array<uint16_t, 15> VI{};
    std::array<std::array<uint32_t, 4>, 31> VF{};
  };
  void Fill(TCopy& copy, const TMachine& machine) const;
  const TCopy& Now() const { return now_; }
  TCopy now_;     // the last refresh
  TCopy base_;    // what the last step left
  TCopy before_;  // what the marked step(s) began from
  bool stepped_ = false;
  bool marking_ = false;
  // What the view was last told, so that a refresh repaints only the cells
  // whose values or marks changed.
  void TellChangedCells();
  TCopy shown_;
  std::array<std::array<bool, 4>, 31> shownMarks_{};
  TRegisterFormat shownFormat_ = TRegisterFormat::FloatingPoint;
  bool shownWhole_ = true;
};

}  // namespace zarvik
