// The memory view: a table over a copy of the data memory taken at each
// refresh, formatted only for the cells on screen. Typing into a word cell
// hands every partial text to the window, which writes the word at once.
#pragma once

#include <QAbstractTableModel>
#include <QStyledItemDelegate>
#include <array>
#include <functional>
#include <unordered_map>

#include "core/machine.h"
#include "ui/value_formats.h"

namespace zarvik {

class TMemoryModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  static constexpr int kColumns = 5;

  explicit TMemoryModel(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;

  // The refresh: copies the memory and the format, forgets typed texts.
  void Snapshot(const TQuadword (&memory)[kMemoryQuadwords], TMemoryFormat format);
  // Tells the view after one or more snapshots.
  void Publish();
  // A cell's text as typed (it stays until the next refresh). While its
  // editor is open the view is not told, so the editor keeps its cursor.
  void SetTyped(const QModelIndex& index, const QString& text, bool notify);

  // Word of the machine behind a column (1 "W" .. 4 "X").
  static int WordOfColumn(int column) { return 4 - column; }

 private:
  std::array<TQuadword, kMemoryQuadwords> words_{};
  TMemoryFormat format_ = TMemoryFormat::Integer;
  std::unordered_map<int, QString> typed_;
  bool pending_ = false;
};

// Edits a word cell with a line editor whose every change is reported.
class TMemoryDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  // `edited`(column, body row, text) runs at every key.
  TMemoryDelegate(TMemoryModel& model, std::function<void(int, int, const QString&)> edited,
                  QObject* parent = nullptr);
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

 private:
  TMemoryModel& model_;
  std::function<void(int, int, const QString&)> edited_;
};

}  // namespace zarvik
