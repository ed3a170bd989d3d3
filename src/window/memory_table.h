// The memory view: a table over a copy of the data memory taken at each
// refresh, formatted only for the cells on screen. Typing into a word cell
// hands every partial text to the window, which writes the word at once.
// Words that the last step changed are marked: each view update that follows
// a step compares with the memory the step began from.
#pragma once

#include <QAbstractTableModel>
#include <QStyledItemDelegate>
#include <array>
#include <functional>
#include <unordered_map>

#include "core/machine.h"
#include "present/value_formats.h"
#include "window/refreshed_view.h"

namespace zarvik {

class TMemoryModel : public QAbstractTableModel, public TRefreshedView {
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

  // The format of the words; shown at the next Publish.
  void SetFormat(TMemoryFormat format);
  TMemoryFormat Format() const { return format_; }

  // TRefreshedView. A refresh copies all of memory (16 KB) and forgets typed
  // texts; Publish finds the rows that changed by comparing with what it
  // showed. After a step, the marks are what changed since the state the
  // last step left; after a load, reset or restart nothing is marked.
  void Snapshot(const TMachine& machine) override;
  void Publish() override;
  void StepBegun() override { stepped_ = true; }
  void ClearMarks(const TMachine& machine) override;
  // The user wrote a word: it is no change of a step.
  void NoteWritten(int row, int word, uint32_t value);
  bool Changed(int row, int column) const;
  // A cell's text as typed (it stays until the next refresh). While its
  // editor is open the view is not told, so the editor keeps its cursor.
  void SetTyped(const QModelIndex& index, const QString& text, bool notify);

  // Word of the machine behind a column (1 "W" .. 4 "X").
  static int WordOfColumn(int column) { return 4 - column; }

 private:
  using TWords = std::array<TQuadword, kMemoryQuadwords>;
  const TWords& Words() const { return words_; }

  TWords words_{};   // the last refresh
  TWords base_{};    // what the last step left: the next step's changes are from here
  TWords before_{};  // what the marked step(s) began from
  bool stepped_ = false;
  bool marking_ = false;
  TMemoryFormat format_ = TMemoryFormat::Integer;
  std::unordered_map<int, QString> typed_;
  bool pending_ = false;
  // What the view was last told, so that a refresh repaints only the rows
  // whose words or marks changed.
  void TellChangedRows();
  TWords shownWords_{};
  std::array<uint8_t, kMemoryQuadwords> shownMarks_{};  // a bit a word
  TMemoryFormat shownFormat_ = TMemoryFormat::Integer;
  bool shownWhole_ = true;  // the next Publish tells every row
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
