// Column widths that follow the texts: a table's columns are as wide as the
// widest text of their header and of their rows, in the table's font (and
// in the bold font of marked cells), so that no value is cut; a table wider
// than its view scrolls. After a new model, font or format every row is
// measured (the rows on screen only in a table of very many rows); after a
// change of some cells, those cells; after a scroll, the rows on screen. The
// work is done at most once an event pass and only while the table shows,
// and widths only grow until Reset.
#pragma once

#include <QObject>
#include <QString>
#include <vector>

class QModelIndex;
class QTableView;
class QWidget;

namespace zarvik {

class TColumnFit : public QObject {
  Q_OBJECT

 public:
  // Fits the columns in `columns` (every column when empty) of `table`.
  explicit TColumnFit(QTableView* table, std::vector<int> columns = {});
  // Widths start again from the texts (after a change of font or format).
  void Reset();
  // Fits now rather than at the next event pass.
  void FitNow();
  // No column narrower than this text (the common width of a value).
  void SetMinimumText(const QString& text) { minimumText_ = text; }
  // `column` also takes what is left of the view's width (a last column).
  void SetFillingColumn(int column) { filling_ = column; }

  // Tables with more rows than this are measured on screen only.
  static constexpr int kAllRowsLimit = 4096;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ScheduleAll();
  void ScheduleVisible();
  void ScheduleRows(const QModelIndex& first, const QModelIndex& last);
  void AddRows(int first, int last);
  void Schedule();
  bool Fits(int column) const;
  int TextWidth(int column, int first, int last) const;
  int FillWidth(int column, int width) const;

  QTableView* table_;
  // Kept apart so that the filter never calls into a table that is being
  // destroyed: its viewport's last events arrive after the view's own
  // destructor has run.
  QWidget* viewport_;
  std::vector<int> columns_;
  bool scheduled_ = false;
  bool waiting_ = false;  // for the table to show
  bool shrink_ = true;
  bool all_ = true;  // every row is to be measured
  int first_ = -1;   // else the rows first_..last_ (none when first_ < 0)
  int last_ = -1;
  int filling_ = -1;
  int fillingText_ = 0;  // the widest text of the filling column
  QString minimumText_;
};

}  // namespace zarvik
