// Every message box, file dialog and shell request of the window goes
// through this one interface, so tests answer them without a person.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

namespace zarvik {

struct TSettingsValues;

class TDialogs {
 public:
  virtual ~TDialogs() = default;
  // A message with OK and Cancel and no caption of its own; the answer is
  // not used.
  virtual void ShowMessage(const QString& text) = 0;
  // The error box of a command that an error ended.
  virtual void ShowError(const QString& text) = 0;
  // True for OK.
  virtual bool AskOkCancel(const QString& title, const QString& text) = 0;
  // The chosen path, or empty text when the user cancelled. `filter` lists
  // file types as QFileDialog reads them ("Sources (*.zv);;All files (*)");
  // empty text offers every file.
  virtual QString OpenFile(const QString& filter) = 0;
  virtual QString SaveFile(const QString& filter) = 0;
  // The settings dialog over `values`; true when the user confirmed, and
  // `values` then holds what was chosen.
  virtual bool EditSettings(TSettingsValues& values) = 0;
  // Opens a document with the desktop's default application; a "#name"
  // after the path names a place in it.
  virtual void OpenDocument(const QString& path) = 0;
};

// The real boxes and dialogs, modal on the window.
class TWidgetDialogs : public TDialogs {
 public:
  void SetParent(QWidget* parent) { parent_ = parent; }

  void ShowMessage(const QString& text) override;
  void ShowError(const QString& text) override;
  bool AskOkCancel(const QString& title, const QString& text) override;
  QString OpenFile(const QString& filter) override;
  QString SaveFile(const QString& filter) override;
  bool EditSettings(TSettingsValues& values) override;
  void OpenDocument(const QString& path) override;

 private:
  QPointer<QWidget> parent_;
};

}  // namespace zarvik
