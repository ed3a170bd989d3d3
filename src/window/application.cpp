#include "window/application.h"

#include <QFontDatabase>
#include <QMessageBox>
#include <clocale>
#include <exception>

namespace zarvik {

TZarvikApplication::TZarvikApplication(int& argc, char** argv) : QApplication(argc, argv) {
  UseCNumericLocale();
}

bool TZarvikApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& error) {
    ShowErrorBox(activeWindow(), QString::fromStdString(error.what()));
  } catch (...) {
    ShowErrorBox(activeWindow(), QStringLiteral("Unknown error"));
  }
  return false;
}

void UseCNumericLocale() { std::setlocale(LC_NUMERIC, "C"); }

void ShowErrorBox(QWidget* parent, const QString& text) {
  // An error raised while its own box is up (a paint of the window behind
  // it, say) must not stack boxes without end.
  static bool showing = false;
  if (showing) return;
  showing = true;
  QMessageBox box(QMessageBox::Critical, QStringLiteral("Zarvik"), text, QMessageBox::Ok, parent);
  if (parent != nullptr) box.setFont(parent->font());
  box.exec();
  showing = false;
}

QFont MonospaceFont() {
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setStyleHint(QFont::Monospace);
  font.setPointSizeF(9.0);
  return font;
}

}  // namespace zarvik
