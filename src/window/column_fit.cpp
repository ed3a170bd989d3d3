/*
 * Fits a table's column widths to the texts in its rows, without measuring a long table whole.
 * Model changes, scrolling and resizing only note which rows need measuring; a zero timer then
 * runs FitNow once for all the requests gathered. A hidden table keeps its requests until it is
 * shown. One column may be set to fill the width that the others leave.
 */
#include "window/column_fit.h"

#include <QAbstractItemModel>
#include <QEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>
#include <algorithm>

namespace zarvik {

namespace {

// Room around a cell's text: the view's margins and the grid line.
int CellPadding(const QTableView& table) {
  return table.fontMetrics().horizontalAdvance(QLatin1Char('0')) + 8;
}

}  // namespace

// The table needs its model before this is built, as the connections are made to that model and do
// not follow a later one.
TColumnFit::TColumnFit(QTableView* table, std::vector<int> columns)
    : QObject(table), table_(table), viewport_(table->viewport()), columns_(std::move(columns)) {
  QAbstractItemModel* model = table_->model();
  connect(model, &QAbstractItemModel::dataChanged, this, &TColumnFit::ScheduleRows);
  connect(model, &QAbstractItemModel::modelReset, this, &TColumnFit::ScheduleAll);
  connect(model, &QAbstractItemModel::rowsInserted, this, &TColumnFit::ScheduleAll);
  connect(model, &QAbstractItemModel::layoutChanged, this, &TColumnFit::ScheduleAll);
  connect(model, &QAbstractItemModel::headerDataChanged, this, &TColumnFit::ScheduleAll);
  connect(table_->verticalScrollBar(), &QScrollBar::valueChanged, this, &TColumnFit::ScheduleVisible);
  table_->installEventFilter(this);
  viewport_->installEventFilter(this);
  ScheduleAll();
}

// A hidden table is fitted when it shows; a filling column follows the
// view's width.
bool TColumnFit::eventFilter(QObject* watched, QEvent* event) {
  // waiting_ is set only when a fit came due while the table was hidden, so showing it again
  // without new requests costs nothing.
  if (watched == table_ && event->type() == QEvent::Show && waiting_) {
    waiting_ = false;
    Schedule();
  }
  if (watched == viewport_ && event->type() == QEvent::Resize && filling_ >= 0) ScheduleVisible();
  return QObject::eventFilter(watched, event);
}

// Lets columns become narrower where an ordinary fit would only widen them, as in a table of more
// than kAllRowsLimit rows.
void TColumnFit::Reset() {
  shrink_ = true;
  ScheduleAll();
}

void TColumnFit::ScheduleAll() {
  all_ = true;
  Schedule();
}

void TColumnFit::ScheduleVisible() {
  const QAbstractItemModel* model = table_->model();
  const int rows = model->rowCount();
  if (rows == 0) {
    Schedule();
    return;
  }
  const int top = std::max(0, table_->rowAt(0));
  int bottom = table_->rowAt(table_->viewport()->height() - 1);
  // No row at the lower edge means the rows end above it, so the last row is the limit.
  if (bottom < 0) bottom = rows - 1;
  AddRows(top, std::min(rows - 1, bottom + 1));
}

void TColumnFit::ScheduleRows(const QModelIndex& first, const QModelIndex& last) {
  bool any = false;
  // A change that touches no fitted column asks for no fit.
  for (int column = first.column(); column <= last.column() && !any; ++column) any = Fits(column);
  if (any) AddRows(first.row(), last.row());
}

void TColumnFit::AddRows(int first, int last) {
  // A negative first_ means that no rows are pending. Requests merge into one span: rows 5 to 8
  // and 20 to 22 become 5 to 22.
  if (first_ < 0) {
    first_ = first;
    last_ = last;
  } else {
    first_ = std::min(first_, first);
    last_ = std::max(last_, last);
  }
  Schedule();
}

void TColumnFit::Schedule() {
  if (scheduled_) return;
  scheduled_ = true;
  QTimer::singleShot(0, this, [this] {
    // A direct FitNow in the meantime has already done the work and cleared the flag.
    if (!scheduled_) return;
    if (table_->isVisible()) {
      FitNow();
      return;
    }
    // The pending rows stay noted; the Show event in eventFilter schedules the fit again.
    scheduled_ = false;
    waiting_ = true;
  });
}

bool TColumnFit::Fits(int column) const {
  return columns_.empty() || std::find(columns_.begin(), columns_.end(), column) != columns_.end();
}

// With `last` below `first` no row is read, and the width comes from the header and the minimum
// text.
int TColumnFit::TextWidth(int column, int first, int last) const {
  const QAbstractItemModel* model = table_->model();
  const QFontMetrics plain(table_->font());
  const QHeaderView* headerView = table_->horizontalHeader();
  const QFontMetrics header(headerView->font());
  // The header's title whole, with the style's margins and, in a table that
  // sorts, room for the sort arrow beside it.
  int widest = std::max(header.horizontalAdvance(model->headerData(column, Qt::Horizontal).toString()) +
                            header.horizontalAdvance(QStringLiteral("MM")),
                        headerView->sectionSizeHint(column) + header.horizontalAdvance(QLatin1Char('M')) / 2);
  const int padding = CellPadding(*table_);
  if (!minimumText_.isEmpty()) widest = std::max(widest, plain.horizontalAdvance(minimumText_) + padding);
  for (int row = first; row <= last; ++row) {
    const QModelIndex index = model->index(row, column);
    const QString text = index.data(Qt::DisplayRole).toString();
    if (text.isEmpty()) continue;
    // A cell with a font of its own, such as a bold one, is measured in that font, since it may be
    // wider than the table's.
    const QVariant font = index.data(Qt::FontRole);
    const int width = font.isValid() ? QFontMetrics(font.value<QFont>()).horizontalAdvance(text)
                                     : plain.horizontalAdvance(text);
    widest = std::max(widest, width + padding);
  }
  return widest;
}

// A filling column takes at least what the other columns leave of the view.
int TColumnFit::FillWidth(int column, int width) const {
  if (column != filling_) return width;
  int others = 0;
  for (int c = 0; c < table_->model()->columnCount(); ++c) {
    if (c != column && !table_->isColumnHidden(c)) others += table_->columnWidth(c);
  }
  // In a view of 600 with 400 taken by the others, a text width of 150 becomes 200; with 500 taken
  // it stays 150 and the table scrolls.
  return std::max(width, table_->viewport()->width() - others);
}

void TColumnFit::FitNow() {
  scheduled_ = false;
  const QAbstractItemModel* model = table_->model();
  if (model == nullptr) return;
  const int rows = model->rowCount();
  int first = first_;
  int last = last_;
  if (all_) {
    first = 0;
    last = rows - 1;
    if (rows > kAllRowsLimit) {
      // Only the rows on screen: the others are measured when scrolled to.
      first = std::max(0, table_->rowAt(0));
      const int bottom = table_->rowAt(table_->viewport()->height() - 1);
      last = std::min(rows - 1, (bottom < 0 ? first + 100 : bottom) + 1);
    }
  }
  first = std::max(0, first);
  last = std::min(rows - 1, last);
  // Columns may narrow only after Reset or when all rows are measured. A partial measure would cut
  // off wider texts in rows it did not read.
  const bool shrink = shrink_ || (all_ && rows <= kAllRowsLimit);
  // Cleared before any width is set, because setColumnWidth can resize the viewport and raise a
  // new request, which must not be lost.
  all_ = false;
  first_ = last_ = -1;
  shrink_ = false;
  for (int column = 0; column < model->columnCount(); ++column) {
    if (!Fits(column)) continue;
    const int measured = first <= last ? TextWidth(column, first, last) : TextWidth(column, 0, -1);
    const int now = table_->columnWidth(column);
    int width = shrink ? measured : std::max(measured, now);
    if (column == filling_) {
      // Its own text width is kept apart from the room it fills.
      fillingText_ = shrink ? measured : std::max(measured, fillingText_);
      width = FillWidth(column, fillingText_);
    }
    if (width != now) table_->setColumnWidth(column, width);
  }
}

}  // namespace zarvik
