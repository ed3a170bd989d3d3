// Column widths that follow the texts: a table's columns grow to the widest
// text of their header and of the rows on screen, in the table's font (and
// in the bold font of marked cells), so that no value is cut. The widths are
// worked out after the model or the scroll position changed, at most once an
// event pass and only while the table shows, and only grow until Reset (a
// new font or format).
#pragma once

#include <QObject>
#include <QString>
#include <vector>

class QTableView;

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

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Schedule();
  bool Fits(int column) const;
  int TextWidth(int column) const;

  QTableView* table_;
  std::vector<int> columns_;
  bool scheduled_ = false;
  bool waiting_ = false;  // for the table to show
  bool shrink_ = true;
  QString minimumText_;
};

}  // namespace zarvik
