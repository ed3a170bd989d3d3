// The help document inside the application, for a desktop without a browser:
// a window that renders the HTML and follows its links and anchors.
#pragma once

#include <QUrl>
#include <QWidget>

class QTextBrowser;

namespace zarvik {

class THelpWindow : public QWidget {
  Q_OBJECT

 public:
  explicit THelpWindow(QWidget* parent = nullptr);
  // Shows the document at `url`, scrolled to its fragment, and raises the window.
  void Show(const QUrl& url);
  QTextBrowser* Browser() const { return browser_; }

 private:
  QTextBrowser* browser_ = nullptr;
};

}  // namespace zarvik
