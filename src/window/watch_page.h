// The Watch tab: expressions over the machine with their values, refreshed
// with the other views. A watch that names a register, a lane or a memory
// word can stop a run after the step that writes it, and can take the
// machine back to the step that last wrote it.
#pragma once

#include <QStringList>
#include <QWidget>

#include "debugger/expression.h"
#include "debugger/session.h"

class QLineEdit;
class QPushButton;
class QTableWidget;

namespace zarvik {

class TWatchPage : public QWidget {
  Q_OBJECT

 public:
  explicit TWatchPage(TSession& session, QWidget* parent = nullptr);

  // Adds a watch; false (with the reason shown) when it does not parse.
  bool AddWatch(const QString& text, bool stopOnWrite = false);
  QStringList Watches() const;
  // The value column again, from the machine as it is now.
  void Refresh();
  // Watchpoints go into the session from the checked rows.
  void ApplyWatchpoints();

 signals:
  void ReverseContinueAsked();
  void WriterAsked(const TWatchTarget& target);

 private:
  void AddClicked();
  void RemoveClicked();
  void WriterClicked();
  bool SelectedTarget(TWatchTarget& target) const;
  void ShowProblem(const QString& text);

  TSession& session_;
  QTableWidget* table_ = nullptr;
  QLineEdit* entry_ = nullptr;
  QLineEdit* problem_ = nullptr;
  QPushButton* writer_ = nullptr;
  bool filling_ = false;
};

}  // namespace zarvik
