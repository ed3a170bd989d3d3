// Find (Ctrl+F) in the front tab of the main area: the code view's
// instructions or the debug log's lines. The bar under the tabs takes the
// text (matched without regard to case), goes to the next or the previous
// match (Enter, Shift+Enter, F3, Shift+F3) and says how many lines match.
// The debug log can hold millions of lines: its matches are counted a slice
// at a time, between the window's other events, and a search that reaches
// past the counted lines waits for the count.
#pragma once

#include <QString>
#include <QWidget>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

class QLabel;
class QLineEdit;
class QTabWidget;
class QTableView;
class QTimer;

namespace zarvik {

class TLogStore;
class TLogView;
class TSession;

// Where `needle` occurs in `text` (regardless of case), as (start, length)
// pairs in characters, in order and apart; none for an empty needle.
std::vector<std::pair<int, int>> MatchSpans(const QString& text, const QString& needle);

class TFindBar : public QWidget {
  Q_OBJECT

 public:
  TFindBar(QTabWidget& tabs, QTableView& code, TSession& session, TLogView& log, const TLogStore& store,
           QWidget* parent = nullptr);

  // Shows the bar with its text selected, for the front tab.
  void Open();
  void Next() { Go(true); }
  void Previous() { Go(false); }
  // "3 of 12", "12 matches", "No match" (and "counting" while the log's
  // lines are still being counted).
  QString CountText() const;
  // Lines of the front tab that match, as far as counted.
  std::size_t Matches() const { return matches_.size(); }
  // Called when the log or the program changed, so that the count follows.
  void Refresh();

 signals:
  // A match was brought into view (the window shows the new selection).
  void Moved();
  // The text the views mark wherever it occurs; empty when the bar closes.
  void Highlight(const QString& text);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  enum class TTarget { None, Code, Log };
  TTarget Target() const;
  bool Matches(const QString& text) const;
  void Restart();
  void CountSlice();
  void Go(bool forward);
  std::ptrdiff_t CurrentLine() const;
  void Show(std::size_t line);
  void UpdateCount();

  QTabWidget& tabs_;
  QTableView& code_;
  TSession& session_;
  TLogView& log_;
  const TLogStore& store_;
  QLineEdit* text_ = nullptr;
  QLabel* count_ = nullptr;
  QTimer* slices_ = nullptr;

  TTarget target_ = TTarget::None;
  QString needle_;
  std::vector<std::size_t> matches_;  // rows (code, 0-based) or lines (log), in order
  std::size_t counted_ = 0;           // lines looked at so far
  uint64_t generation_ = 0;           // the log store's, as of the count
  std::ptrdiff_t shown_ = -1;         // the match shown last
  int pending_ = 0;                   // +1 / -1: a search waits for the count
};

}  // namespace zarvik
