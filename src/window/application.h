// The application object of the window: the last catch for errors that leave
// an event handler, the fonts and the numeric locale.
#pragma once

#include <QApplication>
#include <QFont>

namespace zarvik {

class TZarvikApplication : public QApplication {
 public:
  TZarvikApplication(int& argc, char** argv);

  // Qt carries no exceptions through its event loop: an error that escapes a
  // handler ends that handler, is shown in the error box, and the loop goes on.
  bool notify(QObject* receiver, QEvent* event) override;
};

// Puts the numeric locale back to "C" after Qt took it from the environment:
// the views' printf formats and the readers expect a decimal point.
void UseCNumericLocale();

// The fixed-pitch font of code, registers, memory and log.
QFont MonospaceFont();

// The standard error box, also when no window exists yet.
void ShowErrorBox(QWidget* parent, const QString& text);

}  // namespace zarvik
