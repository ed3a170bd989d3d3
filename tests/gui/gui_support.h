// What the window tests share: dialogs answered from a script, settings kept
// in a temporary place, never in the user's own, and the fixture of a shown
// window over a fresh machine.
#pragma once

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QSettings>
#include <QSize>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

#include "core/machine.h"
#include "window/application.h"
#include "window/dialogs.h"
#include "window/main_window.h"
#include "window/window_settings.h"

namespace zarvik {

// Answers the window's boxes and dialogs from a script and records them.
class TScriptedDialogs : public TDialogs {
 public:
  QStringList Messages;
  QStringList Errors;
  QStringList Warnings;
  QStringList Questions;
  QStringList Documents;
  QStringList OpenAnswers;  // taken in turn; empty text cancels
  QStringList SaveAnswers;
  QStringList OpenFilters;  // the filter of every open and save dialog shown
  QStringList SaveFilters;
  bool AnswerOk = true;
  // The answers to questions about unsaved changes, taken in turn; Cancel
  // when none is left.
  QList<TUnsavedAnswer> UnsavedAnswers;
  QStringList UnsavedQuestions;
  // The answer of a number dialog; none cancels.
  std::optional<int> NumberAnswer;
  std::function<void()> DuringOpen;
  // Answers the settings dialog: changes the values and returns whether the
  // user confirmed. Unset: the dialog is cancelled.
  std::function<bool(TSettingsValues&)> SettingsAnswer;
  int SettingsShown = 0;

  void ShowMessage(const QString& text) override { Messages << text; }
  void ShowError(const QString& text) override { Errors << text; }
  // A warning is a message box too, with another icon.
  void ShowWarning(const QString& text) override {
    Warnings << text;
    Messages << text;
  }
  TUnsavedAnswer AskSaveDiscardCancel(const QString& title, const QString& text) override {
    UnsavedQuestions << title + QLatin1Char('|') + text;
    return UnsavedAnswers.isEmpty() ? TUnsavedAnswer::Cancel : UnsavedAnswers.takeFirst();
  }
  bool AskNumber(const QString& /*title*/, const QString& /*label*/, int minimum, int maximum,
                 int& value) override {
    if (!NumberAnswer) return false;
    value = std::clamp(*NumberAnswer, minimum, maximum);
    return true;
  }
  bool AskOkCancel(const QString& title, const QString& text) override {
    Questions << title + QLatin1Char('|') + text;
    return AnswerOk;
  }
  QString OpenFile(const QString& filter) override {
    OpenFilters << filter;
    if (DuringOpen) DuringOpen();
    return OpenAnswers.isEmpty() ? QString() : OpenAnswers.takeFirst();
  }
  QString SaveFile(const QString& filter) override {
    SaveFilters << filter;
    return SaveAnswers.isEmpty() ? QString() : SaveAnswers.takeFirst();
  }
  bool EditSettings(TSettingsValues& values) override {
    ++SettingsShown;
    return SettingsAnswer ? SettingsAnswer(values) : false;
  }
  void OpenDocument(const QString& path) override { Documents << path; }
  // Answers the breakpoint dialog: changes the rule (the check as the dialog
  // would make it) and returns whether the user confirmed. Unset: cancelled.
  std::function<bool(TLineRuleSpec&, const TRuleCheck&)> BreakpointAnswer;
  bool EditBreakpoint(int /*line*/, TLineRuleSpec& spec, const TRuleCheck& check) override {
    return BreakpointAnswer ? BreakpointAnswer(spec, check) : false;
  }
};

// Points every settings store of the test program at a temporary directory.
// Call once before any window exists; ClearSettings empties it between tests.
inline void UseTemporarySettings() {
  static QTemporaryDir dir;
  QStandardPaths::setTestModeEnabled(true);
  for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat}) {
    QSettings::setPath(format, QSettings::UserScope, dir.path());
    QSettings::setPath(format, QSettings::SystemScope, dir.path() + QStringLiteral("/system"));
  }
}

inline void ClearSettings() {
  QSettings store(QStringLiteral("Zarvik"), QStringLiteral("Zarvik"));
  store.clear();
  store.sync();
}

// The bundled definitions every test window starts with.
inline const QString kDefsPath = QStringLiteral(ZARVIK_SOURCE_DIR "/data/instructions.txt");

// A window over a fresh machine with scripted dialogs and a temporary
// directory for the files a test writes. A test class derives from it and
// calls SetUp from its init slot and TearDown from its cleanup slot.
class TWindowFixture {
 protected:
  // Settings emptied, then a reset machine with a fixed seed, the dialogs,
  // the directory and a shown window. An invalid size keeps the window's own.
  void SetUp(QSize windowSize = QSize()) {
    ClearSettings();
    machine_ = std::make_unique<TMachine>();
    ResetMachine(*machine_);
    dialogs_ = std::make_unique<TScriptedDialogs>();
    dir_ = std::make_unique<QTemporaryDir>();
    windowSize_ = windowSize;
    CreateWindow();
  }

  // A new window on the same machine and dialogs, as at the next start.
  void CreateWindow() {
    window_.reset();
    window_ = std::make_unique<TMainWindow>(*machine_, *dialogs_, kDefsPath.toStdString());
    window_->Session().Engine().SeedClock = [] { return 12345u; };
    if (windowSize_.isValid()) window_->resize(windowSize_);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
  }

  void TearDown() {
    window_.reset();
    dialogs_.reset();
    machine_.reset();
    dir_.reset();
  }

  // Writes `text` to `name` in the temporary directory; empty if it cannot.
  QString Write(const QString& name, const char* text) const {
    const QString path = dir_->filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return {};
    file.write(text);
    return path;
  }

  // The load button, with `path` as the answer of its file dialog.
  void Load(const QString& path) const {
    dialogs_->OpenAnswers << path;
    Trigger("ToolButton1");
  }

  QAction* Action(const char* name) const { return window_->findChild<QAction*>(QString::fromLatin1(name)); }

  void Trigger(const char* name) const {
    QAction* found = Action(name);
    QVERIFY2(found != nullptr, name);
    found->trigger();
  }

  void Click(const char* name) const {
    auto* widget = window_->findChild<QAbstractButton*>(QString::fromLatin1(name));
    QVERIFY2(widget != nullptr, name);
    QTest::mouseClick(widget, Qt::LeftButton);
  }

  QTableView* Table(const char* name) const {
    return window_->findChild<QTableView*>(QString::fromLatin1(name));
  }

  QStringList Log() const {
    QStringList lines;
    const TLogStore& log = window_->LogStore();
    for (std::size_t i = 0; i < log.Count(); ++i) lines << QString::fromStdString(log.Line(i));
    return lines;
  }

  // The last log line, or the one `back` lines before it.
  QString LastLog(int back = 0) const {
    const QStringList lines = Log();
    return lines.value(lines.size() - 1 - back);
  }

  // Cells of the code and memory views; rows count from 1 as the user sees them.
  QString CodeCell(int column, int row) const { return Cell("code", column, row); }
  QString MemoryCell(int column, int row) const { return Cell("memory", column, row); }

  // A click on a cell of the code view, scrolled into view first.
  void ClickCode(int column, int row, Qt::MouseButton button = Qt::LeftButton) const {
    QTableView* code = Table("code");
    const QModelIndex index = code->model()->index(row - 1, column);
    code->scrollTo(index);
    QTest::mouseClick(code->viewport(), button, Qt::NoModifier, code->visualRect(index).center());
  }

  std::unique_ptr<TMachine> machine_;
  std::unique_ptr<TScriptedDialogs> dialogs_;
  std::unique_ptr<TMainWindow> window_;
  std::unique_ptr<QTemporaryDir> dir_;

 private:
  QString Cell(const char* table, int column, int row) const {
    return Table(table)->model()->index(row - 1, column).data().toString();
  }

  QSize windowSize_;
};

// The main() of a window test program: the offscreen platform unless one is
// set, the C numeric locale, temporary settings, then the test class's slots.
template <typename TTest>
int RunWindowTests(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  UseCNumericLocale();
  UseTemporarySettings();
  TTest test;
  return QTest::qExec(&test, argc, argv);
}

}  // namespace zarvik
