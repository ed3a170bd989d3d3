// The code view: a table over the session's code-view cells. The cells are
// the session's; the model only reads them, and the table forwards the
// user's selections, edits and right-button presses.
#pragma once

#include <QAbstractTableModel>
#include <QStyledItemDelegate>
#include <QTableView>
#include <cstdint>
#include <functional>
#include <vector>

#include "debugger/execution_history.h"
#include "debugger/session.h"

namespace zarvik {

class TCodeModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  // On the PC cell of one of the hottest lines: its heat, 0..1 of the
  // hottest line's cycles. The cell is tinted; its text stays.
  static constexpr int kHeatRole = Qt::UserRole + 41;
  // The kind of a row's breakpoint (TBreakpointKind), on the "B" column.
  static constexpr int kBreakpointKindRole = Qt::UserRole + 42;
  enum class TBreakpointKind { None, Plain, Conditional, Logpoint };
  static constexpr int kHotLines = 5;

  explicit TCodeModel(TSession& session, QObject* parent = nullptr);
  // The profile whose hottest lines are marked; none by default.
  void SetProfile(const TProfile* profile) { profile_ = profile; }
  // The size of the bold label-row font, to match the view's font.
  void SetFontSize(int points) { labelFontSize_ = points; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;

  // Tells the view about changed cells, a moved current line and changed
  // hot lines; does nothing when none changed, so it may run after every step.
  void Sync();
  // Body row of the machine's current line while a program is loaded, else 0.
  int CurrentRow() const { return currentRow_; }

 private:
  struct THotLine {
    int Row = 0;
    int Line = 0;
    double Heat = 0;
    bool operator==(const THotLine&) const = default;
  };
  int ComputeCurrentRow() const;
  bool UpdateHotLines();
  void TellChangedRows();
  void TellRow(int row, int firstColumn, int lastColumn);
  const THotLine* HotLineAt(int row) const;

  TBreakpointKind BreakpointKind(int row) const;
  QString BreakpointTip(int row) const;

  TSession& session_;
  uint64_t revision_ = ~uint64_t{0};
  // The cell texts as last told, row by row, to find the rows that changed.
  std::vector<uint32_t> shownCells_ = std::vector<uint32_t>(
      static_cast<std::size_t>(TCodeView::kMaxBodyRows * TCodeView::kColumns), UINT32_MAX);
  int rows_ = TCodeView::kBodyRows;  // as the view was last told
  void TellRowCount();
  std::vector<int> changedRows_;
  int currentRow_ = 0;
  const TProfile* profile_ = nullptr;
  int labelFontSize_ = 0;  // 0: the monospace font's own size
  uint64_t profileRevision_ = ~uint64_t{0};
  std::vector<THotLine> hot_;  // hottest first
};

// Paints the marker, breakpoint and grid columns of the code view.
class TCodeDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  // Marks every occurrence of `text` in the instructions (Find); empty: none.
  void SetFindText(const QString& text) { findText_ = text; }

 private:
  void PaintMatches(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;

  QString findText_;
};

class TCodeTable : public QTableView {
  Q_OBJECT

 public:
  // `selectCell`(column, body row) asks the code view whether a cell may be
  // selected (it moves the ">" mark either way).
  TCodeTable(std::function<bool(int, int)> selectCell, QWidget* parent = nullptr);

  // Makes the table's current cell the code view's selected cell.
  void ShowSelection(int column, int bodyRow, bool scroll);
  // Scrolls so that `bodyRow` shows with `context` rows above it, unless it
  // already shows away from the edges.
  void ShowRowWithContext(int bodyRow, int context);

 signals:
  // The right button on body row `bodyRow`.
  void BreakpointToggleRequested(int bodyRow);
  void SelectionAsked();
  // The context menu of the selected cell, to be shown at `globalPosition`.
  void ContextMenuAsked(const QPoint& globalPosition);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

 private:
  std::function<bool(int, int)> selectCell_;
  bool showing_ = false;
};

}  // namespace zarvik
