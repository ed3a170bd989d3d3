// What the window tests share: dialogs answered from a script, and settings
// kept in a temporary place, never in the user's own.
#pragma once

#include <QSettings>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>

#include "ui/qt/dialogs.h"
#include "ui/qt/window_settings.h"

namespace zarvik {

// Answers the window's boxes and dialogs from a script and records them.
class TScriptedDialogs : public TDialogs {
 public:
  QStringList Messages;
  QStringList Errors;
  QStringList Questions;
  QStringList Documents;
  QStringList OpenAnswers;  // taken in turn; empty text cancels
  QStringList SaveAnswers;
  QStringList OpenFilters;  // the filter of every open and save dialog shown
  QStringList SaveFilters;
  bool AnswerOk = true;
  std::function<void()> DuringOpen;
  // Answers the settings dialog: changes the values and returns whether the
  // user confirmed. Unset: the dialog is cancelled.
  std::function<bool(TSettingsValues&)> SettingsAnswer;
  int SettingsShown = 0;

  void ShowMessage(const QString& text) override { Messages << text; }
  void ShowError(const QString& text) override { Errors << text; }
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

}  // namespace zarvik
