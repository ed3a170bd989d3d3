/*
 * Shows the session's code-view cells as a Qt table: a model that reads them, a delegate that
 * paints the marks, and a view that turns mouse and keyboard input into callbacks and signals.
 * Sync compares the session with what the view was last told and emits signals for the rows that
 * differ, so it has to run after the session changes. A model row is one less than the session's
 * body row, because the session's row 0 holds the header titles. Columns before kColumnUpper never
 * become the current cell through input here: a press or cursor move there only goes to
 * selectCell_.
 */
#include "window/code_table.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <algorithm>
#include <cmath>

#include "window/application.h"
#include "window/find_bar.h"
#include "window/theme.h"

namespace zarvik {

namespace {

// Mixes channel by channel, with t = 0 giving `from` and t = 1 giving `to`: a channel that goes
// from 100 to 200 is 180 at t = 0.8. Alpha is not carried over, so the result is opaque.
QColor Blend(const QColor& from, const QColor& to, double t) {
  auto mix = [t](int a, int b) { return static_cast<int>(std::lround(a + (b - a) * t)); };
  return {mix(from.red(), to.red()), mix(from.green(), to.green()), mix(from.blue(), to.blue())};
}

// A label is told by its cells alone: the upper text ends in a colon while the PC and lower cells
// are empty. The empty test has to come first, since back() on an empty string is undefined.
bool IsLabelRow(const TCodeView& code, int row) {
  const std::string& upper = code.Cell(TCodeView::kColumnUpper, row);
  return !upper.empty() && upper.back() == ':' && code.Cell(TCodeView::kColumnPC, row).empty() &&
         code.Cell(TCodeView::kColumnLower, row).empty();
}

}  // namespace

// Only a reference is kept, so the session must outlive the model.
TCodeModel::TCodeModel(TSession& session, QObject* parent) : QAbstractTableModel(parent), session_(session) {}

// Gives the count the view was last told, not the session's present one: Qt expects the count to
// change only between the begin and end calls in TellRowCount.
int TCodeModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

// A program with more lines and labels than the start-up rows adds rows; the
// next smaller one takes them away again.
void TCodeModel::TellRowCount() {
  const int rows = session_.Code().BodyRows();
  if (rows == rows_) return;
  if (rows > rows_) {
    // Qt's range includes its last row: growing from 10 to 13 rows announces rows 10 to 12. rows_
    // has to change between the begin and end calls.
    beginInsertRows({}, rows_, rows - 1);
    rows_ = rows;
    endInsertRows();
  } else {
    beginRemoveRows({}, rows, rows_ - 1);
    rows_ = rows;
    endRemoveRows();
  }
}

// The "O" cell decides whether there is a breakpoint; the line's rule only refines the kind. A log
// message is tested first, so a rule with both a message and a condition counts as a logpoint.
TCodeModel::TBreakpointKind TCodeModel::BreakpointKind(int row) const {
  const TCodeView& code = session_.Code();
  if (code.Cell(TCodeView::kColumnBreakpoint, row) != "O") return TBreakpointKind::None;
  const TLineRuleSpec spec = session_.StopRules().LineRuleSpec(code.LineOfRow(session_.Machine(), row));
  if (!spec.LogMessage.empty()) return TBreakpointKind::Logpoint;
  if (!spec.Condition.empty() || !spec.HitCondition.empty()) return TBreakpointKind::Conditional;
  return TBreakpointKind::Plain;
}

// What a breakpoint does, for its tool tip.
QString TCodeModel::BreakpointTip(int row) const {
  const TBreakpointKind kind = BreakpointKind(row);
  if (kind == TBreakpointKind::None) return {};
  const int line = session_.Code().LineOfRow(session_.Machine(), row);
  const TLineRuleSpec spec = session_.StopRules().LineRuleSpec(line);
  QStringList parts;
  parts << (kind == TBreakpointKind::Logpoint      ? QStringLiteral("Logpoint")
            : kind == TBreakpointKind::Conditional ? QStringLiteral("Conditional breakpoint")
                                                   : QStringLiteral("Breakpoint"));
  // Each part of the rule is listed whatever the kind, so a logpoint that also has a condition
  // shows both here, though its mark shows only the diamond.
  if (!spec.LogMessage.empty()) parts << QStringLiteral("Log: ") + QString::fromStdString(spec.LogMessage);
  if (!spec.Condition.empty())
    parts << QStringLiteral("Condition: ") + QString::fromStdString(spec.Condition);
  if (!spec.HitCondition.empty())
    parts << QStringLiteral("Hit count: ") + QString::fromStdString(spec.HitCondition);
  parts << QStringLiteral("Arrivals in this run: %1").arg(session_.StopRules().Hits(line));
  return parts.join(QLatin1Char('\n'));
}

int TCodeModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : TCodeView::kColumns;
}

// Answers from the session at the moment of asking and keeps no texts of its own. Sync only tells
// the view which cells to ask for again.
QVariant TCodeModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const TCodeView& code = session_.Code();
  const int column = index.column();
  const int row = index.row() + 1;
  switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole: return QString::fromStdString(code.Cell(column, row));
    case Qt::BackgroundRole: {
      // Base serves only as the ground for the heat tint. `set` records whether the row has a
      // colour of its own; without one, a cell that is not hot returns nothing and keeps the
      // view's background.
      QColor background = ThemeColor(TThemeColor::Base);
      bool set = false;
      // Tested before the breakpoint, so the current line keeps its colour when it also holds one.
      if (row == currentRow_) {
        background = ThemeColor(TThemeColor::CurrentLine);
        set = true;
      } else if (code.Cell(TCodeView::kColumnBreakpoint, row) == "O") {
        background = ThemeColor(TThemeColor::BreakpointLine);
        set = true;
      }
      if (column == TCodeView::kColumnPC) {
        // The tint lies over the row's colour and runs from just above 0.2 to 0.8 of the hot
        // colour: a line with half the hottest line's cycles has heat 0.5 and is mixed at 0.5.
        if (const THotLine* hot = HotLineAt(row))
          return Blend(background, ThemeColor(TThemeColor::Hot), 0.2 + 0.6 * hot->Heat);
      }
      if (set) return background;
      return {};
    }
    case Qt::ToolTipRole:
      if (column == TCodeView::kColumnBreakpoint) return BreakpointTip(row);
      if (column == TCodeView::kColumnPC && profile_ != nullptr) {
        if (const THotLine* hot = HotLineAt(row)) {
          const TLineProfile& line = profile_->Line(hot->Line);
          // This is the share of all cycles, unlike the heat, which is relative to the hottest
          // line: 250 of 1000 cycles give 25.0%. A total of zero would divide by zero.
          const double share =
              profile_->TotalCycles() == 0
                  ? 0.0
                  : 100.0 * static_cast<double>(line.Cycles) / static_cast<double>(profile_->TotalCycles());
          // `hot` points into hot_, which is sorted hottest first, so its distance from the start
          // plus one is the line's rank.
          return QStringLiteral("Hot line #%1: %2 of %3 cycles (%4%), %5 runs, %6 stall cycles")
              .arg(hot - hot_.data() + 1)
              .arg(line.Cycles)
              .arg(profile_->TotalCycles())
              .arg(share, 0, 'f', 1)
              .arg(line.Runs)
              .arg(line.StallCycles());
        }
      }
      return {};
    case Qt::ForegroundRole:
      if (column == TCodeView::kColumnPC || column == TCodeView::kColumnCycles)
        return ThemeColor(TThemeColor::DimText);
      if (column == TCodeView::kColumnUpper && IsLabelRow(code, row)) return ThemeColor(TThemeColor::Label);
      return {};
    case Qt::FontRole:
      if (column == TCodeView::kColumnUpper && IsLabelRow(code, row)) {
        QFont font = MonospaceFont();
        if (labelFontSize_ > 0) font.setPointSize(labelFontSize_);
        font.setBold(true);
        return font;
      }
      return {};
    case Qt::TextAlignmentRole:
      if (column == TCodeView::kColumnPC || column == TCodeView::kColumnCycles) {
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
      }
      if (column < TCodeView::kColumnPC) return QVariant::fromValue(Qt::AlignCenter);
      return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    default:
      if (role == kBreakpointKindRole && column == TCodeView::kColumnBreakpoint)
        return static_cast<int>(BreakpointKind(row));
      // A PC cell that is not hot ends in an invalid value, which the delegate takes to mean that
      // no heat bar is drawn.
      if (role == kHeatRole && column == TCodeView::kColumnPC) {
        if (const THotLine* hot = HotLineAt(row)) return hot->Heat;
      }
      return {};
  }
}

// The list holds at most kHotLines entries, so a plain search will do. The pointer leads into hot_
// and must not be kept past the next UpdateHotLines, which may replace the list.
const TCodeModel::THotLine* TCodeModel::HotLineAt(int row) const {
  for (const THotLine& hot : hot_) {
    if (hot.Row == row) return &hot;
  }
  return nullptr;
}

// The lines with the most cycles, hottest first; a line that took no cycle
// is never hot.
bool TCodeModel::UpdateHotLines() {
  // False means there is nothing to repaint: no profile, a profile revision already seen, or,
  // further down, a new revision that gives the same list.
  if (profile_ == nullptr || profile_->Revision() == profileRevision_) return false;
  profileRevision_ = profile_->Revision();
  std::vector<THotLine> hot;
  TMachine& machine = session_.Machine();
  // Keeps the line numbers below within 0 to kMaxLines - 1, whatever LineCount holds.
  const int count = std::clamp(machine.LineCount, 0, kMaxLines);
  std::vector<std::pair<uint64_t, int>> lines;
  for (int line = 0; line < count; ++line) {
    const uint64_t cycles = profile_->Line(line).Cycles;
    if (cycles > 0) lines.emplace_back(cycles, line);
  }
  const auto top = std::min<std::size_t>(lines.size(), kHotLines);
  std::partial_sort(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(top), lines.end(),
                    [](const auto& a, const auto& b) {
                      return a.first > b.first || (a.first == b.first && a.second < b.second);
                    });
  for (std::size_t i = 0; i < top; ++i) {
    THotLine line;
    line.Line = lines[i].second;
    line.Row = session_.Code().RowOfLine(machine, line.Line);
    // lines[0] has the most cycles and lines without cycles were left out, so the heat is above 0
    // and at most 1: 90 and 45 cycles give 1 and 0.5.
    line.Heat = static_cast<double>(lines[i].first) / static_cast<double>(lines[0].first);
    hot.push_back(line);
  }
  // The comparison includes the heat, so the marks are repainted when the same lines stay hot but
  // their proportions change.
  if (hot == hot_) return false;
  hot_ = std::move(hot);
  return true;
}

// The titles are the session's cells in row 0, the row that the model's own rows leave out.
QVariant TCodeModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= TCodeView::kColumns) return {};
  if (role == Qt::DisplayRole) return QString::fromStdString(session_.Code().Cell(section, 0));
  if (role == Qt::TextAlignmentRole) {
    return QVariant::fromValue((section >= TCodeView::kColumnUpper ? Qt::AlignLeft : Qt::AlignHCenter) |
                               Qt::AlignVCenter);
  }
  return {};
}

// The columns before the instructions are enabled but not selectable. The cursor keys can
// therefore still lead to them, which is why moveCursor has to catch that case.
Qt::ItemFlags TCodeModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  if (index.column() >= TCodeView::kColumnUpper) {
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
  }
  return Qt::ItemIsEnabled;
}

// Accepts the same columns that flags marks as editable.
bool TCodeModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || role != Qt::EditRole || index.column() < TCodeView::kColumnUpper) return false;
  // The edited text is what the log quotes from now on; the program store
  // keeps what was assembled.
  session_.Code().SetCell(index.column(), index.row() + 1, value.toString().toStdString());
  // Emits the change signals through the usual comparison, so none is emitted here directly.
  Sync();
  return true;
}

// Returns 0 for no current line, when no program is loaded or the machine stands past the last
// line. Body rows start at 1, so 0 matches no row in data and TellRow drops it.
int TCodeModel::ComputeCurrentRow() const {
  if (!session_.ProgramLoaded()) return 0;
  TMachine& machine = session_.Machine();
  if (machine.CurrentLine >= machine.LineCount) return 0;
  return session_.Code().RowOfLine(machine, machine.CurrentLine);
}

void TCodeModel::Sync() {
  // The row count goes first, because TellRow ignores rows beyond it and the view must know a row
  // before it hears of a change in it.
  TellRowCount();
  const uint64_t revision = session_.Code().Revision();
  const int currentRow = ComputeCurrentRow();
  // Copied before UpdateHotLines replaces the list: lines that are no longer hot need a repaint
  // too, to lose their mark.
  const std::vector<THotLine> hotBefore = hot_;
  const bool hotChanged = UpdateHotLines();
  // Only the rows that change their look: those with a changed cell, the
  // current line's, old and new, and the hot lines' marks.
  if (revision != revision_) {
    revision_ = revision;
    TellChangedRows();
  }
  if (currentRow != currentRow_) {
    // The row left behind is told as well as the new one, so its highlight goes away. Either may
    // be 0.
    TellRow(currentRow_, 0, TCodeView::kColumns - 1);
    TellRow(currentRow, 0, TCodeView::kColumns - 1);
    currentRow_ = currentRow;
  }
  if (hotChanged) {
    for (const std::vector<THotLine>* lines :
         {&hotBefore, static_cast<const std::vector<THotLine>*>(&hot_)}) {
      // Heat shows only in the PC cell, so the rest of the row need not be repainted.
      for (const THotLine& line : *lines) TellRow(line.Row, TCodeView::kColumnPC, TCodeView::kColumnPC);
    }
  }
}

// A run changes a few rows between two frames (the cycle counts of the lines
// it ran, the selection mark); a load changes them all.
void TCodeModel::TellChangedRows() {
  constexpr std::size_t kMostRowsTold = 64;
  const TCodeView& code = session_.Code();
  for (int row = 1; row <= rows_; ++row) {
    bool changed = false;
    for (int column = 0; column < TCodeView::kColumns; ++column) {
      // Rows lie one after another, with body row 1 at the start: row 3, column 2 is at 2 *
      // kColumns + 2.
      uint32_t& shown = shownCells_[static_cast<std::size_t>((row - 1) * TCodeView::kColumns + column)];
      const uint32_t id = code.CellId(column, row);
      // The loop goes on after the first difference, because every cell's id has to be stored.
      // Stopping early would leave old ids behind and report the row again next time.
      changed = changed || shown != id;
      shown = id;
    }
    if (changed) changedRows_.push_back(row);
  }
  // Up to 64 changed rows get one signal each; from 65 on, a single signal covers the whole table.
  if (changedRows_.size() > kMostRowsTold) {
    emit dataChanged(index(0, 0), index(rows_ - 1, TCodeView::kColumns - 1));
  } else {
    for (const int row : changedRows_) TellRow(row, 0, TCodeView::kColumns - 1);
  }
  // Clearing keeps the vector's capacity, so a later call can fill it without allocating again.
  changedRows_.clear();
}

// Rows here count from 1 (the header row is 0), as RowOfLine gives them.
void TCodeModel::TellRow(int row, int firstColumn, int lastColumn) {
  // Lets callers pass 0 for no row, or an old row that a smaller program has since taken away.
  if (row < 1 || row > rows_) return;
  emit dataChanged(index(row - 1, firstColumn), index(row - 1, lastColumn));
}

namespace {

// A plain breakpoint is a dot, a conditional one a dot with a bar across, a
// logpoint a diamond.
void PaintBreakpoint(QPainter& painter, const QPointF& c, qreal radius, TCodeModel::TBreakpointKind kind) {
  painter.setPen(QPen(ThemeColor(TThemeColor::BreakpointMark).darker(125), 1.0));
  painter.setBrush(ThemeColor(TThemeColor::BreakpointMark));
  if (kind == TCodeModel::TBreakpointKind::Logpoint) {
    // At 1.25 times the radius the diamond covers about the same area as the dot: 2 * 1.25 * 1.25
    // = 3.125 against pi, in units of the squared radius.
    const qreal d = radius * 1.25;
    const QPointF diamond[] = {
        {c.x(), c.y() - d}, {c.x() + d, c.y()}, {c.x(), c.y() + d}, {c.x() - d, c.y()}};
    painter.drawPolygon(diamond, 4);
    return;
  }
  painter.drawEllipse(c, radius, radius);
  if (kind == TCodeModel::TBreakpointKind::Conditional) {
    const qreal half = radius * 0.55;
    // The bar is at least 1.5 wide, so it still shows on a small dot: radius 4 would give 1.28 and
    // gets 1.5, while radius 6 gives 1.92.
    painter.setPen(QPen(ThemeColor(TThemeColor::BreakpointMarkBar), std::max<qreal>(1.5, radius * 0.32),
                        Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(c.x() - half, c.y()), QPointF(c.x() + half, c.y()));
  }
}

}  // namespace

// The marker and breakpoint columns are painted here entirely, including the background that the
// style would otherwise fill. The other columns go through the base class first and get their
// marks on top.
void TCodeDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const {
  const int column = index.column();
  if (column == TCodeView::kColumnMarker || column == TCodeView::kColumnBreakpoint) {
    const QVariant background = index.data(Qt::BackgroundRole);
    if (background.isValid()) painter->fillRect(option.rect, background.value<QColor>());
    const QString text = index.data(Qt::DisplayRole).toString();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF r = option.rect;
    const QPointF c = r.center();
    if (column == TCodeView::kColumnMarker && text == QLatin1String(">")) {
      // The ">" mark of the last selection, drawn as an arrowhead.
      const qreal h = std::min(r.height(), r.width()) * 0.32;
      QPainterPath arrow;
      arrow.moveTo(c.x() - h * 0.7, c.y() - h);
      arrow.lineTo(c.x() + h * 0.8, c.y());
      arrow.lineTo(c.x() - h * 0.7, c.y() + h);
      arrow.closeSubpath();
      painter->setPen(Qt::NoPen);
      painter->setBrush(ThemeColor(TThemeColor::Marker));
      painter->drawPath(arrow);
    } else if (column == TCodeView::kColumnBreakpoint && text == QLatin1String("O")) {
      PaintBreakpoint(
          *painter, c, std::min(r.height(), r.width()) * 0.3,
          static_cast<TCodeModel::TBreakpointKind>(index.data(TCodeModel::kBreakpointKindRole).toInt()));
    } else if (!text.isEmpty()) {
      // Text that has no drawn shape is painted as text, in the EmptyMark colour when it stands in
      // the breakpoint column.
      painter->setPen(column == TCodeView::kColumnBreakpoint ? ThemeColor(TThemeColor::EmptyMark)
                                                             : option.palette.color(QPalette::Text));
      painter->setFont(option.font);
      painter->drawText(option.rect, Qt::AlignCenter, text);
    }
    painter->restore();
  } else {
    QStyledItemDelegate::paint(painter, option, index);
    // Has to follow the base class, which would otherwise paint the cell over the marked matches.
    PaintMatches(painter, option, index);
    const QVariant heat = index.data(TCodeModel::kHeatRole);
    if (heat.isValid()) {
      // A heat bar along the left edge of a hot line's PC cell.
      const QRect r = option.rect;
      // From 2 to 5 pixels, so even the coolest of the hot lines has a bar: heat 1 gives 5 and
      // heat 0.5 gives 4, as 1.5 rounds to 2.
      const int width = 2 + static_cast<int>(std::lround(3 * heat.toDouble()));
      painter->fillRect(QRect(r.left() + 1, r.top() + 2, width, r.height() - 4),
                        ThemeColor(TThemeColor::HotBar));
    }
  }
  // Only vertical grid lines.
  painter->save();
  // Drawn last, over the cell's background. The table's own grid is switched off in the TCodeTable
  // constructor, so this is the line that parts the columns.
  painter->setPen(ThemeColor(TThemeColor::GridLine));
  painter->drawLine(option.rect.topRight(), option.rect.bottomRight());
  painter->restore();
}

// The matched text drawn again over a marked background, where the style
// drew the cell's text.
void TCodeDelegate::PaintMatches(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
  if (findText_.isEmpty()) return;
  if (index.column() != TCodeView::kColumnUpper && index.column() != TCodeView::kColumnLower) return;
  QStyleOptionViewItem item = option;
  // Fills the copy with the text and font the base class painted with; the option passed in does
  // not yet hold the cell's text.
  initStyleOption(&item, index);
  const auto spans = MatchSpans(item.text, findText_);
  if (spans.empty()) return;
  const QWidget* widget = option.widget;
  const QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
  const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &item, widget);
  // The style's own margin inside the text rectangle.
  const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
  const QFontMetrics metrics(item.font);
  const int top = textRect.top() + (textRect.height() - metrics.height()) / 2;
  painter->save();
  painter->setFont(item.font);
  for (const auto& [start, length] : spans) {
    const QString match = item.text.mid(start, length);
    // A match starts where the text before it ends: for a match at position 2 of "abcd", the width
    // of "ab" is added to the left edge.
    const QRect box(textRect.left() + margin + metrics.horizontalAdvance(item.text.left(start)), top,
                    metrics.horizontalAdvance(match), metrics.height());
    painter->fillRect(box, ThemeColor(TThemeColor::FindMatch));
    painter->setPen(ThemeColor(TThemeColor::Text));
    painter->drawText(box, Qt::AlignLeft | Qt::AlignVCenter, match);
  }
  painter->restore();
}

// `selectCell` must hold a callable, since the event handlers call it without a test.
TCodeTable::TCodeTable(std::function<bool(int, int)> selectCell, QWidget* parent)
    : QTableView(parent), selectCell_(std::move(selectCell)) {
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectItems);
  setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                  QAbstractItemView::AnyKeyPressed);
  setShowGrid(false);
  setWordWrap(false);
  setCornerButtonEnabled(false);
  verticalHeader()->hide();
  horizontalHeader()->setHighlightSections(false);
}

void TCodeTable::ShowSelection(int column, int bodyRow, bool scroll) {
  if (model() == nullptr || bodyRow < 1) return;
  const QModelIndex target = model()->index(bodyRow - 1, column);
  if (!target.isValid()) return;
  // While this is set, currentChanged does not pass the new cell to selectCell_, so a selection
  // that comes from the code view is not sent back to it as a user's choice.
  showing_ = true;
  if (currentIndex() != target) {
    selectionModel()->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect);
  }
  showing_ = false;
  if (scroll) scrollTo(target);
}

void TCodeTable::ShowRowWithContext(int bodyRow, int context) {
  if (model() == nullptr || bodyRow < 1 || bodyRow > model()->rowCount()) return;
  const int height = viewport()->height();
  // rowAt gives -1 where there is no row, so a negative bottom means that the rows end above the
  // viewport's lower edge.
  const int top = rowAt(0);
  const int bottom = rowAt(height - 1);
  const int row = bodyRow - 1;
  // The bottom row does not count as shown, as it may be cut off. With top 10, bottom 40 and a
  // context of 3, rows 13 to 39 need no scrolling.
  const bool shown = top >= 0 && row >= top + context && (bottom < 0 || row < bottom);
  // At the very top there are no further rows to use as context: with a context of 3, row 1 is
  // left where it is.
  if (shown || (top == 0 && row < context && (bottom < 0 || row < bottom))) return;
  // Row 20 with a context of 3 brings row 17 to the top. The current column is used because
  // scrollTo also scrolls sideways to the cell it is given.
  const QModelIndex first =
      model()->index(std::max(0, row - context), currentIndex().isValid() ? currentIndex().column() : 0);
  scrollTo(first, QAbstractItemView::PositionAtTop);
}

void TCodeTable::mousePressEvent(QMouseEvent* event) {
  // Tested before the plain right button, whose branch below would otherwise toggle the
  // breakpoint.
  if (event->button() == Qt::RightButton && event->modifiers().testFlag(Qt::ShiftModifier)) {
    // Shift and the right button: the context menu of the line under the
    // pointer, which is selected first as a left click would.
    event->accept();
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid()) {
      // A press on one of the left columns selects the upper instruction of that row, as those
      // columns cannot be selected.
      const int column = std::max<int>(index.column(), TCodeView::kColumnUpper);
      ShowSelection(column, index.row() + 1, false);
      // ShowSelection changes the table's cell silently, so the code view has to be told here.
      selectCell_(column, index.row() + 1);
      emit SelectionAsked();
    }
    // Also asked for when the pointer is over no row; the selection is then unchanged.
    emit ContextMenuAsked(event->globalPosition().toPoint());
    return;
  }
  if (event->button() == Qt::RightButton) {
    // Toggles on the row under the pointer (a run moves the selection at
    // every step); the selection stays.
    event->accept();
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid()) emit BreakpointToggleRequested(index.row() + 1);
    return;
  }
  if (event->button() != Qt::LeftButton) {
    event->accept();
    return;
  }
  const QModelIndex index = indexAt(event->position().toPoint());
  if (index.isValid() && index.column() < TCodeView::kColumnUpper) {
    // A refused selection: the ">" mark moves, the selected cell stays.
    selectCell_(index.column(), index.row() + 1);
    emit SelectionAsked();
    // The event ends here, because the base class would act on the pressed cell.
    event->accept();
    return;
  }
  // The base class makes the pressed cell current, and a change of current cell reaches
  // selectCell_ through currentChanged.
  QTableView::mousePressEvent(event);
}

void TCodeTable::contextMenuEvent(QContextMenuEvent* event) {
  event->accept();
  // The right button already toggled the breakpoint on its press (and Shift
  // with it opened the menu): only the keyboard's menu key opens it here,
  // beside the selected cell.
  if (event->reason() != QContextMenuEvent::Keyboard) return;
  QRect cell = visualRect(currentIndex());
  // Without a current cell there is no rectangle, and the menu opens at the viewport's top left
  // corner.
  if (!cell.isValid()) cell = QRect(viewport()->rect().topLeft(), QSize(1, 1));
  emit ContextMenuAsked(viewport()->mapToGlobal(cell.bottomLeft()));
}

void TCodeTable::mouseMoveEvent(QMouseEvent* event) {
  // No drag selection: a single cell is ever selected.
  if (event->buttons() != Qt::NoButton) return;
  QTableView::mouseMoveEvent(event);
}

void TCodeTable::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    event->accept();
    return;
  }
  // Among the cells, only those of the instruction columns pass a left double click on to the base
  // class, which opens the editor.
  const QModelIndex index = indexAt(event->position().toPoint());
  if (index.isValid() && index.column() < TCodeView::kColumnUpper) {
    event->accept();
    return;
  }
  QTableView::mouseDoubleClickEvent(event);
}

// The base class works out where the key leads. If that is a column before the instructions, the
// code view is told of it and the present index is returned, so the table's cursor stays.
QModelIndex TCodeTable::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
  const QModelIndex next = QTableView::moveCursor(action, modifiers);
  if (next.isValid() && next.column() < TCodeView::kColumnUpper) {
    selectCell_(next.column(), next.row() + 1);
    emit SelectionAsked();
    return currentIndex();
  }
  return next;
}

// Reports changes of the current cell by mouse, by keyboard and from other code alike; only those
// made in ShowSelection are held back, by showing_.
void TCodeTable::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QTableView::currentChanged(current, previous);
  if (showing_ || !current.isValid()) return;
  selectCell_(current.column(), current.row() + 1);
  emit SelectionAsked();
}

}  // namespace zarvik
