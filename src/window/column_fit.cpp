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

TColumnFit::TColumnFit(QTableView* table, std::vector<int> columns)
    : QObject(table), table_(table), columns_(std::move(columns)) {
  QAbstractItemModel* model = table_->model();
  connect(model, &QAbstractItemModel::dataChanged, this, &TColumnFit::Schedule);
  connect(model, &QAbstractItemModel::modelReset, this, &TColumnFit::Schedule);
  connect(model, &QAbstractItemModel::rowsInserted, this, &TColumnFit::Schedule);
  connect(model, &QAbstractItemModel::layoutChanged, this, &TColumnFit::Schedule);
  connect(model, &QAbstractItemModel::headerDataChanged, this, &TColumnFit::Schedule);
  connect(table_->verticalScrollBar(), &QScrollBar::valueChanged, this, &TColumnFit::Schedule);
  table_->installEventFilter(this);
  Schedule();
}

// A hidden table is fitted when it shows.
bool TColumnFit::eventFilter(QObject* watched, QEvent* event) {
  if (watched == table_ && event->type() == QEvent::Show && waiting_) {
    waiting_ = false;
    Schedule();
  }
  return QObject::eventFilter(watched, event);
}

void TColumnFit::Reset() {
  shrink_ = true;
  Schedule();
}

void TColumnFit::Schedule() {
  if (scheduled_) return;
  scheduled_ = true;
  QTimer::singleShot(0, this, [this] {
    if (!scheduled_) return;
    if (table_->isVisible()) {
      FitNow();
      return;
    }
    scheduled_ = false;
    waiting_ = true;
  });
}

bool TColumnFit::Fits(int column) const {
  return columns_.empty() || std::find(columns_.begin(), columns_.end(), column) != columns_.end();
}

int TColumnFit::TextWidth(int column) const {
  const QAbstractItemModel* model = table_->model();
  const QFontMetrics plain(table_->font());
  const QFontMetrics header(table_->horizontalHeader()->font());
  int widest = header.horizontalAdvance(model->headerData(column, Qt::Horizontal).toString()) +
               header.horizontalAdvance(QStringLiteral("MM"));
  const int padding = CellPadding(*table_);
  if (!minimumText_.isEmpty()) widest = std::max(widest, plain.horizontalAdvance(minimumText_) + padding);
  const int rows = model->rowCount();
  if (rows == 0) return widest;
  // The rows on screen (all of them in a table that shows every row).
  const int top = std::max(0, table_->rowAt(0));
  int bottom = table_->rowAt(table_->viewport()->height() - 1);
  if (bottom < 0) bottom = rows - 1;
  // At most a screenful: the rows past it are measured when scrolled to.
  constexpr int kMostRows = 200;
  bottom = std::min({rows - 1, bottom + 1, top + kMostRows});
  for (int row = top; row <= bottom; ++row) {
    const QModelIndex index = model->index(row, column);
    const QString text = index.data(Qt::DisplayRole).toString();
    if (text.isEmpty()) continue;
    const QVariant font = index.data(Qt::FontRole);
    const int width = font.isValid() ? QFontMetrics(font.value<QFont>()).horizontalAdvance(text)
                                     : plain.horizontalAdvance(text);
    widest = std::max(widest, width + padding);
  }
  return widest;
}

void TColumnFit::FitNow() {
  scheduled_ = false;
  const QAbstractItemModel* model = table_->model();
  if (model == nullptr) return;
  const bool shrink = shrink_;
  shrink_ = false;
  for (int column = 0; column < model->columnCount(); ++column) {
    if (!Fits(column)) continue;
    const int width = TextWidth(column);
    const int now = table_->columnWidth(column);
    if (width > now || (shrink && width != now)) table_->setColumnWidth(column, width);
  }
}

}  // namespace zarvik
