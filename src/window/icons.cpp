/*
 * Turns icon kinds into icons that are drawn from SVG resources whenever a size is asked for,
 * instead of being stored as bitmaps. An icon owns an engine, painting asks that engine for a
 * pixmap in device pixels, and a disabled icon is the same pixmap turned to a faint grey.
 */
#include "window/icons.h"

#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

namespace zarvik {

namespace {

// Renders the SVG at the size asked for; the disabled look is the style's
// (a pale grey of the same picture), so no plug-in is needed.
class TSvgIconEngine : public QIconEngine {
 public:
  explicit TSvgIconEngine(const QString& path) : path_(path), renderer_(path) {}

  // Drawn at the device's pixel ratio, so that it stays sharp on a
  // high-density screen.
  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    // A 24 by 24 rectangle on a screen with ratio 2 gets a 48 by 48 picture; setting the ratio on
    // it keeps its size on screen at 24.
    const qreal ratio = painter->device() != nullptr ? painter->device()->devicePixelRatioF() : 1.0;
    QPixmap picture = pixmap((QSizeF(rect.size()) * ratio).toSize(), mode, state);
    picture.setDevicePixelRatio(ratio);
    painter->drawPixmap(rect, picture);
  }

  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State /*state*/) override {
    QPixmap pixmap(size);
    // A new pixmap has undefined content, so it is cleared before the drawing.
    pixmap.fill(Qt::transparent);
    {
      // The inner scope ends the painter before the pixmap is converted or returned.
      QPainter painter(&pixmap);
      renderer_.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    }
    if (mode != QIcon::Disabled) return pixmap;
    // This format keeps colour and alpha apart, four bytes to a pixel, so that a scan line can be
    // read and written as QRgb.
    QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
      auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
      for (int x = 0; x < image.width(); ++x) {
        const int grey = qGray(line[x]);
        // The alpha shrinks to 110/255 of itself: 255 becomes 110, 128 becomes 55, and transparent
        // pixels stay transparent.
        line[x] = qRgba(grey, grey, grey, qAlpha(line[x]) * 110 / 255);
      }
    }
    return QPixmap::fromImage(image);
  }

  // A QSvgRenderer cannot be copied, so the copy loads the file again from its path.
  QIconEngine* clone() const override { return new TSvgIconEngine(path_); }

 private:
  QString path_;
  QSvgRenderer renderer_;
};

}  // namespace

QString IconPath(TIconKind kind) {
  // There is no default case, so a compiler that checks enum switches can point out a new kind
  // without a path. A value outside the enum gives an empty path.
  switch (kind) {
    case TIconKind::LoadCode: return QStringLiteral(":/icons/icons/load-code.svg");
    case TIconKind::LoadMemory: return QStringLiteral(":/icons/icons/load-memory.svg");
    case TIconKind::SaveMemory: return QStringLiteral(":/icons/icons/save-memory.svg");
    case TIconKind::Save: return QStringLiteral(":/icons/icons/save.svg");
    case TIconKind::Reset: return QStringLiteral(":/icons/icons/reset.svg");
    case TIconKind::Restart: return QStringLiteral(":/icons/icons/restart.svg");
    case TIconKind::Step: return QStringLiteral(":/icons/icons/step.svg");
    case TIconKind::StepBack: return QStringLiteral(":/icons/icons/step-back.svg");
    case TIconKind::Run: return QStringLiteral(":/icons/icons/run.svg");
    case TIconKind::Stop: return QStringLiteral(":/icons/icons/stop.svg");
    case TIconKind::Settings: return QStringLiteral(":/icons/icons/settings.svg");
    case TIconKind::Help: return QStringLiteral(":/icons/icons/help.svg");
    case TIconKind::Exit: return QStringLiteral(":/icons/icons/exit.svg");
    case TIconKind::App: return QStringLiteral(":/icons/zarvik.svg");
  }
  return {};
}

// QIcon takes ownership of the engine.
QIcon MakeIcon(TIconKind kind) { return QIcon(new TSvgIconEngine(IconPath(kind))); }

}  // namespace zarvik
