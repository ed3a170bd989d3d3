/*
 * Draws the recorded run as a chart of executed lines against cycles, with two lanes per row, and
 * surrounds it with a label column, a ruler, tool tips, a colour legend and a page with zoom
 * buttons. Sync takes the recorder's state when its revision has moved, fixes the row count and
 * the cycle axis, and sets the scroll bars; painting, hit testing and arrows then work from those.
 * The scroll bars hold the view's position, the vertical one in rows and the horizontal one in
 * pixels. Whatever changes their ranges must first read the position it wants to keep. RowTop and
 * CycleX turn rows and cycles into pixels, and HitAt goes the other way.
 */
#include "window/timeline_view.h"

#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <array>
#include <climits>
#include <cmath>

#include "core/status.h"
#include "debugger/timing_recorder.h"
#include "present/code_view.h"
#include "window/application.h"
#include "window/font_scale.h"
#include "window/theme.h"

namespace zarvik {

namespace {

// Pixels per cycle. The list must stay ascending, because zooming finds its neighbours by binary
// search and SetCellWidth takes the first and last entries as its limits.
constexpr std::array<int, 14> kZoomLevels = {2, 3, 4, 5, 6, 8, 10, 12, 14, 16, 20, 24, 32, 48};
constexpr int kGlyphWidth = 12;        // cells at least this wide carry a letter
constexpr int kIndent = 12;            // label indent per delay-slot level
constexpr int kLeastChartWidth = 160;  // the cycles' room beside whole labels

// An operand stall shows its status code as a number, the other marked kinds a letter. An empty
// string tells PaintRow to leave the coloured box without text, as for a completed cell.
QString CellGlyph(const TCell& cell) {
  switch (cell.Kind) {
    case TCellKind::OperandStall: return QString::number(cell.Code);
    case TCellKind::IssueHeld: return QStringLiteral("i");
    case TCellKind::WaitP: return QStringLiteral("P");
    case TCellKind::WaitQ: return QStringLiteral("Q");
    case TCellKind::Waited: return QStringLiteral("w");
    case TCellKind::BranchTaken: return QStringLiteral("B");
    case TCellKind::EndOfProgram: return QStringLiteral("E");
    default: return {};
  }
}

// The log's words for a reported status.
QString ReportText(const TCell& cell) {
  // Answered before StatusText is asked, so the cell's code plays no part for the end of the
  // program.
  if (cell.Kind == TCellKind::EndOfProgram) return QStringLiteral("End of Program");
  // A wait's passing cycles have no report of their own.
  if (cell.Kind == TCellKind::Waited || cell.Kind == TCellKind::None) return {};
  return QString::fromLatin1(StatusText(cell.Code));
}

// Narrows a 64-bit pixel distance to int. Stopping at half the int range leaves room for callers
// to add a header height or a label width without overflow.
int Clamp(int64_t value) { return static_cast<int>(std::clamp<int64_t>(value, INT_MIN / 2, INT_MAX / 2)); }

}  // namespace

// The chart and the legend both take their colours from here, so a swatch matches its cells. None
// yields an invalid colour, and PaintRow skips such cells before asking.
QColor TimelineColor(TCellKind kind) {
  switch (kind) {
    case TCellKind::Completed: return ThemeColor(TThemeColor::CellCompleted);
    case TCellKind::OperandStall: return ThemeColor(TThemeColor::CellOperandStall);
    case TCellKind::IssueHeld: return ThemeColor(TThemeColor::CellIssueHeld);
    case TCellKind::WaitP: return ThemeColor(TThemeColor::CellWaitP);
    case TCellKind::WaitQ: return ThemeColor(TThemeColor::CellWaitQ);
    case TCellKind::Waited: return ThemeColor(TThemeColor::CellWaited);
    case TCellKind::BranchTaken: return ThemeColor(TThemeColor::CellBranchTaken);
    case TCellKind::EndOfProgram: return ThemeColor(TThemeColor::CellEndOfProgram);
    case TCellKind::None: break;
  }
  return {};
}

TTimelineView::TTimelineView(const TTimingRecorder& recorder, TSession& session, QWidget* parent)
    : QAbstractScrollArea(parent), recorder_(recorder), session_(session) {
  setFocusPolicy(Qt::StrongFocus);
  // Bars that came and went with their ranges would resize the viewport, from which those same
  // ranges are computed.
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Filling from the palette's role lets the background follow a change of the palette without a
  // restyle.
  viewport()->setBackgroundRole(QPalette::Base);
  viewport()->setAutoFillBackground(true);
  viewport()->setMouseTracking(true);
  QFont small = MonospaceFont();
  small.setPointSizeF(8.0);
  setFont(small);
  SetFontOffset(this, -1);
  // Metrics come before ranges: the ranges divide by the row height and subtract the label width
  // set here.
  UpdateMetrics();
  UpdateScrollBars();
}

// Derives every size from the font. With a font height of 14 and a digit width of 6, a lane is 11
// pixels, a row 28, the header 22 and the number column 38. Call UpdateScrollBars afterwards,
// since the ranges depend on these sizes.
void TTimelineView::UpdateMetrics() {
  const QFontMetrics metrics = fontMetrics();
  charWidth_ = std::max(1, metrics.horizontalAdvance(QLatin1Char('0')));
  // Thin lanes: the texts beside them may use the row's padding.
  laneHeight_ = std::max(9, metrics.height() - 3);
  rowHeight_ = 2 * laneHeight_ + 6;
  headerHeight_ = metrics.height() + 8;
  numberWidth_ = charWidth_ * 5 + 8;
  // FitLabels uses the text width that MeasureLabels leaves, so this order matters.
  MeasureLabels();
  FitLabels();
}

// The widest instruction text of the program, measured when a new run's
// rows begin and when the font changes.
void TTimelineView::MeasureLabels() {
  // Goes through both halves of the whole program, which is too much work for each repaint; the
  // result is kept in textWidth_.
  const QFontMetrics metrics = fontMetrics();
  // Ten characters are the least width, so a program of short instructions, or an empty one, still
  // gets a usable column.
  int widest = charWidth_ * 10;
  const int lines = std::clamp(session_.Machine().LineCount, 0, kMaxLines);
  for (int line = 0; line < lines; ++line) {
    for (int unit = 0; unit < 2; ++unit)
      widest = std::max(widest, metrics.horizontalAdvance(LineText(line, unit)));
  }
  textWidth_ = widest;
}

// The label column as wide as the longest instruction (a delay slot's row
// is indented once). The view asks for room for it and some cycles: on a
// page too narrow for both, the page scrolls instead of cutting a label.
void TTimelineView::FitLabels() {
  // With a number column of 38 and a widest text of 90 this is 38 + 6 + 12 + 90 + 8 = 154.
  // PaintLabel then has 154 - 56 - 6 = 92 pixels for a delay slot's text, enough for the 90.
  // Changing the paddings there means changing them here.
  const int full = numberWidth_ + 6 + kIndent + textWidth_ + 8;
  const int least = numberWidth_ + charWidth_ * 10 + 16;
  labelWidth_ = std::max(least, full);
  const int minimum =
      labelWidth_ + kLeastChartWidth + verticalScrollBar()->sizeHint().width() + 2 * frameWidth();
  // A new minimum can bring on a resize, and resizeEvent calls this method again; leaving an
  // unchanged value alone keeps that from going round.
  if (minimumWidth() != minimum) setMinimumWidth(minimum);
}

// Everything measured from the font is stale after a font change, the label column and the view's
// minimum width included, so both steps of the constructor are run again.
void TTimelineView::changeEvent(QEvent* event) {
  QAbstractScrollArea::changeEvent(event);
  if (event->type() == QEvent::FontChange) {
    UpdateMetrics();
    UpdateScrollBars();
  }
}

// Counts whole rows only: a viewport 200 high with a header of 22 and rows of 28 gives 178 / 28 =
// 6. The least is 1, so the page step stays positive even when the header fills the view.
int TTimelineView::VisibleRows() const {
  return std::max(1, (viewport()->height() - headerHeight_) / rowHeight_);
}

int TTimelineView::ChartWidth() const { return std::max(1, viewport()->width() - labelWidth_); }

// The three spare cycles give FollowNewest room: it wants two free cells after the newest row, and
// a row without cycles counts as one cell wide. The cap keeps the result within what an int scroll
// bar can hold.
int64_t TTimelineView::ContentWidth() const {
  return std::min<int64_t>((axisEnd_ - axisStart_ + 3) * cellWidth_, INT_MAX / 2);
}

std::size_t TTimelineView::FirstVisibleRow() const {
  return static_cast<std::size_t>(verticalScrollBar()->value());
}

// There is no separate flag: standing at the bottom of the vertical bar is what following means.
// Ask before the range or the viewport changes, because new rows raise the maximum and the answer
// turns false. When all rows fit, the maximum is 0 and the view follows.
bool TTimelineView::Following() const {
  return verticalScrollBar()->value() >= verticalScrollBar()->maximum();
}

// The index is made signed before the subtraction, since rows above the view need a negative
// offset. Row 3 with the bar at 5, rows of 28 and a header of 22 gives 22 - 56 = -34.
int TTimelineView::RowTop(std::size_t index) const {
  return headerHeight_ + Clamp((static_cast<int64_t>(index) - verticalScrollBar()->value()) * rowHeight_);
}

// The left edge of a cycle, which may lie outside the chart; painters rely on their clip for that.
// With labels 154 wide, an axis from cycle 100, 12 pixels per cycle and the bar at 24, cycle 110
// is at 154 + 120 - 24 = 250.
int TTimelineView::CycleX(int64_t cycle) const {
  return labelWidth_ + Clamp((cycle - axisStart_) * cellWidth_ - horizontalScrollBar()->value());
}

// Setting a range pulls a value beyond it back inside, so callers save the old position first and
// set the new one afterwards.
void TTimelineView::UpdateScrollBars() {
  QScrollBar* v = verticalScrollBar();
  const int visible = VisibleRows();
  // The last value puts the last row at the bottom of the view: 40 rows with 6 visible give a
  // range of 0 to 34.
  v->setRange(0, std::max(0, static_cast<int>(std::min<std::size_t>(shown_, INT_MAX / 2)) - visible));
  v->setPageStep(visible);
  v->setSingleStep(1);
  QScrollBar* h = horizontalScrollBar();
  h->setRange(0, std::max<int>(0, static_cast<int>(ContentWidth()) - ChartWidth()));
  h->setPageStep(ChartWidth());
  h->setSingleStep(cellWidth_ * 4);
}

// Brings the view up to the recorder. It is cheap to call often, as an unchanged revision ends it
// at once. Rows are painted by index up to shown_, so it has to run after the recorder's rows
// change and before the next paint.
void TTimelineView::Sync() {
  if (recorder_.Revision() == revision_) return;
  revision_ = recorder_.Revision();
  const TExecutionHistory& history = recorder_.History();
  // Read before UpdateScrollBars, which would move the maximum away from the current value.
  const bool follow = Following();
  const std::size_t size = history.Size();
  const uint64_t firstSerial = size > 0 ? history.Row(0).Serial : 0;
  const int64_t axisStart = size > 0 ? history.Row(0).FirstCycle : 0;
  // Rows dropped at the front (the history is bounded): the rows on screen
  // stay on screen while the user looks at them.
  int64_t top = verticalScrollBar()->value();
  int64_t left = horizontalScrollBar()->value();
  // A history that begins or has been emptied has no old position worth keeping, and its program
  // may have other texts, so the labels are measured again.
  if (size == 0 || shown_ == 0) {
    top = 0;
    left = 0;
    MeasureLabels();
    FitLabels();
  } else {
    // The rise of the first row's serial is taken as the number of rows dropped: from 10 to 13, a
    // top row of 20 becomes 17. A lower serial counts as no drop.
    top -= static_cast<int64_t>(firstSerial >= firstSerial_ ? firstSerial - firstSerial_ : 0);
    // The axis now begins later, so the same cycles lie further left: a start moving from 100 to
    // 130 at 12 pixels takes off 360. This needs the old axisStart_, which is overwritten only
    // below.
    left -= (axisStart - axisStart_) * cellWidth_;
  }
  shown_ = size;
  firstSerial_ = firstSerial;
  axisStart_ = axisStart;
  // The end never falls before the start, so ContentWidth stays positive.
  axisEnd_ = std::max(recorder_.CycleEnd(), axisStart);
  // The new ranges must be in place before a position is set, or the bars would cut it to the old
  // ones.
  UpdateScrollBars();
  if (follow) {
    FollowNewest();
  } else {
    // If the rows on screen were themselves dropped, top is negative and the view settles on the
    // oldest row left.
    verticalScrollBar()->setValue(Clamp(std::max<int64_t>(top, 0)));
    horizontalScrollBar()->setValue(Clamp(std::max<int64_t>(left, 0)));
  }
  viewport()->update();
  emit RowsChanged();
}

// Moves both bars to the newest row. The ranges must already match shown_ and the cell width.
// Ending at the vertical maximum is also what makes Following true for the next Sync.
void TTimelineView::FollowNewest() {
  QScrollBar* v = verticalScrollBar();
  v->setValue(v->maximum());
  // With no rows, shown_ - 1 below would wrap round to a huge index.
  if (shown_ == 0) return;
  // The newest row ends at the right edge, or starts at the left one when it
  // is wider than the chart.
  const TExecutionRow& row = recorder_.History().Row(shown_ - 1);
  // With 12 pixels per cycle and a chart of 300, a row at 600 of 4 cycles ends at 648, so left is
  // 648 + 24 - 300 = 372. A row of 40 cycles would give 804, and the smaller 600 - 12 = 588 wins,
  // which shows its start one cell in.
  const int64_t start = (row.FirstCycle - axisStart_) * cellWidth_;
  const int64_t end = start + std::max<int64_t>(row.CycleSpan(), 1) * cellWidth_;
  int64_t left = end + 2 * cellWidth_ - ChartWidth();
  left = std::min(left, start - cellWidth_);
  horizontalScrollBar()->setValue(Clamp(std::max<int64_t>(left, 0)));
}

// Changes the zoom and keeps the cycle under anchorX, a viewport x, where it is, unless the view
// is following. An unchanged width returns without a repaint or a ZoomChanged.
void TTimelineView::SetCellWidth(int width, int anchorX) {
  width = std::clamp(width, kZoomLevels.front(), kZoomLevels.back());
  if (width == cellWidth_) return;
  const bool follow = Following() && shown_ > 0;
  const double offset = anchorX - labelWidth_;
  // Worked out with the old cell width, so it must come before the assignment. With the bar at
  // 240, an anchor 100 pixels into the chart and 10 pixels per cycle it is cycle 34; at 20 pixels
  // the bar goes to 34 * 20 - 100 = 580. Keeping the fraction stops the point drifting from zoom
  // to zoom.
  const double cycles = (horizontalScrollBar()->value() + offset) / cellWidth_;
  cellWidth_ = width;
  UpdateScrollBars();
  if (follow) {
    // While following, the newest row stays in view instead of the anchor.
    FollowNewest();
  } else {
    horizontalScrollBar()->setValue(static_cast<int>(std::max(0.0, cycles * cellWidth_ - offset)));
  }
  viewport()->update();
  emit ZoomChanged(cellWidth_);
}

void TTimelineView::ZoomIn() {
  // The first level above the current width: 16 leads to 20, and at 48 there is none, so nothing
  // happens. The middle of the chart is the anchor.
  const auto next = std::upper_bound(kZoomLevels.begin(), kZoomLevels.end(), cellWidth_);
  if (next != kZoomLevels.end()) SetCellWidth(*next, labelWidth_ + ChartWidth() / 2);
}

void TTimelineView::ZoomOut() {
  // Finds the first level not below the current width, so the one before it is the next smaller:
  // 16 leads to 14. At the smallest level there is none before it.
  const auto next = std::lower_bound(kZoomLevels.begin(), kZoomLevels.end(), cellWidth_);
  if (next != kZoomLevels.begin()) SetCellWidth(*(next - 1), labelWidth_ + ChartWidth() / 2);
}

void TTimelineView::ShowNewest() {
  FollowNewest();
  viewport()->update();
}

// Puts the row near the middle of the view, with two cycles of space before its start. The bars
// cut positions beyond their ranges; for one of the last rows the vertical bar therefore lands at
// its maximum, and the view follows again.
void TTimelineView::ShowRow(std::size_t index) {
  if (index >= shown_) return;
  const int visible = VisibleRows();
  verticalScrollBar()->setValue(static_cast<int>(index) - visible / 2);
  const TExecutionRow& row = recorder_.History().Row(index);
  horizontalScrollBar()->setValue(Clamp((row.FirstCycle - axisStart_ - 2) * cellWidth_));
  viewport()->update();
}

// The full box of a cell, with no check of row, unit or visibility. PaintArrows needs it that way,
// since a producer may lie far outside the screen.
QRect TTimelineView::CellBox(std::size_t index, int64_t cycle, int unit) const {
  return {CycleX(cycle), LaneTop(RowTop(index), unit), cellWidth_, laneHeight_};
}

// Gives the box only when all of it lies in the chart; a cell partly cut by the labels, the ruler
// or an edge gives an empty rectangle.
QRect TTimelineView::CellRect(std::size_t index, int64_t cycle, int unit) const {
  if (index >= shown_ || unit < 0 || unit > 1) return {};
  const QRect cell = CellBox(index, cycle, unit);
  const QRect chart(labelWidth_, headerHeight_, ChartWidth(), viewport()->height() - headerHeight_);
  return chart.contains(cell) ? cell : QRect();
}

// The range of rows and cycles that painting and arrows are limited to, which keeps their cost
// tied to the screen and not to the length of the run. Both ends are exclusive.
TTimelineView::TVisible TTimelineView::Visible() const {
  TVisible visible;
  visible.FirstCycle = axisStart_ + horizontalScrollBar()->value() / cellWidth_;
  // Two more than the whole cells that fit, for those cut at either edge: a chart of 300 at 12
  // pixels gives 25 + 2 = 27 cycles. The rows get the same allowance, capped at shown_.
  visible.EndCycle = visible.FirstCycle + ChartWidth() / cellWidth_ + 2;
  visible.FirstRow = FirstVisibleRow();
  visible.EndRow = std::min(shown_, visible.FirstRow + static_cast<std::size_t>(VisibleRows()) + 2);
  return visible;
}

// Collects anew over the same range that PaintArrows uses, and leaves the list kept by the last
// paint alone.
std::vector<TTimelineArrow> TTimelineView::VisibleArrows() const {
  std::vector<TTimelineArrow> arrows;
  if (shown_ == 0) return arrows;
  const TVisible visible = Visible();
  CollectArrows(recorder_.History(), session_.Machine(), visible.FirstRow, visible.EndRow, visible.FirstCycle,
                visible.EndCycle, arrows);
  return arrows;
}

// Turns a viewport point into row, half and cycle. The fields are filled step by step: over the
// header or below the last row nothing is set, over the labels only the row. The cycle is not
// checked against the row's own cycles, so callers must do that.
TTimelineView::THit TTimelineView::HitAt(const QPoint& point) const {
  THit hit;
  if (point.y() < headerHeight_ || shown_ == 0) return hit;
  const int64_t row = verticalScrollBar()->value() + (point.y() - headerHeight_) / rowHeight_;
  if (row < 0 || row >= static_cast<int64_t>(shown_)) return hit;
  hit.Row = static_cast<std::ptrdiff_t>(row);
  if (point.x() < labelWidth_) return hit;
  const int inRow = (point.y() - headerHeight_) % rowHeight_;
  // The pixel just above the lower lane already counts as the lower half; the rest of the gap
  // belongs to the upper one.
  hit.Unit = inRow < LaneTop(0, 1) - 1 ? 0 : 1;
  hit.Cycle = axisStart_ + (point.x() - labelWidth_ + horizontalScrollBar()->value()) / cellWidth_;
  return hit;
}

// The code view is addressed by its own rows, so the program line is translated before the cell is
// read.
QString TTimelineView::LineText(int line, int unit) const {
  TCodeView& code = session_.Code();
  const int row = code.RowOfLine(session_.Machine(), line);
  return QString::fromStdString(
      code.Cell(unit == 0 ? TCodeView::kColumnUpper : TCodeView::kColumnLower, row));
}

QString TTimelineView::ToolTipAt(const QPoint& point) const {
  const THit hit = HitAt(point);
  if (hit.Row < 0) return {};
  const TExecutionRow& row = recorder_.History().Row(static_cast<std::size_t>(hit.Row));
  const int64_t span = row.CycleSpan();
  // Over the label column the whole execution is described, both halves together.
  if (hit.Unit < 0) {
    QString text = QStringLiteral("Line %1%2\nUPPER  %3\nLOWER  %4")
                       .arg(row.Line)
                       .arg(row.Depth > 0 ? QStringLiteral(" (delay slot)") : QString())
                       .arg(LineText(row.Line, 0), LineText(row.Line, 1));
    if (span > 0) {
      text += QStringLiteral("\nCycles %1-%2: %3 cycles")
                  .arg(row.FirstCycle)
                  .arg(row.FirstCycle + span - 1)
                  .arg(row.OwnCycles());
    }
    return text;
  }
  // A row without cycles has no cells to index; it is the end line, and only the cycle where its
  // mark is drawn gives a text.
  if (span == 0) {
    if (hit.Cycle != row.FirstCycle) return {};
    return QStringLiteral("Cycle %1 \u00B7 line %2\n%3: End of Program")
        .arg(row.FirstCycle)
        .arg(row.Line)
        .arg(QString::fromLatin1(CellKindName(TCellKind::EndOfProgram)));
  }
  const int64_t at = hit.Cycle - row.FirstCycle;
  // Left or right of the row's own cells there is nothing to tell, and indexing the lane there
  // would be out of bounds.
  if (at < 0 || at >= span) return {};
  const TCell& cell = (hit.Unit == 0 ? row.Upper : row.Lower)[static_cast<std::size_t>(at)];
  QString text = QStringLiteral("Cycle %1 \u00B7 line %2 %3\n%4\n%5")
                     .arg(hit.Cycle)
                     .arg(row.Line)
                     .arg(hit.Unit == 0 ? QStringLiteral("UPPER") : QStringLiteral("LOWER"))
                     .arg(LineText(row.Line, hit.Unit))
                     .arg(QString::fromLatin1(CellKindName(cell.Kind)));
  const QString report = ReportText(cell);
  if (!report.isEmpty()) text += QStringLiteral(": ") + report;
  if (cell.SourceLine() >= 0) {
    // An issue counter waits for an earlier instruction and not for a register, so its slot is
    // passed over and the text reads "issue".
    const int slot = cell.Kind == TCellKind::IssueHeld ? -1 : cell.SourceSlot();
    text += QStringLiteral("\nWaits for line %1 (%2)")
                .arg(cell.SourceLine())
                .arg(slot < 0 ? QStringLiteral("issue") : QString::fromLatin1(SlotName(slot).c_str()));
  }
  return text;
}

// Tool tips are taken here because this event's position is in viewport coordinates, which HitAt
// expects. An empty text also hides a tip still showing from the last cell.
bool TTimelineView::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    const QString text = ToolTipAt(help->pos());
    if (text.isEmpty()) {
      QToolTip::hideText();
      event->ignore();
    } else {
      QToolTip::showText(help->globalPos(), text, viewport());
    }
    return true;
  }
  return QAbstractScrollArea::viewportEvent(event);
}

void TTimelineView::resizeEvent(QResizeEvent* event) {
  // Asked before the ranges change: with 40 rows, 6 visible and the bar at 34, shrinking to 5
  // visible rows raises the maximum to 35, and the view would no longer seem to follow.
  const bool follow = Following();
  QAbstractScrollArea::resizeEvent(event);
  // The label width feeds ChartWidth, so it is settled before the ranges are.
  FitLabels();
  UpdateScrollBars();
  if (follow) FollowNewest();
}

// Repaints the whole viewport instead of shifting its pixels: the labels and the ruler stay in
// place while the chart moves, and the vertical bar counts rows, not pixels.
void TTimelineView::scrollContentsBy(int, int) { viewport()->update(); }

void TTimelineView::wheelEvent(QWheelEvent* event) {
  if (event->modifiers() & Qt::ControlModifier) {
    const int delta = event->angleDelta().y();
    if (delta != 0) {
      // Over the label column the anchor becomes the chart's left edge.
      const int x = std::max(labelWidth_, static_cast<int>(event->position().x()));
      const auto at = std::lower_bound(kZoomLevels.begin(), kZoomLevels.end(), cellWidth_);
      // One level per event, whatever the size of the turn: from 16, up leads to 20 and down to
      // 14.
      if (delta > 0 && at + 1 < kZoomLevels.end()) SetCellWidth(*(at + 1), x);
      if (delta < 0 && at != kZoomLevels.begin()) SetCellWidth(*(at - 1), x);
    }
    event->accept();
    return;
  }
  QAbstractScrollArea::wheelEvent(event);
}

void TTimelineView::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal: ZoomIn(); break;
    case Qt::Key_Minus: ZoomOut(); break;
    case Qt::Key_End: ShowNewest(); break;
    case Qt::Key_Home:
      verticalScrollBar()->setValue(0);
      horizontalScrollBar()->setValue(0);
      break;
    // Returns before the accept below, so the base class decides what becomes of other keys.
    default: QAbstractScrollArea::keyPressEvent(event); return;
  }
  event->accept();
}

void TTimelineView::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  painter.setFont(font());
  const int width = viewport()->width();
  const int height = viewport()->height();
  const TVisible visible = Visible();
  const int64_t firstCycle = visible.FirstCycle;
  const int64_t endCycle = visible.EndCycle;
  // Cycle numbers at least five digits apart.
  int tick = 1;
  // Tries steps of 1, 2, 5, 10, 20, 50 and so on until one spans seven digit widths. With digits
  // of 6 pixels that is 42: cells of 12 pixels get a number every 5 cycles (60), cells of 2 every
  // 50 (100).
  for (int scale = 1;; scale *= 10) {
    if (scale * cellWidth_ >= charWidth_ * 7) {
      tick = scale;
      break;
    }
    if (2 * scale * cellWidth_ >= charWidth_ * 7) {
      tick = 2 * scale;
      break;
    }
    if (5 * scale * cellWidth_ >= charWidth_ * 7) {
      tick = 5 * scale;
      break;
    }
  }

  const std::size_t first = visible.FirstRow;
  const std::size_t end = visible.EndRow;
  painter.save();
  // Cells and arrows can begin left of the chart or above it, and the clip keeps them off the
  // labels and the header.
  painter.setClipRect(labelWidth_, headerHeight_, width - labelWidth_, height - headerHeight_);
  for (std::size_t i = first; i < end; ++i) {
    painter.fillRect(
        labelWidth_, RowTop(i), width - labelWidth_, rowHeight_,
        (i % 2) != 0 ? ThemeColor(TThemeColor::TimelineRowOdd) : ThemeColor(TThemeColor::TimelineRowEven));
  }
  painter.setPen(ThemeColor(TThemeColor::TimelineGrid));
  // Rounded down to a multiple of the step, so the lines stay on round cycles while scrolling:
  // first cycle 37 with a step of 5 starts at 35.
  const int64_t firstTick = (firstCycle / tick) * tick;
  for (int64_t c = firstTick; c < endCycle; c += tick) {
    const int x = CycleX(c);
    painter.drawLine(x, headerHeight_, x, height);
  }
  for (std::size_t i = first; i < end; ++i) PaintRow(painter, i, firstCycle, endCycle);
  // Arrows cross several rows, so they wait until all rows are painted; otherwise a later row
  // would cover them.
  PaintArrows(painter, visible);
  painter.restore();

  painter.save();
  painter.setClipRect(0, headerHeight_, labelWidth_, height - headerHeight_);
  for (std::size_t i = first; i < end; ++i) PaintLabel(painter, i);
  painter.restore();

  PaintRuler(painter, firstTick, endCycle, tick);
  painter.setPen(ThemeColor(TThemeColor::TimelineRule));
  painter.drawLine(labelWidth_ - 1, 0, labelWidth_ - 1, height);
  painter.drawLine(0, headerHeight_ - 1, width, headerHeight_ - 1);

  if (shown_ == 0) {
    painter.setPen(ThemeColor(TThemeColor::DimText));
    painter.drawText(QRect(labelWidth_, headerHeight_, width - labelWidth_, height - headerHeight_),
                     Qt::AlignCenter | Qt::TextWordWrap,
                     QStringLiteral("No line has run yet.\nStep or run the program to see its cycles."));
  }
}

// Must be given the same first tick and step as the grid, so that each number stands over its
// line.
void TTimelineView::PaintRuler(QPainter& painter, int64_t firstTick, int64_t endCycle, int tick) {
  const int width = viewport()->width();
  painter.fillRect(0, 0, width, headerHeight_, ThemeColor(TThemeColor::TimelineRuler));
  painter.setPen(ThemeColor(TThemeColor::DimText));
  const QRect label(4, 0, numberWidth_ - 6, headerHeight_);
  painter.drawText(label, Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("line"));
  painter.drawText(QRect(numberWidth_ + 6, 0, labelWidth_ - numberWidth_ - 8, headerHeight_),
                   Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("upper / lower"));
  painter.save();
  painter.setClipRect(labelWidth_, 0, width - labelWidth_, headerHeight_);
  const QFontMetrics metrics = fontMetrics();
  const int bottom = headerHeight_ - 1;
  // Below 6 pixels per cycle the single marks would run together, and only the numbered ones are
  // drawn.
  if (cellWidth_ >= 6) {
    painter.setPen(ThemeColor(TThemeColor::TimelineRule));
    for (int64_t c = firstTick; c < endCycle; ++c) {
      const int x = CycleX(c) + cellWidth_ / 2;
      painter.drawLine(x, bottom - 3, x, bottom);
    }
  }
  for (int64_t c = firstTick; c < endCycle; c += tick) {
    const int x = CycleX(c);
    const QString text = QString::number(c);
    painter.setPen(ThemeColor(TThemeColor::TimelineRule));
    painter.drawLine(x, bottom - 6, x, bottom);
    if (x + 3 < labelWidth_) continue;  // a number cut by the label column reads wrong
    painter.setPen(ThemeColor(TThemeColor::DimText));
    // Text is placed by its baseline, hence the ascent: a header of 22, a font height of 14 and an
    // ascent of 11 give 4 + 11 - 1 = 14.
    painter.drawText(x + 3, (headerHeight_ - metrics.height()) / 2 + metrics.ascent() - 1, text);
  }
  painter.restore();
}

void TTimelineView::PaintRow(QPainter& painter, std::size_t index, int64_t firstCycle, int64_t endCycle) {
  const TExecutionRow& row = recorder_.History().Row(index);
  const int top = RowTop(index);
  const int64_t span = row.CycleSpan();
  // One pixel parts neighbouring cells from 5 pixels up; narrower cells keep their full width, or
  // little colour would be left.
  const int gap = cellWidth_ >= 5 ? 1 : 0;
  const int laneTop[2] = {LaneTop(top, 0), LaneTop(top, 1)};

  // A delay slot hangs from its branch's taken cell in the row above.
  if (row.Depth > 0 && index > 0) {
    const TExecutionRow& above = recorder_.History().Row(index - 1);
    // The line is drawn from the row directly above, so that row must be exactly one level less
    // deep.
    if (above.Depth == row.Depth - 1) {
      // Searches from the newest cell back for the last taken branch. The test comes before the
      // decrement, so index 0 is reached and an empty lane ends at once.
      for (std::size_t c = above.Lower.size(); c-- > 0;) {
        if (above.Lower[c].Kind != TCellKind::BranchTaken) continue;
        const int x = CycleX(above.FirstCycle + static_cast<int64_t>(c)) + cellWidth_ / 2;
        const int y = laneTop[0] + laneHeight_ / 2;
        const int start = CycleX(row.FirstCycle);
        painter.setPen(QPen(ThemeColor(TThemeColor::TimelineConnector), 1.0));
        painter.drawLine(x, LaneTop(top - rowHeight_, 1) + laneHeight_, x, y);
        if (start > x) painter.drawLine(x, y, start - 1, y);
        break;
      }
    }
  }

  if (span == 0) {
    // The end line: a mark across both lanes where the run stopped.
    const QRect mark(CycleX(row.FirstCycle), laneTop[0], std::max(cellWidth_ - gap, 2),
                     laneTop[1] + laneHeight_ - laneTop[0]);
    painter.fillRect(mark, TimelineColor(TCellKind::EndOfProgram));
    if (cellWidth_ >= kGlyphWidth) {
      painter.setPen(ThemeColor(TThemeColor::CellText));
      painter.drawText(mark, Qt::AlignCenter, QStringLiteral("E"));
    }
    return;
  }
  const int bandLeft = CycleX(row.FirstCycle);
  const int bandRight = CycleX(row.FirstCycle + span);
  // Lies under the whole span, so cycles in which a half has no cell still show as part of the
  // row.
  painter.fillRect(bandLeft, top + 1, bandRight - bandLeft, rowHeight_ - 2,
                   ThemeColor(TThemeColor::TimelineBand));

  // Only cells on screen are visited: a row from cycle 100 with 50 cycles, seen from 120 to 147,
  // paints indexes 20 to 46. A row wholly off screen leaves nothing to loop over.
  const int64_t from = std::max<int64_t>(0, firstCycle - row.FirstCycle);
  const int64_t to = std::min<int64_t>(span, endCycle - row.FirstCycle);
  QFont glyphFont = font();
  glyphFont.setBold(true);
  glyphFont.setPointSizeF(font().pointSizeF() - 0.5);
  bool fontSet = false;
  for (int unit = 0; unit < 2; ++unit) {
    const std::vector<TCell>& cells = unit == 0 ? row.Upper : row.Lower;
    for (int64_t c = from; c < to; ++c) {
      const TCell& cell = cells[static_cast<std::size_t>(c)];
      if (cell.Kind == TCellKind::None) continue;
      const QRect rect(CycleX(row.FirstCycle + c), laneTop[unit], cellWidth_ - gap, laneHeight_);
      painter.fillRect(rect, TimelineColor(cell.Kind));
      if (cellWidth_ < kGlyphWidth) continue;
      const QString glyph = CellGlyph(cell);
      if (glyph.isEmpty()) continue;
      // The bold font is set at the first glyph and put back once after both lanes, so rows
      // without glyphs change no font.
      if (!fontSet) {
        painter.setFont(glyphFont);
        fontSet = true;
      }
      painter.setPen(
          ThemeColor(cell.Kind == TCellKind::Waited ? TThemeColor::WaitedCellText : TThemeColor::CellText));
      painter.drawText(rect, Qt::AlignCenter, glyph);
    }
  }
  if (fontSet) painter.setFont(font());
}

// Each arrow leaves the middle of the producer's cell (marked with a dot),
// drops to the gap just above the held cell's lane, runs along it and ends
// in a head on the held cell's top edge: the arrows of one wait share their
// path up to the held row and cross none of its cells. Sized by the lanes,
// so that they follow the font and the zoom.
void TTimelineView::PaintArrows(QPainter& painter, const TVisible& visible) {
  // Cleared before the early returns, so the list never holds arrows of an earlier paint. As a
  // member it can also reuse its storage from one paint to the next.
  arrows_.clear();
  if (shown_ == 0) return;
  CollectArrows(recorder_.History(), session_.Machine(), visible.FirstRow, visible.EndRow, visible.FirstCycle,
                visible.EndCycle, arrows_);
  if (arrows_.empty()) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  const QColor color = ThemeColor(TThemeColor::TimelineArrow);
  const qreal width = std::max(1.0, laneHeight_ / 10.0);
  painter.setPen(QPen(color, width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
  painter.setBrush(color);
  const qreal depth = std::max(1.5, laneHeight_ / 7.0);  // how far a head reaches into its cell
  // The depth is at least 1.5, so the upper limit is at least 2.5 and the clamp's limits cannot
  // cross. In narrow cells the head keeps a half base of 1.5; with lanes of 11 and cells of 12 it
  // is about 2.6.
  const qreal half = std::clamp(cellWidth_ / 2.0 - 1.0, 1.5, depth + 1.0);  // of a head's base
  const qreal dot = std::max(1.5, std::min(cellWidth_, laneHeight_) / 5.0);
  for (std::size_t i = 0; i < arrows_.size(); ++i) {
    const TTimelineArrow& arrow = arrows_[i];
    const QRectF from = CellBox(arrow.From.Row, arrow.From.Cycle, arrow.From.Unit);
    const QRectF to = CellBox(arrow.To.Row, arrow.To.Cycle, arrow.To.Unit);
    const QPointF start = from.center();
    // The gap above the held lane (below it, for a producer further down).
    const bool fromAbove = to.top() >= from.bottom() - 0.5;
    const qreal gap = fromAbove ? to.top() - 1.0 : to.bottom() + 1.0;
    // From 5 pixels up the painted cell is one pixel narrower than its box, and its middle half a
    // pixel further left: a cell of 12 starting at 100 is centred on 105.5.
    const qreal x = to.left() + cellWidth_ / 2.0 - (cellWidth_ >= 5 ? 0.5 : 0.0);
    const QPointF path[3] = {start, {start.x(), gap}, {x, gap}};
    painter.drawPolyline(path, 3);
    const qreal tipY = fromAbove ? to.top() + depth : to.bottom() - depth;
    const qreal baseY = fromAbove ? gap - 1.0 : gap + 1.0;
    const QPointF head[3] = {{x, tipY}, {x - half, baseY}, {x + half, baseY}};
    painter.drawPolygon(head, 3);
    // The held cells of one wait follow one another with the same producer, whose dot is then
    // drawn once for the series.
    if (i == 0 || !(arrows_[i - 1].From == arrow.From)) painter.drawEllipse(start, dot, dot);
  }
  painter.restore();
}

void TTimelineView::PaintLabel(QPainter& painter, std::size_t index) {
  const TExecutionRow& row = recorder_.History().Row(index);
  const int top = RowTop(index);
  // Every row from the recorder's StepSerial on counts as new, so several rows can carry the
  // current line's colour at once.
  const bool newest = row.Serial >= recorder_.StepSerial();
  painter.fillRect(0, top, labelWidth_ - 1, rowHeight_,
                   newest ? ThemeColor(TThemeColor::CurrentLine)
                          : ((index % 2) != 0 ? ThemeColor(TThemeColor::TimelineRowOdd)
                                              : ThemeColor(TThemeColor::TimelineRowEven)));
  const QFontMetrics metrics = fontMetrics();
  const int laneTop[2] = {LaneTop(top, 0), LaneTop(top, 1)};
  painter.setPen(ThemeColor(TThemeColor::DimText));
  painter.drawText(QRect(2, top, numberWidth_ - 6, rowHeight_), Qt::AlignRight | Qt::AlignVCenter,
                   QString::number(row.Line));
  // For a number column of 38, a delay slot's text starts at 38 + 6 + 12 = 56, and its elbow runs
  // down at 48 and across to 53.
  int x = numberWidth_ + 6 + row.Depth * kIndent;
  if (row.Depth > 0) {
    // An elbow from the branch above.
    const int ex = x - kIndent / 2 - 2;
    painter.setPen(ThemeColor(TThemeColor::TimelineConnector));
    painter.drawLine(ex, top, ex, laneTop[0] + laneHeight_ / 2);
    painter.drawLine(ex, laneTop[0] + laneHeight_ / 2, x - 3, laneTop[0] + laneHeight_ / 2);
  }
  // The column allows for one indent, so deeper rows may have less room than their text and are
  // shortened below; the limit of 0 keeps the width from going negative.
  const int room = std::max(0, labelWidth_ - x - 6);
  for (int unit = 0; unit < 2; ++unit) {
    painter.setPen(unit == 0 ? ThemeColor(TThemeColor::TimelineUpperText)
                             : ThemeColor(TThemeColor::TimelineLowerText));
    const QString text = metrics.elidedText(LineText(row.Line, unit), Qt::ElideRight, room);
    // A lane can be thinner than the font's height, so clipping to it would cut the letters; they
    // may run into the row's padding.
    painter.drawText(QRect(x, laneTop[unit], room, laneHeight_),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip, text);
  }
}

TTimelineLegend::TTimelineLegend(QWidget* parent) : QWidget(parent) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // The items wrap, so the height depends on the width, and the layout has to ask heightForWidth.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

namespace {
struct TLegendItem {
  TCellKind Kind;
  const char* Name;
};
// Items appear in this order. A new kind of cell needs an entry here as well as a colour in
// TimelineColor; None has neither.
constexpr TLegendItem kLegend[] = {
    {TCellKind::Completed, "completed"},      {TCellKind::OperandStall, "operand stall"},
    {TCellKind::IssueHeld, "issue counter"},  {TCellKind::WaitP, "waiting for P"},
    {TCellKind::WaitQ, "waiting for Q"},      {TCellKind::Waited, "let pass by a wait"},
    {TCellKind::BranchTaken, "branch taken"}, {TCellKind::EndOfProgram, "end"},
};
}  // namespace

// Places the items from left to right with wrapping and returns the height used. With a null
// painter it only measures. Sharing one walk means that the painted lines break exactly where the
// measured ones did.
int TTimelineLegend::Layout(int width, QPainter* painter) const {
  const QFontMetrics metrics = fontMetrics();
  const int line = metrics.height() + 4;
  const int swatch = metrics.height() - 4;
  int x = 4;
  int y = 2;
  for (const TLegendItem& item : kLegend) {
    const QString name = QString::fromLatin1(item.Name);
    const int itemWidth = swatch + 5 + metrics.horizontalAdvance(name) + 14;
    // The first item of a line stays there even when it is too wide, or it would leave an empty
    // line behind. In a width of 200, an item of 90 brings x to 94, and one of 120 would reach
    // 214, so it moves down.
    if (x > 4 && x + itemWidth > width) {
      x = 4;
      y += line;
    }
    if (painter != nullptr) {
      const QRect box(x, y + (line - swatch) / 2, swatch, swatch);
      painter->fillRect(box, TimelineColor(item.Kind));
      painter->setPen(palette().color(QPalette::WindowText));
      painter->drawText(QRect(x + swatch + 5, y, itemWidth, line), Qt::AlignLeft | Qt::AlignVCenter, name);
    }
    x += itemWidth;
  }
  // The arrows: from the cell a held cell waits for.
  const QString name = QStringLiteral("waits for");
  // The sample arrow takes two swatches' width, and the text starts after it.
  const int itemWidth = 2 * swatch + 5 + metrics.horizontalAdvance(name) + 14;
  if (x > 4 && x + itemWidth > width) {
    x = 4;
    y += line;
  }
  if (painter != nullptr) {
    const QColor color = ThemeColor(TThemeColor::TimelineArrow);
    const qreal middle = y + line / 2.0;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(QPen(color, 1.5));
    painter->setBrush(color);
    painter->drawEllipse(QPointF(x + 2.0, middle), 2.0, 2.0);
    painter->drawLine(QPointF(x + 2.0, middle), QPointF(x + 2.0 * swatch - 4.0, middle));
    const QPointF head[3] = {{x + 2.0 * swatch, middle},
                             {x + 2.0 * swatch - 5.0, middle - 3.5},
                             {x + 2.0 * swatch - 5.0, middle + 3.5}};
    painter->drawPolygon(head, 3);
    painter->restore();
    painter->setPen(palette().color(QPalette::WindowText));
    painter->drawText(QRect(x + 2 * swatch + 5, y, itemWidth, line), Qt::AlignLeft | Qt::AlignVCenter, name);
  }
  return y + line + 2;
}

int TTimelineLegend::heightForWidth(int width) const { return Layout(width, nullptr); }

QSize TTimelineLegend::sizeHint() const { return {600, heightForWidth(600)}; }

// Asks for the height the items need at the present width, so that wrapped lines are not cut off;
// below 100 pixels the width is taken as 100.
QSize TTimelineLegend::minimumSizeHint() const { return {100, heightForWidth(std::max(width(), 100))}; }

void TTimelineLegend::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  Layout(width(), &painter);
}

TTimelinePage::TTimelinePage(const TTimingRecorder& recorder, TSession& session, QWidget* parent)
    : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 2, 0, 0);
  layout->setSpacing(2);

  auto* bar = new QHBoxLayout;
  bar->setContentsMargins(4, 0, 4, 0);
  bar->setSpacing(3);
  summary_ = new QLabel(this);
  summary_->setObjectName(QStringLiteral("timelinesummary"));
  summary_->setForegroundRole(QPalette::PlaceholderText);
  // The summary gives way first on a narrow page: the zoom stays readable.
  summary_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  bar->addWidget(summary_, 1);
  auto button = [this, bar](const char* name, const QString& text, const QString& tip) {
    auto* b = new QToolButton(this);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(text);
    b->setToolTip(tip);
    b->setAutoRaise(true);
    // A click leaves the keyboard focus where it was, so the view's own keys for zoom and End go
    // on working.
    b->setFocusPolicy(Qt::NoFocus);
    bar->addWidget(b);
    return b;
  };
  QToolButton* newest = button("timelinenewest", QStringLiteral("Newest"),
                               QStringLiteral("Show the newest rows and follow the steps (End)"));
  QToolButton* out =
      button("timelinezoomout", QString(QChar(0x2212)), QStringLiteral("Zoom out (-, Ctrl+wheel)"));
  zoomText_ = new QLabel(this);
  zoomText_->setObjectName(QStringLiteral("timelinezoom"));
  // Wide enough for the text of the largest zoom level, so the buttons do not shift as the number
  // changes. A longer level in kZoomLevels needs a longer sample here.
  zoomText_->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("48 px/cycle")) + 4);
  zoomText_->setAlignment(Qt::AlignCenter);
  bar->addWidget(zoomText_);
  QToolButton* in = button("timelinezoomin", QStringLiteral("+"), QStringLiteral("Zoom in (+, Ctrl+wheel)"));
  layout->addLayout(bar);

  view_ = new TTimelineView(recorder, session, this);
  view_->setObjectName(QStringLiteral("timeline"));
  // Sideways only, when the labels and some cycles do not fit the page.
  auto* area = new QScrollArea(this);
  area->setObjectName(QStringLiteral("timelinearea"));
  area->setFrameShape(QFrame::NoFrame);
  // The view fills the page but is not squeezed below the minimum width from FitLabels; past that
  // point this area scrolls. Up and down the view scrolls by itself.
  area->setWidgetResizable(true);
  area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area->setWidget(view_);
  layout->addWidget(area, 1);
  auto* legend = new TTimelineLegend(this);
  legend->setObjectName(QStringLiteral("timelinelegend"));
  layout->addWidget(legend);

  connect(in, &QToolButton::clicked, view_, &TTimelineView::ZoomIn);
  connect(out, &QToolButton::clicked, view_, &TTimelineView::ZoomOut);
  connect(newest, &QToolButton::clicked, view_, &TTimelineView::ShowNewest);
  connect(view_, &TTimelineView::ZoomChanged, this, &TTimelinePage::ShowZoom);
  // The recorder is held by reference and must outlive this connection, which ends with the page.
  connect(view_, &TTimelineView::RowsChanged, this, [this, &recorder] {
    const TExecutionHistory& history = recorder.History();
    if (history.Size() == 0) {
      summary_->clear();
      return;
    }
    // CycleEnd is exclusive, so the last cycle shown is one less.
    summary_->setText(QStringLiteral("%1 executions, cycles %2-%3")
                          .arg(history.Size())
                          .arg(history.Row(0).FirstCycle)
                          .arg(recorder.CycleEnd() - 1));
  });
  // ZoomChanged comes only with a change, so the first text is set by hand.
  ShowZoom(view_->CellWidth());
}

void TTimelinePage::ShowZoom(int cellWidth) {
  zoomText_->setText(QStringLiteral("%1 px/cycle").arg(cellWidth));
}

}  // namespace zarvik
