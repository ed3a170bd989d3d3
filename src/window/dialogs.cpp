#include "window/dialogs.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QUrl>

#include "window/application.h"
#include "window/window_settings.h"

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
  if (dialog.exec() != QDialog::Accepted) return false;
  values = dialog.Values();
  return true;
}

void TWidgetDialogs::OpenDocument(const QString& path) {
  const qsizetype hash = path.indexOf(QLatin1Char('#'));
  QUrl url = QUrl::fromLocalFile(hash < 0 ? path : path.left(hash));
  if (hash >= 0) url.setFragment(path.mid(hash + 1));
  QDesktopServices::openUrl(url);
}

}  // namespace zarvik
