/*
 * Searches the tab in front, the code table or the debug log, for the typed text and keeps the
 * numbers of the matching lines in matches_. Restart fixes the target and the text and begins the
 * collection: the code is read at once, the log in slices run by a timer. Go picks the neighbour
 * of the current line from matches_, or leaves its direction in pending_ for CountSlice to finish
 * when the log is not yet read far enough. Refresh checks whether the collection must begin again
 * or go on before Go uses it.
 */
#include "window/find_bar.h"

#include <QAbstractItemModel>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <algorithm>

#include "debugger/session.h"
#include "present/code_view.h"
#include "present/debug_log.h"
#include "window/log_view.h"

namespace zarvik {

namespace {

// Lines of the log looked at in one slice: a few milliseconds' work.
constexpr std::size_t kSliceLines = 20000;

QToolButton* BarButton(const char* name, const QString& text, const QString& tip, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setText(text);
  button->setToolTip(tip);
  button->setAutoRaise(true);
  return button;
}

}  // namespace

TFindBar::TFindBar(QTabWidget& tabs, QTableView& code, TSession& session, TLogView& log,
                   const TLogStore& store, QWidget* parent)
    : QWidget(parent), tabs_(tabs), code_(code), session_(session), log_(log), store_(store) {
  setObjectName(QStringLiteral("findBar"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 2, 0, 0);
  row->setSpacing(4);
  row->addWidget(new QLabel(QStringLiteral("Find:"), this));
  text_ = new QLineEdit(this);
  text_->setObjectName(QStringLiteral("findText"));
  text_->setPlaceholderText(QStringLiteral("Text in the code or the debug log"));
  text_->setClearButtonEnabled(true);
  text_->installEventFilter(this);
  row->addWidget(text_, 1);
  auto* previous = BarButton("findPrevious", QStringLiteral("Previous"),
                             QStringLiteral("Previous match (Shift+F3)"), this);
  auto* next = BarButton("findNext", QStringLiteral("Next"), QStringLiteral("Next match (F3)"), this);
  row->addWidget(previous);
  row->addWidget(next);
  count_ = new QLabel(this);
  count_->setObjectName(QStringLiteral("findCount"));
  count_->setForegroundRole(QPalette::PlaceholderText);
  row->addWidget(count_);
  auto* close = BarButton("findClose", QStringLiteral("\u2715"), QStringLiteral("Close (Esc)"), this);
  row->addWidget(close);

  slices_ = new QTimer(this);
  // An interval of 0 runs a slice whenever the event loop has dealt with its waiting events, so
  // the window still responds during a long count.
  slices_->setInterval(0);
  connect(slices_, &QTimer::timeout, this, &TFindBar::CountSlice);
  connect(text_, &QLineEdit::textChanged, this, [this] { Restart(); });
  connect(next, &QToolButton::clicked, this, &TFindBar::Next);
  connect(previous, &QToolButton::clicked, this, &TFindBar::Previous);
  connect(close, &QToolButton::clicked, this, &QWidget::hide);
  connect(&tabs_, &QTabWidget::currentChanged, this, [this] {
    if (isVisible()) Restart();
  });
  hide();
}

void TFindBar::Open() {
  show();
  text_->setFocus(Qt::ShortcutFocusReason);
  text_->selectAll();
  // Refresh does nothing while the bar is hidden, so what was collected before may be out of date.
  Restart();
}

TFindBar::TTarget TFindBar::Target() const {
  QWidget* front = tabs_.currentWidget();
  if (front == &code_) return TTarget::Code;
  if (front == &log_) return TTarget::Log;
  return TTarget::None;
}

// Spans are (start, length) and do not overlap, as the search goes on behind each match: "aa" in
// "aaaa" gives (0, 2) and (2, 2). An empty needle must return early, since it would match at the
// same place for ever.
std::vector<std::pair<int, int>> MatchSpans(const QString& text, const QString& needle) {
  std::vector<std::pair<int, int>> spans;
  if (needle.isEmpty()) return spans;
  const auto length = static_cast<int>(needle.size());
  for (qsizetype at = text.indexOf(needle, 0, Qt::CaseInsensitive); at >= 0;
       at = text.indexOf(needle, at + length, Qt::CaseInsensitive)) {
    spans.emplace_back(static_cast<int>(at), length);
  }
  return spans;
}

void TFindBar::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  emit Highlight(QString());
}

bool TFindBar::Matches(const QString& text) const { return text.contains(needle_, Qt::CaseInsensitive); }

// The count begins again: a new text, another tab, or lines that went.
void TFindBar::Restart() {
  target_ = Target();
  needle_ = text_->text();
  matches_.clear();
  counted_ = 0;
  // -1 lets the next search start from the view's own cursor rather than from an old match.
  shown_ = -1;
  pending_ = 0;
  generation_ = store_.Generation();
  slices_->stop();
  emit Highlight(needle_);
  if (needle_.isEmpty() || target_ == TTarget::None) {
    UpdateCount();
    return;
  }
  if (target_ == TTarget::Code) {
    const QAbstractItemModel* model = code_.model();
    for (int row = 0; row < model->rowCount(); ++row) {
      const bool hit = Matches(model->index(row, TCodeView::kColumnUpper).data().toString()) ||
                       Matches(model->index(row, TCodeView::kColumnLower).data().toString());
      if (hit) matches_.push_back(static_cast<std::size_t>(row));
    }
    // Kept so that Refresh can notice a changed number of rows.
    counted_ = static_cast<std::size_t>(model->rowCount());
  } else {
    slices_->start();
  }
  UpdateCount();
}

void TFindBar::Refresh() {
  if (!isVisible() || needle_.isEmpty()) return;
  if (Target() != target_ || (target_ == TTarget::Log && store_.Generation() != generation_)) {
    Restart();
    return;
  }
  if (target_ == TTarget::Code && static_cast<std::size_t>(code_.model()->rowCount()) != counted_) {
    Restart();
    return;
  }
  // Lines added since the count ended are read from counted_ on; the earlier matches stay.
  if (target_ == TTarget::Log && counted_ < store_.Count() && !slices_->isActive()) slices_->start();
}

void TFindBar::CountSlice() {
  // The line numbers in matches_ hold for one generation only.
  if (store_.Generation() != generation_) {
    Restart();
    return;
  }
  const std::size_t total = store_.Count();
  // With 45000 lines the slices end at 20000, 40000 and 45000.
  const std::size_t end = std::min(total, counted_ + kSliceLines);
  const std::size_t before = matches_.size();
  for (std::size_t line = counted_; line < end; ++line) {
    if (Matches(QString::fromStdString(store_.Line(line)))) matches_.push_back(line);
  }
  counted_ = end;
  if (counted_ >= total) slices_->stop();
  // A search that waited: a match past the current line, or the count's end.
  if (pending_ > 0 && matches_.size() > before) {
    const std::ptrdiff_t from = CurrentLine();
    // Go found nothing past the current line among the earlier matches, so just the new ones are
    // looked at.
    for (std::size_t i = before; i < matches_.size(); ++i) {
      if (static_cast<std::ptrdiff_t>(matches_[i]) > from) {
        pending_ = 0;
        Show(matches_[i]);
        break;
      }
    }
  }
  if (pending_ != 0 && counted_ >= total) {
    const int direction = pending_;
    // Cleared first, as Go sets it again if the search must still wait. With the whole log read,
    // Go may wrap round.
    pending_ = 0;
    Go(direction > 0);
  }
  UpdateCount();
}

std::ptrdiff_t TFindBar::CurrentLine() const {
  if (shown_ >= 0) return shown_;
  if (target_ == TTarget::Code) return code_.currentIndex().isValid() ? code_.currentIndex().row() : -1;
  if (target_ == TTarget::Log) return log_.CursorLine();
  return -1;
}

void TFindBar::Go(bool forward) {
  // Opening restarts the count, so a search in a log that has lines waits in pending_ for the
  // slices.
  if (!isVisible()) {
    Open();
    if (needle_.isEmpty()) return;
  }
  Refresh();
  if (needle_.isEmpty() || target_ == TTarget::None) return;
  // The code is read in one go, so counted_ is compared with itself there and the count is
  // complete.
  const bool complete = counted_ >= (target_ == TTarget::Log ? store_.Count() : counted_);
  const std::ptrdiff_t from = CurrentLine();
  if (forward) {
    const auto next =
        std::upper_bound(matches_.begin(), matches_.end(), from,
                         [](std::ptrdiff_t a, std::size_t b) { return a < static_cast<std::ptrdiff_t>(b); });
    if (next != matches_.end()) {
      Show(*next);
    } else if (!complete) {
      pending_ = 1;
    } else if (!matches_.empty()) {
      Show(matches_.front());  // from the top again
    }
  } else {
    const auto at =
        std::lower_bound(matches_.begin(), matches_.end(), from,
                         [](std::size_t a, std::ptrdiff_t b) { return static_cast<std::ptrdiff_t>(a) < b; });
    if (at != matches_.begin()) {
      Show(*(at - 1));
    } else if (!complete) {
      pending_ = -1;  // the last match is not known yet
    } else if (!matches_.empty()) {
      Show(matches_.back());  // from the bottom again
    }
  }
  UpdateCount();
}

void TFindBar::Show(std::size_t line) {
  shown_ = static_cast<std::ptrdiff_t>(line);
  if (target_ == TTarget::Code) {
    const QModelIndex upper = code_.model()->index(static_cast<int>(line), TCodeView::kColumnUpper);
    const QModelIndex lower = code_.model()->index(static_cast<int>(line), TCodeView::kColumnLower);
    // A matching row has the text in at least one of the two cells, so when the upper one lacks
    // it, the lower one has it.
    const bool inLower = !Matches(upper.data().toString());
    const QModelIndex cell = inLower ? lower : upper;
    // The session's selection moves as a click on the cell would move it.
    session_.Code().SelectCell(cell.column(), cell.row() + 1);
    code_.setCurrentIndex(cell);
    code_.scrollTo(cell);
  } else if (target_ == TTarget::Log) {
    log_.ShowLine(static_cast<std::ptrdiff_t>(line));
  }
  emit Moved();
}

void TFindBar::UpdateCount() { count_->setText(CountText()); }

QString TFindBar::CountText() const {
  if (needle_.isEmpty() || target_ == TTarget::None) return {};
  const bool counting = target_ == TTarget::Log && counted_ < store_.Count();
  if (matches_.empty()) return counting ? QStringLiteral("counting\u2026") : QStringLiteral("No match");
  const auto at = std::lower_bound(matches_.begin(), matches_.end(),
                                   static_cast<std::size_t>(std::max<std::ptrdiff_t>(shown_, 0)));
  QString text;
  if (shown_ >= 0 && at != matches_.end() && static_cast<std::ptrdiff_t>(*at) == shown_) {
    // With matches 3, 8, 12 and 8 shown, this gives "2 of 3"; a line that holds the text several
    // times counts once.
    text = QStringLiteral("%1 of %2").arg(at - matches_.begin() + 1).arg(matches_.size());
  } else {
    text = QStringLiteral("%1 %2")
               .arg(matches_.size())
               .arg(matches_.size() == 1 ? QStringLiteral("match") : QStringLiteral("matches"));
  }
  return counting ? text + QStringLiteral(" so far") : text;
}

bool TFindBar::eventFilter(QObject* watched, QEvent* event) {
  if (watched == text_ && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      Go(!(key->modifiers() & Qt::ShiftModifier));
      // Returning true ends the key here, so the line edit does not handle it as well.
      return true;
    }
    if (key->key() == Qt::Key_Escape) {
      hide();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace zarvik
