// The "Timeline" tab: the most recent line executions, one row each, on a
// cycle axis, with a thin lane per half that tells what the half did in each
// cycle. The view paints only the rows and cycles on screen straight from
// the recorder's history, so a long history costs nothing to show.
#pragma once

#include <QAbstractScrollArea>
#include <QColor>
#include <QString>
#include <QWidget>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "debugger/execution_history.h"
#include "debugger/session.h"
#include "window/timeline_arrows.h"

class QLabel;
class QToolButton;

namespace zarvik {

class TTimingRecorder;

// Fill colour of a cell kind (also the legend's).
QColor TimelineColor(TCellKind kind);

class TTimelineView : public QAbstractScrollArea {
  Q_OBJECT

 public:
  TTimelineView(const TTimingRecorder& recorder, TSession& session, QWidget* parent = nullptr);

  // Takes in the rows recorded since the last call. While the view shows the
  // newest row it keeps showing the newest row.
  void Sync();
  std::size_t RowCount() const { return shown_; }
  std::size_t FirstVisibleRow() const;
  bool Following() const;

  int CellWidth() const { return cellWidth_; }
  // The width of the line labels' column.
  int LabelWidth() const { return labelWidth_; }
  void ZoomIn();
  void ZoomOut();
  // Keeps the cycle under viewport x where it is.
  void SetCellWidth(int width, int anchorX);

  // Scrolls to the newest row; the view follows the steps again.
  void ShowNewest();
  // Scrolls so that row `index` and its first cycle are on screen.
  void ShowRow(std::size_t index);
  // The lane of `unit` (0 upper, 1 lower) of row `index` in `cycle`, in
  // viewport coordinates; empty when it is not on screen.
  QRect CellRect(std::size_t index, int64_t cycle, int unit) const;
  QString ToolTipAt(const QPoint& point) const;
  // The arrows drawn now: from the producer's cell to each held cell on
  // screen that names it (the producer's cell may be off screen).
  std::vector<TTimelineArrow> VisibleArrows() const;

 signals:
  void ZoomChanged(int cellWidth);
  // Rows came or went at a Sync.
  void RowsChanged();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool viewportEvent(QEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // The rows and cycles on screen (one more of each, half shown).
  struct TVisible {
    std::size_t FirstRow = 0;
    std::size_t EndRow = 0;
    int64_t FirstCycle = 0;
    int64_t EndCycle = 0;
  };
  struct THit {
    std::ptrdiff_t Row = -1;
    int Unit = -1;  // -1: the label column
    int64_t Cycle = 0;
  };
  void UpdateMetrics();
  void MeasureLabels();
  void FitLabels();
  void UpdateScrollBars();
  void FollowNewest();
  int VisibleRows() const;
  int ChartWidth() const;
  int64_t ContentWidth() const;
  int RowTop(std::size_t index) const;
  // Top of a half's lane in a row whose top is `rowTop`.
  int LaneTop(int rowTop, int unit) const { return rowTop + 2 + unit * (laneHeight_ + 2); }
  int CycleX(int64_t cycle) const;
  TVisible Visible() const;
  // A lane's cell in viewport coordinates, on screen or not.
  QRect CellBox(std::size_t index, int64_t cycle, int unit) const;
  THit HitAt(const QPoint& point) const;
  QString LineText(int line, int unit) const;
  void PaintRuler(QPainter& painter, int64_t firstCycle, int64_t endCycle, int tick);
  void PaintRow(QPainter& painter, std::size_t index, int64_t firstCycle, int64_t endCycle);
  void PaintLabel(QPainter& painter, std::size_t index);
  void PaintArrows(QPainter& painter, const TVisible& visible);

  const TTimingRecorder& recorder_;
  TSession& session_;
  uint64_t revision_ = ~uint64_t{0};
  std::size_t shown_ = 0;
  uint64_t firstSerial_ = 0;  // serial of the first kept row, to notice dropped rows
  int64_t axisStart_ = 0;     // cycle at content x 0
  int64_t axisEnd_ = 0;
  int cellWidth_ = 12;
  // Layout, from the font.
  int laneHeight_ = 11;
  int rowHeight_ = 26;
  int headerHeight_ = 18;
  int textWidth_ = 0;
  int labelWidth_ = 190;
  int numberWidth_ = 36;
  int charWidth_ = 7;
  // Reused by every paint, so that drawing the arrows allocates nothing.
  mutable std::vector<TTimelineArrow> arrows_;
};

// The legend: a swatch and a name per cell kind, wrapped to the width.
class TTimelineLegend : public QWidget {
  Q_OBJECT

 public:
  explicit TTimelineLegend(QWidget* parent = nullptr);
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int Layout(int width, QPainter* painter) const;
};

// The whole tab: zoom buttons above the chart, the legend below it.
class TTimelinePage : public QWidget {
  Q_OBJECT

 public:
  TTimelinePage(const TTimingRecorder& recorder, TSession& session, QWidget* parent = nullptr);
  TTimelineView* View() const { return view_; }

 private:
  void ShowZoom(int cellWidth);

  TTimelineView* view_ = nullptr;
  QLabel* zoomText_ = nullptr;
  QLabel* summary_ = nullptr;
};

}  // namespace zarvik
