// The debug log view. It paints the visible lines straight from the
// session's log store, formatting each only when it is on screen, and keeps
// no state per line: a run that writes a hundred million lines costs the
// view nothing but a scroll-bar range. (A list view lays out every row again
// whenever rows are appended, which takes longer than the steps themselves
// once the log holds millions of lines.)
#pragma once

#include <QAbstractScrollArea>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <string>

#include "present/debug_log.h"

namespace zarvik {

class TLogView : public QAbstractScrollArea {
  Q_OBJECT

 public:
  explicit TLogView(const TLogStore& store, QWidget* parent = nullptr);

  // Takes in the lines appended since the last call. While the view shows
  // the last line it keeps showing the last line.
  void Sync();
  std::size_t LineCount() const { return shown_; }
  std::size_t FirstVisibleLine() const;
  bool ShowsLastLine() const;
  // Lines anchor..cursor, in order; both -1 when nothing is selected.
  void Select(std::ptrdiff_t anchor, std::ptrdiff_t cursor);
  // The selected lines, at most kCopyLimit bytes of them: a larger
  // selection ends with a line that says how many lines were left out.
  QString SelectedText() const;
  void CopySelection() const;
  void SelectAll();
  // The line of the text cursor (-1: none), and a line selected and scrolled to.
  std::ptrdiff_t CursorLine() const { return cursor_; }
  void ShowLine(std::ptrdiff_t line);
  // Marks every occurrence of `text` in the lines (Find); empty: none.
  void SetFindText(const QString& text);
  static constexpr std::size_t kCopyLimit = std::size_t{16} << 20;

 signals:
  // "Clear log" in the context menu.
  void ClearRequested();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  int LineHeight() const;
  int VisibleLines() const;
  std::ptrdiff_t LineAt(int y) const;
  void UpdateScrollBars();
  void MoveCursor(std::ptrdiff_t line, bool extend);
  void EnsureVisible(std::ptrdiff_t line);

  const TLogStore& store_;
  std::size_t shown_ = 0;
  uint64_t generation_ = 0;  // the store's, as of the last Sync
  std::ptrdiff_t anchor_ = -1;
  std::ptrdiff_t cursor_ = -1;
  int widest_ = 0;  // widest line painted so far, in pixels
  QString findText_;
};

}  // namespace zarvik
