// The "Bottlenecks" tab: the tuning assistant over the Editor's text (the
// window's program) and the memory image the window loaded last. It runs
// the program on a machine of its own and shows each loop with its
// cycles per iteration and the chain of waits that bounds it, every line's
// "Waits on" breakdown (the line each held cycle waits for), a what-if rerun
// with one timing changed, and the scheduler's proven reordering as a diff
// that Apply puts into the Editor (one edit: undone and saved like any).
#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <string>

#include "core/defs.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;

namespace zarvik {

class TBottlenecksPage : public QWidget {
  Q_OBJECT

 public:
  // `defs` are the window's definitions; `source` gives the Editor's text.
  TBottlenecksPage(const TInstrDefs& defs, std::function<QString()> source, QWidget* parent = nullptr);

  // Runs the Editor's program and shows its loops and waits.
  void Analyse();
  // Schedules the Editor's program and shows the preview.
  void Preview();
  void WhatIf();
  // The memory image the window loaded: every run here starts from it
  // (`text` empty: from zeros).
  void SetMemoryImage(const QString& name, const std::string& text);

 signals:
  // Apply: the scheduled source for the Editor.
  void ApplyRequested(const QString& source);

 private:
  const TInstrDefs& defs_;
  std::function<QString()> source_;
  QTreeWidget* loops_ = nullptr;
  QTreeWidget* waits_ = nullptr;
  QLineEdit* change_ = nullptr;
  QPlainTextEdit* preview_ = nullptr;
  QPushButton* apply_ = nullptr;
  QLabel* status_ = nullptr;
  QString scheduled_;
  QString memoryName_;
  std::string memoryImage_;
};

}  // namespace zarvik
