#include "window/help_window.h"

#include <QTextBrowser>
#include <QVBoxLayout>

namespace zarvik {

THelpWindow::THelpWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("HelpWindow"));
  setWindowTitle(QStringLiteral("Zarvik Help"));
  setAttribute(Qt::WA_DeleteOnClose);
  resize(720, 600);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  browser_ = new QTextBrowser(this);
  browser_->setObjectName(QStringLiteral("HelpBrowser"));
  browser_->setOpenLinks(true);
  browser_->setOpenExternalLinks(false);
  layout->addWidget(browser_);
}

void THelpWindow::Show(const QUrl& url) {
  QUrl document = url;
  document.setFragment(QString());
  if (browser_->source() != document) browser_->setSource(document);
  if (url.hasFragment()) browser_->scrollToAnchor(url.fragment());
  show();
  raise();
  activateWindow();
}

}  // namespace zarvik
