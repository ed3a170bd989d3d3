// The help document inside the application, for a desktop without a browser
// or in other colours than the desktop's: a window that renders the HTML in
// the window's colours and font size and follows its links and anchors.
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

 protected:
  void changeEvent(QEvent* event) override;

 private:
  // Reads the page again in the colours and font size in use.
  void Reread();

  QTextBrowser* browser_ = nullptr;
};

}  // namespace zarvik
