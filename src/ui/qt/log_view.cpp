/*
 * Shows a growing log store as a list, fetching each line's text from the store when the view asks
 * for it. TLogView::Sync hands over to TLogModel::Sync, which compares the store's count with
 * shown_, the number of rows already announced, and inserts the difference. The scroll bar's range
 * then grows, and the view moves to the new end if followEnd_ is set. The model keeps only a
 * reference, so the store must outlive it.
 */
#include "ui/qt/log_view.h"

#include <QClipboard>
#include <QColor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScrollBar>
#include <algorithm>
#include <climits>

namespace zarvik {

TLogModel::TLogModel(const TLogStore& store, QObject* parent) : QAbstractListModel(parent), store_(store) {}

int TLogModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : shown_; }

QString TLogModel::LineText(int row) const {
  return QString::fromStdString(store_.Line(static_cast<std::size_t>(row)));
}

QVariant TLogModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= shown_) return {};
  if (role == Qt::DisplayRole) return LineText(index.row());
  if (role == Qt::ForegroundRole) {
    // Colours by kind of line make stalls and completions easy to find.
    const std::string line = store_.Line(static_cast<std::size_t>(index.row()));
    // The first match wins, so the STALL and WARNING prefixes must come before the plain "Result:
    // " they also begin with. rfind at position 0 tests only the start of the line, while
    // "breakpoint" is looked for anywhere, and last.
    if (line.rfind("Result: STALL", 0) == 0) return QColor(0xC0, 0x5A, 0x00);
    if (line.rfind("Result: WARNING", 0) == 0) return QColor(0xB0, 0x2A, 0x2A);
    if (line.rfind("Result: ", 0) == 0) return QColor(0x6A, 0x73, 0x7D);
    if (line.rfind("Instruction line ", 0) == 0) return QColor(0x1E, 0x7B, 0x3E);
    if (line.rfind("Status=", 0) == 0 || line.rfind("Program ", 0) == 0) return QColor(0x2F, 0x5F, 0xB8);
    if (line.find("breakpoint") != std::string::npos) return QColor(0xB0, 0x2A, 0x2A);
  }
  return {};
}

bool TLogModel::Sync() {
  // Qt numbers rows with int, so a larger count is capped rather than wrapped to a negative one.
  const int count = static_cast<int>(std::min<std::size_t>(store_.Count(), INT_MAX));
  if (count <= shown_) return false;
  // The range is inclusive: with 10 rows shown and 13 in the store, rows 10 to 12 are announced.
  // shown_ changes only between the two calls, as Qt requires of rowCount.
  beginInsertRows(QModelIndex(), shown_, count - 1);
  shown_ = count;
  endInsertRows();
  return true;
}

TLogView::TLogView(QWidget* parent) : QListView(parent) {
  setUniformItemSizes(true);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  // Per item: a pixel range would overflow with a hundred million lines.
  setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  setWordWrap(false);
  setTextElideMode(Qt::ElideNone);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  QScrollBar* bar = verticalScrollBar();
  // The range grows when the delayed layout has run, after the rows were
  // announced: following the end is done there.
  connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
    if (followEnd_) bar->setValue(maximum);
  });
  // One row of slack counts as the end: with a maximum of 500, values 499 and 500 keep following
  // and 498 stops it.
  connect(bar, &QScrollBar::valueChanged, this,
          [this, bar](int value) { followEnd_ = value >= bar->maximum() - 1; });
}

void TLogView::SetLogModel(TLogModel* model) {
  model_ = model;
  setModel(model);
}

void TLogView::Sync() {
  if (model_ == nullptr) return;
  model_->Sync();
}

void TLogView::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Copy)) {
    CopySelection();
    event->accept();
    return;
  }
  QListView::keyPressEvent(event);
}

void TLogView::CopySelection() {
  if (model_ == nullptr) return;
  QModelIndexList rows = selectionModel()->selectedRows();
  // The selection model promises no row order, so the rows are sorted to paste in log order.
  std::sort(rows.begin(), rows.end(),
            [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
  QStringList lines;
  lines.reserve(rows.size());
  for (const QModelIndex& row : rows) lines << model_->LineText(row.row());
  // With nothing selected the clipboard keeps what it held.
  if (!lines.isEmpty())
    QGuiApplication::clipboard()->setText(lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
}

}  // namespace zarvik
