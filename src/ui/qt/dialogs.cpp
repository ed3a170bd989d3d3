/*
 * Carries out the program's dialog requests with Qt's own message boxes, file choosers and desktop
 * services, each box or chooser blocking its caller until the user closes it.
 */
#include "ui/qt/dialogs.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QUrl>

#include "ui/qt/application.h"

namespace zarvik {

void TWidgetDialogs::ShowMessage(const QString& text) {
  QMessageBox box(QMessageBox::Information, QStringLiteral("Zarvik"), text,
                  QMessageBox::Ok | QMessageBox::Cancel, parent_);
  box.exec();
}

void TWidgetDialogs::ShowError(const QString& text) { ShowErrorBox(parent_, text); }

bool TWidgetDialogs::AskOkCancel(const QString& title, const QString& text) {
  QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Ok | QMessageBox::Cancel, parent_);
  box.setDefaultButton(QMessageBox::Ok);
  // Enter confirms through the default button; Escape or closing the box counts as Cancel and
  // gives false.
  return box.exec() == QMessageBox::Ok;
}

// Gives a null string when the user cancels.
QString TWidgetDialogs::OpenFile() { return QFileDialog::getOpenFileName(parent_); }

QString TWidgetDialogs::SaveFile() { return QFileDialog::getSaveFileName(parent_); }

void TWidgetDialogs::OpenDocument(const QString& path) {
  // fromLocalFile builds a file URL, so a drive letter is not taken for a scheme.
  QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

}  // namespace zarvik
