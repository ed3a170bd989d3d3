#include "window/icons.h"

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <cmath>

namespace zarvik {

namespace {

const QColor kBlue(0x2F, 0x6F, 0xD0);
const QColor kGreen(0x2E, 0x9B, 0x4F);
const QColor kRed(0xD0, 0x45, 0x45);
const QColor kAmber(0xE3, 0xA3, 0x2F);
const QColor kTeal(0x1C, 0x94, 0x96);
const QColor kSlate(0x5D, 0x66, 0x70);
const QColor kPaper(0xFF, 0xFF, 0xFF);

// Paints one icon on a 24 by 24 design grid.
class TIconPainter {
 public:
  TIconPainter(QPainter& painter, bool disabled) : p_(painter), disabled_(disabled) {}

  QColor Tone(const QColor& color) const {
    if (!disabled_) return color;
    const int grey = qGray(color.rgb());
    QColor out(grey, grey, grey);
    out.setAlpha(110);
    return out;
  }
  QPen Pen(const QColor& color, qreal width) const {
    QPen pen(Tone(color), width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
  }

  void Draw(TIconKind kind) {
    p_.setRenderHint(QPainter::Antialiasing);
    switch (kind) {
      case TIconKind::LoadCode: LoadCode(); break;
      case TIconKind::LoadMemory: LoadMemory(); break;
      case TIconKind::SaveMemory: SaveMemory(); break;
      case TIconKind::Save: Save(); break;
      case TIconKind::Reset: Reset(); break;
      case TIconKind::Restart: Restart(); break;
      case TIconKind::Step: Step(); break;
      case TIconKind::StepBack: StepBack(); break;
      case TIconKind::Run: Run(); break;
      case TIconKind::Stop: Stop(); break;
      case TIconKind::Settings: Settings(); break;
      case TIconKind::Help: Help(); break;
      case TIconKind::Exit: Exit(); break;
      case TIconKind::App: App(); break;
    }
  }

 private:
  void Arrowhead(QPointF tip, qreal angleDegrees, qreal size, const QColor& color) {
    const qreal a = angleDegrees * M_PI / 180.0;
    const QPointF back(std::cos(a) * size, std::sin(a) * size);
    const QPointF side(-std::sin(a) * size * 0.7, std::cos(a) * size * 0.7);
    QPainterPath head;
    head.moveTo(tip);
    head.lineTo(tip - back + side);
    head.lineTo(tip - back - side);
    head.closeSubpath();
    p_.setPen(Pen(color, 1.0));
    p_.setBrush(Tone(color));
    p_.drawPath(head);
  }

  // An open folder with code brackets on its front.
  void LoadCode() {
    QPainterPath back;
    back.moveTo(2.5, 6);
    back.lineTo(2.5, 19);
    back.lineTo(20.5, 19);
    back.lineTo(20.5, 8);
    back.lineTo(11, 8);
    back.lineTo(9, 5.5);
    back.lineTo(3.5, 5.5);
    back.closeSubpath();
    p_.setPen(Pen(kAmber.darker(130), 1.0));
    p_.setBrush(Tone(kAmber.darker(110)));
    p_.drawPath(back);
    QPainterPath front;
    front.moveTo(2.5, 19);
    front.lineTo(5.5, 10.5);
    front.lineTo(22.5, 10.5);
    front.lineTo(20.5, 19);
    front.closeSubpath();
    p_.setBrush(Tone(kAmber.lighter(115)));
    p_.drawPath(front);
    p_.setPen(Pen(kPaper, 1.6));
    p_.drawPolyline(QPolygonF({QPointF(10.5, 12.5), QPointF(8.5, 14.8), QPointF(10.5, 17)}));
    p_.drawPolyline(QPolygonF({QPointF(15, 12.5), QPointF(17, 14.8), QPointF(15, 17)}));
  }

  // A memory chip with its pins and cells.
  void LoadMemory() {
    p_.setPen(Pen(kSlate, 1.4));
    for (int i = 0; i < 3; ++i) {
      const qreal c = 8.5 + i * 3.5;
      p_.drawLine(QPointF(c, 2.5), QPointF(c, 5.5));
      p_.drawLine(QPointF(c, 18.5), QPointF(c, 21.5));
      p_.drawLine(QPointF(2.5, c), QPointF(5.5, c));
      p_.drawLine(QPointF(18.5, c), QPointF(21.5, c));
    }
    p_.setPen(Pen(kTeal.darker(130), 1.0));
    p_.setBrush(Tone(kTeal));
    p_.drawRoundedRect(QRectF(5.5, 5.5, 13, 13), 2.2, 2.2);
    p_.setPen(Qt::NoPen);
    p_.setBrush(Tone(kPaper));
    for (int r = 0; r < 2; ++r) {
      for (int c = 0; c < 2; ++c) p_.drawRoundedRect(QRectF(8 + c * 4.5, 8 + r * 4.5, 3.5, 3.5), 0.6, 0.6);
    }
  }

  // The memory chip with an arrow out of it: memory written to a file.
  void SaveMemory() {
    p_.save();
    p_.translate(-2, -2);
    LoadMemory();
    p_.restore();
    p_.setPen(Pen(kPaper, 4.0));
    p_.drawLine(QPointF(18, 11), QPointF(18, 19.5));
    p_.setPen(Pen(kBlue, 2.2));
    p_.drawLine(QPointF(18, 11), QPointF(18, 18));
    Arrowhead(QPointF(18, 22), 90, 4.0, kBlue);
  }

  void Save() {
    QPainterPath body;
    body.moveTo(4, 5);
    body.quadTo(4, 3.5, 5.5, 3.5);
    body.lineTo(17, 3.5);
    body.lineTo(20.5, 7);
    body.lineTo(20.5, 19);
    body.quadTo(20.5, 20.5, 19, 20.5);
    body.lineTo(5.5, 20.5);
    body.quadTo(4, 20.5, 4, 19);
    body.closeSubpath();
    p_.setPen(Pen(kBlue.darker(130), 1.0));
    p_.setBrush(Tone(kBlue));
    p_.drawPath(body);
    p_.setPen(Qt::NoPen);
    p_.setBrush(Tone(QColor(0xDD, 0xE8, 0xF8)));
    p_.drawRect(QRectF(8, 3.5, 8, 5.5));
    p_.setBrush(Tone(kBlue.darker(120)));
    p_.drawRect(QRectF(13, 4.5, 2, 3.5));
    p_.setBrush(Tone(kPaper));
    p_.drawRoundedRect(QRectF(7, 12.5, 10.5, 8), 1, 1);
    p_.setPen(Pen(QColor(0xA8, 0xB8, 0xD0), 1.0));
    p_.drawLine(QPointF(9, 15.5), QPointF(15.5, 15.5));
    p_.drawLine(QPointF(9, 18), QPointF(15.5, 18));
  }

  // An eraser: the machine wiped clean.
  void Reset() {
    p_.save();
    p_.translate(12, 12.5);
    p_.rotate(-40);
    p_.setPen(Pen(kSlate, 1.0));
    p_.setBrush(Tone(QColor(0xF2, 0x8C, 0x8C)));
    p_.drawRoundedRect(QRectF(-9, -4.5, 9.5, 9), 1.8, 1.8);
    p_.setBrush(Tone(QColor(0xF4, 0xF5, 0xF7)));
    p_.drawRoundedRect(QRectF(0.5, -4.5, 8.5, 9), 1.8, 1.8);
    p_.restore();
    p_.setPen(Pen(kSlate, 1.2));
    p_.drawLine(QPointF(11, 21), QPointF(21, 21));
  }

  // A circular arrow: load the same program again.
  void Restart() {
    p_.setPen(Pen(kGreen, 2.3));
    p_.setBrush(Qt::NoBrush);
    p_.drawArc(QRectF(4.5, 4.5, 15, 15), 100 * 16, 280 * 16);
    Arrowhead(QPointF(13.6, 4.6), 0, 4.2, kGreen);
  }

  // An arrow over a line: one step.
  void Step() {
    QPainterPath arc;
    arc.moveTo(4, 15);
    arc.cubicTo(4, 5, 17, 4, 18.5, 12.5);
    p_.setPen(Pen(kBlue, 2.3));
    p_.setBrush(Qt::NoBrush);
    p_.drawPath(arc);
    Arrowhead(QPointF(18.8, 16.5), 90, 4.3, kBlue);
    p_.setPen(Pen(kSlate, 2.0));
    p_.drawLine(QPointF(3.5, 20.5), QPointF(20.5, 20.5));
    p_.setPen(Qt::NoPen);
    p_.setBrush(Tone(kBlue));
    p_.drawEllipse(QPointF(4, 15.5), 1.8, 1.8);
  }

  // The step arrow turned back: undo the last step.
  void StepBack() {
    QPainterPath arc;
    arc.moveTo(20, 15);
    arc.cubicTo(20, 5, 7, 4, 5.5, 12.5);
    p_.setPen(Pen(kAmber.darker(120), 2.3));
    p_.setBrush(Qt::NoBrush);
    p_.drawPath(arc);
    Arrowhead(QPointF(5.2, 16.5), 90, 4.3, kAmber.darker(120));
    p_.setPen(Pen(kSlate, 2.0));
    p_.drawLine(QPointF(3.5, 20.5), QPointF(20.5, 20.5));
    p_.setPen(Qt::NoPen);
    p_.setBrush(Tone(kAmber.darker(120)));
    p_.drawEllipse(QPointF(20, 15.5), 1.8, 1.8);
  }

  void Run() {
    QPainterPath play;
    play.moveTo(7, 4.5);
    play.lineTo(19.5, 12);
    play.lineTo(7, 19.5);
    play.closeSubpath();
    QPen pen = Pen(kGreen.darker(115), 2.0);
    p_.setPen(pen);
    p_.setBrush(Tone(kGreen));
    p_.drawPath(play);
  }

  void Stop() {
    p_.setPen(Pen(kRed.darker(115), 1.5));
    p_.setBrush(Tone(kRed));
    p_.drawRoundedRect(QRectF(5.5, 5.5, 13, 13), 2.5, 2.5);
  }

  void Settings() {
    QPainterPath gear;
    const QPointF c(12, 12);
    const int teeth = 8;
    for (int i = 0; i < teeth * 2; ++i) {
      // Each tooth is two points on the outer radius, each gap two on the inner.
      for (int k = 0; k < 2; ++k) {
        const qreal angle = (i + (k == 0 ? 0.12 : 0.88)) * M_PI / teeth;
        const qreal r = (i % 2 == 0) ? 9.5 : 7.0;
        const QPointF point = c + QPointF(std::cos(angle) * r, std::sin(angle) * r);
        if (i == 0 && k == 0) {
          gear.moveTo(point);
        } else {
          gear.lineTo(point);
        }
      }
    }
    gear.closeSubpath();
    gear.addEllipse(c, 3.0, 3.0);
    gear.setFillRule(Qt::OddEvenFill);
    p_.setPen(Pen(kSlate.darker(120), 1.0));
    p_.setBrush(Tone(kSlate));
    p_.drawPath(gear);
  }

  void Help() {
    p_.setPen(Pen(kBlue.darker(120), 1.0));
    p_.setBrush(Tone(kBlue));
    p_.drawEllipse(QPointF(12, 12), 9.5, 9.5);
    QPainterPath q;
    q.moveTo(8.8, 9.3);
    q.cubicTo(8.8, 5.2, 15.4, 5.2, 15.4, 9.2);
    q.cubicTo(15.4, 11.8, 12, 11.8, 12, 14.2);
    p_.setPen(Pen(kPaper, 2.3));
    p_.setBrush(Qt::NoBrush);
    p_.drawPath(q);
    p_.setPen(Qt::NoPen);
    p_.setBrush(Tone(kPaper));
    p_.drawEllipse(QPointF(12, 17.6), 1.45, 1.45);
  }

  // An open door with an arrow leaving it.
  void Exit() {
    p_.setPen(Pen(kSlate, 1.6));
    p_.setBrush(Qt::NoBrush);
    p_.drawPolyline(QPolygonF({QPointF(13, 7), QPointF(13, 3.5), QPointF(4, 3.5), QPointF(4, 20.5),
                               QPointF(13, 20.5), QPointF(13, 17)}));
    QPainterPath door;
    door.moveTo(4, 3.5);
    door.lineTo(10, 6);
    door.lineTo(10, 22);
    door.lineTo(4, 20.5);
    door.closeSubpath();
    p_.setPen(Pen(kSlate.darker(120), 1.0));
    p_.setBrush(Tone(QColor(0x9A, 0xA3, 0xAE)));
    p_.drawPath(door);
    p_.setPen(Pen(kRed, 2.3));
    p_.drawLine(QPointF(12.5, 12), QPointF(18.5, 12));
    Arrowhead(QPointF(22, 12), 0, 4.0, kRed);
  }

  // The application: a Z over two issue lanes.
  void App() {
    QLinearGradient fill(0, 0, 24, 24);
    fill.setColorAt(0, QColor(0x3A, 0x7B, 0xE0));
    fill.setColorAt(1, QColor(0x1D, 0x3F, 0x8F));
    p_.setPen(Qt::NoPen);
    p_.setBrush(fill);
    p_.drawRoundedRect(QRectF(1, 1, 22, 22), 5, 5);
    p_.setPen(Pen(kPaper, 2.6));
    p_.setBrush(Qt::NoBrush);
    p_.drawPolyline(QPolygonF({QPointF(7, 7), QPointF(17, 7), QPointF(7, 17), QPointF(17, 17)}));
    p_.setPen(Qt::NoPen);
    p_.setBrush(QColor(0x7F, 0xE3, 0xD4));
    p_.drawEllipse(QPointF(19, 12), 1.6, 1.6);
    p_.drawEllipse(QPointF(5, 12), 1.6, 1.6);
  }

  QPainter& p_;
  bool disabled_;
};

class TIconEngine : public QIconEngine {
 public:
  explicit TIconEngine(TIconKind kind) : kind_(kind) {}

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
    painter->save();
    painter->translate(rect.topLeft());
    painter->scale(rect.width() / 24.0, rect.height() / 24.0);
    TIconPainter(*painter, mode == QIcon::Disabled).Draw(kind_);
    painter->restore();
  }

  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paint(&painter, QRect(QPoint(0, 0), size), mode, state);
    return pixmap;
  }

  QIconEngine* clone() const override { return new TIconEngine(kind_); }

 private:
  TIconKind kind_;
};

}  // namespace

QIcon MakeIcon(TIconKind kind) { return QIcon(new TIconEngine(kind)); }

}  // namespace zarvik
