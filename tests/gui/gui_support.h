// What the window tests share: dialogs answered from a script.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

#include "ui/qt/dialogs.h"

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
  bool AnswerOk = true;
  std::function<void()> DuringOpen;

  void ShowMessage(const QString& text) override { Messages << text; }
  void ShowError(const QString& text) override { Errors << text; }
  bool AskOkCancel(const QString& title, const QString& text) override {
    Questions << title + QLatin1Char('|') + text;
    return AnswerOk;
  }
  QString OpenFile() override {
    if (DuringOpen) DuringOpen();
    return OpenAnswers.isEmpty() ? QString() : OpenAnswers.takeFirst();
  }
  QString SaveFile() override { return SaveAnswers.isEmpty() ? QString() : SaveAnswers.takeFirst(); }
  void OpenDocument(const QString& path) override { Documents << path; }
};

}  // namespace zarvik
