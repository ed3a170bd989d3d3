#include "window/application.h"

#include <QFontDatabase>
#include <QMessageBox>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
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

void ApplyZarvikTheme(QApplication& app) {
  if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) app.setStyle(fusion);
  QPalette p = app.style()->standardPalette();
  const QColor window(0xF3, 0xF4, 0xF7);
  const QColor text(0x1F, 0x24, 0x2B);
  p.setColor(QPalette::Window, window);
  p.setColor(QPalette::WindowText, text);
  p.setColor(QPalette::Base, Qt::white);
  p.setColor(QPalette::AlternateBase, QColor(0xF6, 0xF8, 0xFB));
  p.setColor(QPalette::Text, text);
  p.setColor(QPalette::Button, QColor(0xEC, 0xEE, 0xF2));
  p.setColor(QPalette::ButtonText, text);
  p.setColor(QPalette::Highlight, QColor(0x2F, 0x6F, 0xD0));
  p.setColor(QPalette::HighlightedText, Qt::white);
  p.setColor(QPalette::ToolTipBase, QColor(0xFF, 0xFB, 0xE6));
  p.setColor(QPalette::ToolTipText, text);
  p.setColor(QPalette::PlaceholderText, QColor(0x8A, 0x92, 0x9C));
  p.setColor(QPalette::Disabled, QPalette::Text, QColor(0x8A, 0x92, 0x9C));
  p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x8A, 0x92, 0x9C));
  p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x8A, 0x92, 0x9C));
  app.setPalette(p);
  QFont font = app.font();
  if (font.pointSizeF() < 9.0) font.setPointSizeF(9.0);
  app.setFont(font);
}

QFont MonospaceFont() {
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setStyleHint(QFont::Monospace);
  font.setPointSizeF(9.0);
  return font;
}

}  // namespace zarvik
