/*
 * Asks the user through modal Qt dialogs and turns their outcomes into plain results: an enum, a
 * bool, a path or a value written back through a reference. They share parent_ as their parent,
 * and a call returns only once the dialog is closed. Documents take another path, to the desktop
 * first when the colours agree, else to one help window that is kept and reused.
 */
#include "window/dialogs.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

#include "window/application.h"
#include "window/help_window.h"
#include "window/theme.h"
#include "window/window_settings.h"

namespace zarvik {

namespace {

// A dialog at the window's font size: a window does not pass its font on.
void FollowFont(QWidget& dialog, const QWidget* parent) {
  if (parent != nullptr) dialog.setFont(parent->font());
}

}  // namespace

void TWidgetDialogs::ShowMessage(const QString& text) {
  QMessageBox box(QMessageBox::Information, QStringLiteral("Zarvik"), text,
                  QMessageBox::Ok | QMessageBox::Cancel, parent_);
  FollowFont(box, parent_);
  box.exec();
}

void TWidgetDialogs::ShowError(const QString& text) { ShowErrorBox(parent_, text); }

void TWidgetDialogs::ShowWarning(const QString& text) {
  QMessageBox box(QMessageBox::Warning, QStringLiteral("Zarvik"), text, QMessageBox::Ok | QMessageBox::Cancel,
                  parent_);
  FollowFont(box, parent_);
  box.exec();
}

TUnsavedAnswer TWidgetDialogs::AskSaveDiscardCancel(const QString& title, const QString& text) {
  QMessageBox box(QMessageBox::Warning, title, text,
                  QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, parent_);
  box.setDefaultButton(QMessageBox::Save);
  FollowFont(box, parent_);
  // Closing the box with Escape counts as Cancel, so Save and Discard are returned only when
  // chosen.
  switch (box.exec()) {
    case QMessageBox::Save: return TUnsavedAnswer::Save;
    case QMessageBox::Discard: return TUnsavedAnswer::Discard;
    default: return TUnsavedAnswer::Cancel;
  }
}

bool TWidgetDialogs::AskNumber(const QString& title, const QString& label, int minimum, int maximum,
                               int& value) {
  QInputDialog dialog(parent_);
  FollowFont(dialog, parent_);
  dialog.setWindowTitle(title);
  dialog.setLabelText(label);
  // The range goes in before the value, since the spin box clamps to the range it has at that
  // moment: with its usual 0 to 99, a value of 500 would become 99.
  dialog.setIntRange(minimum, maximum);
  dialog.setIntValue(value);
  if (dialog.exec() != QDialog::Accepted) return false;
  value = dialog.intValue();
  return true;
}

bool TWidgetDialogs::AskOkCancel(const QString& title, const QString& text) {
  QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Ok | QMessageBox::Cancel, parent_);
  box.setDefaultButton(QMessageBox::Ok);
  FollowFont(box, parent_);
  return box.exec() == QMessageBox::Ok;
}

QString TWidgetDialogs::OpenFile(const QString& filter) {
  return QFileDialog::getOpenFileName(parent_, QString(), QString(), filter);
}

QString TWidgetDialogs::SaveFile(const QString& filter) {
  return QFileDialog::getSaveFileName(parent_, QString(), QString(), filter);
}

bool TWidgetDialogs::EditSettings(TSettingsValues& values) {
  TSettingsDialog dialog(values, *this, parent_);
  FollowFont(dialog, parent_);
  if (dialog.exec() != QDialog::Accepted) return false;
  values = dialog.Values();
  return true;
}

void TWidgetDialogs::OpenDocument(const QString& path) {
  // fromLocalFile would take a '#' as part of the file name, so the fragment is split off first:
  // "a.html#add" has its hash at 6, giving the file "a.html" and the fragment "add".
  const qsizetype hash = path.indexOf(QLatin1Char('#'));
  QUrl url = QUrl::fromLocalFile(hash < 0 ? path : path.left(hash));
  if (hash >= 0) url.setFragment(path.mid(hash + 1));
  // A browser shows the page in the desktop's colours; when the window's are
  // others, or there is no browser, the window's own help window shows it.
  const bool inDesktopColours = CurrentScheme() == SchemeOfChoice(TThemeChoice::FollowDesktop);
  // A false result from either opener falls through to the help window.
  if (inDesktopColours && (OpenExternally ? OpenExternally(url) : QDesktopServices::openUrl(url))) return;
  // The QPointer turns null once the help window is destroyed, and a new one is then made;
  // otherwise the same window shows the next document.
  if (help_ == nullptr) {
    help_ = new THelpWindow(parent_);
    FollowFont(*help_, parent_);
  }
  help_->Show(url);
}

}  // namespace zarvik
