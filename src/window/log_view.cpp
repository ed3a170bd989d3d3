/*
 * Paints a log straight from its store, fetching only the lines on screen, so the cost of a
 * repaint does not grow with the log. The vertical scroll bar counts lines, not pixels. Sync()
 * takes over the store's line count and must run after the store changed; painting, the mouse and
 * the keys all work within that count. A selection is a pair of line indexes, the fixed anchor and
 * the moving cursor, with -1 for none.
 */
#include "window/log_view.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <climits>

#include "window/find_bar.h"
#include "window/theme.h"

namespace zarvik {

namespace {

constexpr int kMargin = 4;

// Colours by kind of line make stalls and completions easy to find.
QColor LineColor(const std::string& line, const QColor& text) {
  // The first match wins, so the two special results must be tested before the plain "Result: ".
  // rfind with position 0 tests only the start of the line, without searching the rest.
  if (line.rfind("Result: STALL", 0) == 0) return ThemeColor(TThemeColor::LogStall);
  if (line.rfind("Result: WARNING", 0) == 0) return ThemeColor(TThemeColor::LogWarning);
  if (line.rfind("Result: ", 0) == 0) return ThemeColor(TThemeColor::LogResult);
  if (line.rfind("Instruction line ", 0) == 0) return ThemeColor(TThemeColor::LogInstruction);
  if (line.rfind("Status=", 0) == 0 || line.rfind("Program ", 0) == 0)
    return ThemeColor(TThemeColor::LogStatus);
  if (line.find("breakpoint") != std::string::npos) return ThemeColor(TThemeColor::LogWarning);
  return text;
}

}  // namespace

TLogView::TLogView(const TLogStore& store, QWidget* parent) : QAbstractScrollArea(parent), store_(store) {
  setFocusPolicy(Qt::StrongFocus);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  viewport()->setBackgroundRole(QPalette::Base);
  viewport()->setAutoFillBackground(true);
  viewport()->setCursor(Qt::IBeamCursor);

  auto* copy = new QAction(QStringLiteral("Copy"), this);
  copy->setShortcut(QKeySequence::Copy);
  // The shortcuts act only while this view has the focus, so Ctrl+C in a text field elsewhere
  // keeps its own meaning.
  copy->setShortcutContext(Qt::WidgetShortcut);
  connect(copy, &QAction::triggered, this, &TLogView::CopySelection);
  auto* all = new QAction(QStringLiteral("Select All"), this);
  all->setShortcut(QKeySequence::SelectAll);
  all->setShortcutContext(Qt::WidgetShortcut);
  connect(all, &QAction::triggered, this, &TLogView::SelectAll);
  auto* clear = new QAction(QStringLiteral("Clear log"), this);
  clear->setObjectName(QStringLiteral("clearLog"));
  connect(clear, &QAction::triggered, this, &TLogView::ClearRequested);
  addAction(copy);
  addAction(all);
  addAction(clear);
  setContextMenuPolicy(Qt::ActionsContextMenu);
}

int TLogView::LineHeight() const { return fontMetrics().height() + 1; }

// Whole lines only: a viewport of 205 pixels with lines of 20 gives 10. The minimum of 1 keeps the
// page step usable in a tiny viewport.
int TLogView::VisibleLines() const { return std::max(1, viewport()->height() / LineHeight()); }

std::size_t TLogView::FirstVisibleLine() const {
  return static_cast<std::size_t>(verticalScrollBar()->value());
}

bool TLogView::ShowsLastLine() const {
  // Also true when all lines fit, as value and maximum are then both 0; a short log therefore
  // starts to follow its end once it outgrows the view.
  return verticalScrollBar()->value() >= verticalScrollBar()->maximum();
}

void TLogView::Sync() {
  // Scroll bars count in int, so lines beyond INT_MAX are not shown.
  const std::size_t count = std::min<std::size_t>(store_.Count(), INT_MAX);
  if (store_.Generation() != generation_) {
    // Lines went: what the rows showed moved, so the selection goes.
    generation_ = store_.Generation();
    // Must be read before the range changes, since the new maximum would make the old position
    // look like the middle of the log.
    const bool atEnd = ShowsLastLine();
    shown_ = count;
    anchor_ = cursor_ = -1;
    UpdateScrollBars();
    if (atEnd) verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    viewport()->update();
    return;
  }
  if (count == shown_) return;
  const bool atEnd = ShowsLastLine();
  const std::size_t first = FirstVisibleLine();
  const bool grewOnScreen = shown_ < first + static_cast<std::size_t>(VisibleLines()) + 1;
  shown_ = count;
  UpdateScrollBars();
  if (atEnd) verticalScrollBar()->setValue(verticalScrollBar()->maximum());
  if (atEnd || grewOnScreen) viewport()->update();
}

void TLogView::UpdateScrollBars() {
  QScrollBar* v = verticalScrollBar();
  const int visible = VisibleLines();
  // The last position puts the last line at the bottom: 100 lines with 10 visible give 0 to 90.
  v->setRange(0, std::max(0, static_cast<int>(shown_) - visible));
  v->setPageStep(visible);
  v->setSingleStep(1);
  QScrollBar* h = horizontalScrollBar();
  h->setRange(0, std::max(0, widest_ + 2 * kMargin - viewport()->width()));
  h->setPageStep(viewport()->width());
  h->setSingleStep(fontMetrics().horizontalAdvance(QLatin1Char('0')) * 4);
}

void TLogView::resizeEvent(QResizeEvent* event) {
  // Taken before the resize, so that a view at the end stays there when its number of visible
  // lines changes.
  const bool atEnd = ShowsLastLine();
  QAbstractScrollArea::resizeEvent(event);
  UpdateScrollBars();
  if (atEnd) verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void TLogView::changeEvent(QEvent* event) {
  QAbstractScrollArea::changeEvent(event);
  if (event->type() == QEvent::FontChange) UpdateScrollBars();
}

void TLogView::scrollContentsBy(int, int) { viewport()->update(); }

void TLogView::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  painter.setFont(font());
  const QFontMetrics metrics = fontMetrics();
  const int height = LineHeight();
  const int charWidth = metrics.horizontalAdvance(QLatin1Char('0'));
  const QPalette& pal = palette();
  const QColor text = pal.color(QPalette::Text);
  const std::size_t first = FirstVisibleLine();
  // Two rows more than fit: one for the row cut off at the bottom, one to spare.
  const std::size_t end = std::min(shown_, first + static_cast<std::size_t>(VisibleLines()) + 2);
  // If either end is -1, low is negative and no row counts as selected.
  const std::ptrdiff_t low = std::min(anchor_, cursor_);
  const std::ptrdiff_t high = std::max(anchor_, cursor_);
  const int x = kMargin - horizontalScrollBar()->value();
  int widest = widest_;
  for (std::size_t i = first; i < end; ++i) {
    const int y = static_cast<int>(i - first) * height;
    const std::string line = store_.Line(i);
    const auto index = static_cast<std::ptrdiff_t>(i);
    const bool selected = low >= 0 && index >= low && index <= high;
    if (selected) painter.fillRect(0, y, viewport()->width(), height, ThemeColor(TThemeColor::SoftSelection));
    painter.setPen(selected ? ThemeColor(TThemeColor::SoftSelectionText) : LineColor(line, text));
    const QString shown = QString::fromStdString(line);
    painter.drawText(x, y + metrics.ascent(), shown);
    // Find's matches in the text colour on their mark.
    for (const auto& [start, length] : MatchSpans(shown, findText_)) {
      const QString match = shown.mid(start, length);
      // The match is drawn again over the finished line, starting where the text before it ends.
      const int left = x + metrics.horizontalAdvance(shown.left(start));
      painter.fillRect(left, y, metrics.horizontalAdvance(match), height, ThemeColor(TThemeColor::FindMatch));
      painter.save();
      painter.setPen(text);
      painter.drawText(left, y + metrics.ascent(), match);
      painter.restore();
    }
    // The width is estimated as characters times the width of "0", and only from lines painted so
    // far, so the horizontal range grows as longer lines come into view.
    widest = std::max(widest, static_cast<int>(shown.size()) * charWidth);
  }
  // Only a growth touches the scroll bars; a repaint of the same lines finds nothing new, so
  // painting does not keep triggering itself.
  if (widest != widest_) {
    widest_ = widest;
    UpdateScrollBars();
  }
}

std::ptrdiff_t TLogView::LineAt(int y) const {
  if (shown_ == 0) return -1;
  const auto line = static_cast<std::ptrdiff_t>(FirstVisibleLine()) + std::max(0, y) / LineHeight();
  return std::min(line, static_cast<std::ptrdiff_t>(shown_) - 1);
}

void TLogView::EnsureVisible(std::ptrdiff_t line) {
  QScrollBar* v = verticalScrollBar();
  const int visible = VisibleLines();
  if (line < v->value()) v->setValue(static_cast<int>(line));
  if (line >= v->value() + visible) v->setValue(static_cast<int>(line) - visible + 1);
}

void TLogView::MoveCursor(std::ptrdiff_t line, bool extend) {
  // An empty log would give the clamp below an upper bound of -1, under its lower bound, which
  // std::clamp does not allow.
  if (shown_ == 0) return;
  line = std::clamp<std::ptrdiff_t>(line, 0, static_cast<std::ptrdiff_t>(shown_) - 1);
  cursor_ = line;
  // Extending keeps the anchor, so the selection spans from it to the new line; without an anchor
  // the selection begins here.
  if (!extend || anchor_ < 0) anchor_ = line;
  EnsureVisible(line);
  viewport()->update();
}

// Stores the indexes unchecked; ShowLine and SelectAll compare with shown_ first.
void TLogView::Select(std::ptrdiff_t anchor, std::ptrdiff_t cursor) {
  anchor_ = anchor;
  cursor_ = cursor;
  viewport()->update();
}

void TLogView::SetFindText(const QString& text) {
  if (text == findText_) return;
  findText_ = text;
  viewport()->update();
}

void TLogView::ShowLine(std::ptrdiff_t line) {
  // The negative test comes first because the cast would turn -1 into a huge index.
  if (line < 0 || static_cast<std::size_t>(line) >= shown_) return;
  Select(line, line);
  EnsureVisible(line);
}

void TLogView::SelectAll() {
  if (shown_ == 0) return;
  Select(0, static_cast<std::ptrdiff_t>(shown_) - 1);
}

void TLogView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QAbstractScrollArea::mousePressEvent(event);
    return;
  }
  const std::ptrdiff_t line = LineAt(event->position().toPoint().y());
  if (line < 0) return;
  cursor_ = line;
  if (!(event->modifiers() & Qt::ShiftModifier) || anchor_ < 0) anchor_ = line;
  viewport()->update();
}

void TLogView::mouseMoveEvent(QMouseEvent* event) {
  // Sync can drop the selection during a drag; the drag then does nothing until the next press.
  if (!(event->buttons() & Qt::LeftButton) || anchor_ < 0) return;
  const int y = event->position().toPoint().y();
  // Dragging past an edge scrolls.
  if (y < 0) verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
  if (y >= viewport()->height()) verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  // Read after the scroll step, so the line that just came into view is taken. The height is
  // capped to the viewport, so the cursor does not run ahead of the scrolling.
  const std::ptrdiff_t line = LineAt(std::min(y, viewport()->height() - 1));
  if (line >= 0 && line != cursor_) {
    cursor_ = line;
    viewport()->update();
  }
}

void TLogView::keyPressEvent(QKeyEvent* event) {
  const bool extend = event->modifiers() & Qt::ShiftModifier;
  // Without a cursor the keys start from the top line on screen, so Down goes to the line after
  // it.
  const std::ptrdiff_t at = cursor_ >= 0 ? cursor_ : static_cast<std::ptrdiff_t>(FirstVisibleLine());
  const int page = VisibleLines();
  switch (event->key()) {
    case Qt::Key_Up: MoveCursor(at - 1, extend); break;
    case Qt::Key_Down: MoveCursor(at + 1, extend); break;
    case Qt::Key_PageUp: MoveCursor(at - page, extend); break;
    case Qt::Key_PageDown: MoveCursor(at + page, extend); break;
    case Qt::Key_Home: MoveCursor(0, extend); break;
    case Qt::Key_End: MoveCursor(static_cast<std::ptrdiff_t>(shown_) - 1, extend); break;
    // Other keys go to the base class, and the return leaves it to decide whether the event is
    // accepted.
    default: QAbstractScrollArea::keyPressEvent(event); return;
  }
  event->accept();
}

QString TLogView::SelectedText() const {
  if (anchor_ < 0 || cursor_ < 0) return {};
  const auto low = static_cast<std::size_t>(std::min(anchor_, cursor_));
  const auto high = std::min(static_cast<std::size_t>(std::max(anchor_, cursor_)), shown_ - 1);
  std::string text;
  for (std::size_t i = low; i <= high; ++i) {
    if (text.size() >= kCopyLimit) {
      text += "(" + std::to_string(high - i + 1) + " more lines not copied: a copy takes at most " +
              std::to_string(kCopyLimit >> 20) + " MiB)\n";
      break;
    }
    text += store_.Line(i);
    text += '\n';
  }
  return QString::fromStdString(text);
}

void TLogView::CopySelection() const {
  const QString text = SelectedText();
  // With nothing selected the clipboard keeps its content.
  if (!text.isEmpty()) QGuiApplication::clipboard()->setText(text);
}

}  // namespace zarvik
