/*
 * Shows help pages in a separate window and rewrites each page as it is loaded. The colours and
 * sizes are fixed into the HTML at load time, so a change of scheme or font has to load the page
 * again, and the scroll position is carried over by hand.
 */
#include "window/help_window.h"

#include <QEvent>
#include <QFontInfo>
#include <QScrollBar>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "window/help_style.h"
#include "window/theme.h"

namespace zarvik {

namespace {

// Reads the help pages in the window's colours.
class THelpBrowser : public QTextBrowser {
 public:
  using QTextBrowser::QTextBrowser;

  // Only HTML is rewritten; images and other resources pass through. Bytes are read as UTF-8. With
  // window text 18 pixels high the scale is 18 / 15 = 1.2. QFontInfo is asked because a font set
  // in points has no pixel size of its own.
  QVariant loadResource(int type, const QUrl& name) override {
    QVariant resource = QTextBrowser::loadResource(type, name);
    if (type != QTextDocument::HtmlResource || !resource.isValid()) return resource;
    const QString html = resource.userType() == QMetaType::QString
                             ? resource.toString()
                             : QString::fromUtf8(resource.toByteArray());
    // The body text as large as the window's text.
    const double scale = static_cast<double>(QFontInfo(font()).pixelSize()) / kHelpBodyPixels;
    return HelpPageInScheme(html, CurrentScheme(), scale);
  }
};

}  // namespace

THelpWindow::THelpWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("HelpWindow"));
  setWindowTitle(QStringLiteral("Zarvik Help"));
  // Closing deletes the window, so a pointer kept to it elsewhere dangles afterwards unless it is
  // guarded.
  setAttribute(Qt::WA_DeleteOnClose);
  resize(720, 600);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  browser_ = new THelpBrowser(this);
  browser_->setObjectName(QStringLiteral("HelpBrowser"));
  browser_->setOpenLinks(true);
  browser_->setOpenExternalLinks(false);
  layout->addWidget(browser_);
  // A change of scheme reads the page again in the new colours.
  KeepThemed(this, [this] { Reread(); });
}

void THelpWindow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::FontChange) Reread();
}

void THelpWindow::Reread() {
  if (browser_->source().isEmpty()) return;
  // Where it was, as near as the new sizes allow.
  const QScrollBar* bar = browser_->verticalScrollBar();
  // The position is kept as a share of the range: 300 of 1200 is 0.25, which becomes 400 when the
  // new range is 1600. A page without scrolling has a maximum of 0 and counts as its top.
  const double at = bar->maximum() > 0 ? static_cast<double>(bar->value()) / bar->maximum() : 0.0;
  browser_->reload();
  browser_->verticalScrollBar()->setValue(static_cast<int>(at * browser_->verticalScrollBar()->maximum()));
}

void THelpWindow::Show(const QUrl& url) {
  QUrl document = url;
  document.setFragment(QString());
  // The document is compared and loaded without its fragment, so asking for another anchor of the
  // page on show needs just the scroll below.
  if (browser_->source() != document) browser_->setSource(document);
  if (url.hasFragment()) browser_->scrollToAnchor(url.fragment());
  show();
  raise();
  activateWindow();
}

}  // namespace zarvik
