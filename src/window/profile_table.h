// The "Profile" tab: for every program line that ran, how often it ran, its
// cycles, its stall cycles by cause, read from the recorder's profile, and
// the lines those stalls waited for.
// The model takes a changed profile in only when asked (at a present while
// the tab shows), so a run pays nothing for it per step.
#pragma once

#include <QAbstractTableModel>
#include <QStyledItemDelegate>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <vector>

#include "debugger/execution_history.h"
#include "debugger/session.h"
#include "window/waits_on.h"

class QLabel;
class QPushButton;
class QSortFilterProxyModel;
class QTableView;

namespace zarvik {

class TProfileModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum TColumn {
    kLine,
    kUpper,
    kLower,
    kRuns,
    kCycles,
    kShare,
    kStalls,
    kWaitsOn,
    kOperand,
    kIssue,
    kWaitP,
    kWaitQ,
    kWaited,
    kColumns
  };
  // The value a column sorts by (numbers as numbers).
  static constexpr int kSortRole = Qt::UserRole + 1;
  // 0..1: the share of the cell's bar (cycles of the hottest line, or the
  // line's own cycles for its stalls).
  static constexpr int kBarRole = Qt::UserRole + 2;

  TProfileModel(const TProfile& profile, TSession& session, TWaitsOn& waitsOn, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // Takes in a changed profile; does nothing (and answers false) when it
  // did not change.
  bool Publish();
  int LineOfRow(int row) const { return lines_[static_cast<std::size_t>(row)]; }

 private:
  uint64_t Value(const TLineProfile& line, int column) const;

  const TProfile& profile_;
  TSession& session_;
  TWaitsOn& waitsOn_;
  uint64_t revision_ = ~uint64_t{0};
  std::vector<int> lines_;  // the lines that ran, in program order
  uint64_t hottest_ = 0;
};

// Cells with a bar behind their number.
class TProfileDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// The whole tab: a summary and the export button above the sortable table.
class TProfilePage : public QWidget {
  Q_OBJECT

 public:
  TProfilePage(const TProfile& profile, TSession& session, const TLogStore& log, QWidget* parent = nullptr);
  TProfileModel* Model() const { return model_; }
  QTableView* Table() const { return table_; }
  // Brings the table up to date (call while the tab shows).
  void Publish();

 signals:
  void ExportRequested();

 private:
  const TProfile& profile_;
  // Goes with the page, which goes before the session.
  std::unique_ptr<TWaitsOn> waitsOn_;
  TProfileModel* model_ = nullptr;
  QSortFilterProxyModel* sorted_ = nullptr;
  QTableView* table_ = nullptr;
  QLabel* summary_ = nullptr;
};

}  // namespace zarvik
