// The two fast register grids: copies of the VI and VF registers taken at
// each refresh, formatted only for the cells on screen. Values that the last
// step changed are marked.
#pragma once

#include <QAbstractTableModel>
#include <array>

#include "core/machine.h"
#include "ui/value_formats.h"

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
  // A step begins: the values it finds are what its refreshes compare with.
  void NewBaseline(const TMachine& machine);
  // Nothing is marked until the next step.
  void ClearMarks();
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
  TCopy now_;
  TCopy before_;
  bool marking_ = false;
};

}  // namespace zarvik
