// The debug log view: a list over the session's log store. Lines are
// formatted only when shown; growth is announced in batches.
#pragma once

#include <QAbstractListModel>
#include <QListView>

#include "ui/debug_log.h"

namespace zarvik {

class TLogModel : public QAbstractListModel {
  Q_OBJECT

 public:
  explicit TLogModel(const TLogStore& store, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

  // Announces the lines appended since the last call. Returns whether any.
  bool Sync();
  QString LineText(int row) const;

 private:
  const TLogStore& store_;
  int shown_ = 0;
};

// Read-only, with copying of the selected lines (Ctrl+C), and following the
// end while the user has not scrolled away from it.
class TLogView : public QListView {
  Q_OBJECT

 public:
  explicit TLogView(QWidget* parent = nullptr);
  void SetLogModel(TLogModel* model);
  void Sync();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void CopySelection();
  TLogModel* model_ = nullptr;
  bool followEnd_ = true;
};

}  // namespace zarvik
