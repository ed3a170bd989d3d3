// Every message box, file dialog and shell request of the window goes
// through this one interface, so tests answer them without a person.
#pragma once

#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <functional>

#include "window/breakpoint_dialog.h"
#include "window/help_window.h"

namespace zarvik {

struct TSettingsValues;

// The answer to a question about unsaved changes.
enum class TUnsavedAnswer { Save, Discard, Cancel };

class TDialogs {
 public:
  virtual ~TDialogs() = default;
  // A message with OK and Cancel and no caption of its own; the answer is
  // not used.
  virtual void ShowMessage(const QString& text) = 0;
  // The error box of a command that an error ended.
  virtual void ShowError(const QString& text) = 0;
  // A message with the warning icon (a load that failed), OK and Cancel.
  virtual void ShowWarning(const QString& text) = 0;
  // True for OK.
  virtual bool AskOkCancel(const QString& title, const QString& text) = 0;
  // Save, Discard or Cancel for changes that would otherwise be lost.
  virtual TUnsavedAnswer AskSaveDiscardCancel(const QString& title, const QString& text) = 0;
  // A whole number from `minimum` to `maximum`; false when cancelled.
  virtual bool AskNumber(const QString& title, const QString& label, int minimum, int maximum,
                         int& value) = 0;
  // The chosen path, or empty text when the user cancelled. `filter` lists
  // file types as QFileDialog reads them ("Sources (*.zv);;All files (*)");
  // empty text offers every file.
  virtual QString OpenFile(const QString& filter) = 0;
  virtual QString SaveFile(const QString& filter) = 0;
  // The settings dialog over `values`; true when the user confirmed, and
  // `values` then holds what was chosen.
  virtual bool EditSettings(TSettingsValues& values) = 0;
  // Opens a document with the desktop's default application, or in the help
  // window when there is none; a "#name" after the path names a place in it.
  virtual void OpenDocument(const QString& path) = 0;
  // The breakpoint dialog of program line `line`: true when the user
  // confirmed a rule that passed `check`, which `spec` then holds.
  virtual bool EditBreakpoint(int /*line*/, TLineRuleSpec& /*spec*/, const TRuleCheck& /*check*/) {
    return false;
  }
};

// The real boxes and dialogs, modal on the window.
class TWidgetDialogs : public TDialogs {
 public:
  void SetParent(QWidget* parent) { parent_ = parent; }

  // How documents reach the desktop; tests put another in its place.
  std::function<bool(const QUrl&)> OpenExternally;

  void ShowMessage(const QString& text) override;
  void ShowError(const QString& text) override;
  void ShowWarning(const QString& text) override;
  bool AskOkCancel(const QString& title, const QString& text) override;
  TUnsavedAnswer AskSaveDiscardCancel(const QString& title, const QString& text) override;
  bool AskNumber(const QString& title, const QString& label, int minimum, int maximum, int& value) override;
  QString OpenFile(const QString& filter) override;
  QString SaveFile(const QString& filter) override;
  bool EditSettings(TSettingsValues& values) override;
  void OpenDocument(const QString& path) override;
  bool EditBreakpoint(int line, TLineRuleSpec& spec, const TRuleCheck& check) override;
  // The help window of the last document opened inside the application.
  THelpWindow* HelpWindow() const { return help_; }

 private:
  QPointer<QWidget> parent_;
  QPointer<THelpWindow> help_;
};

}  // namespace zarvik
