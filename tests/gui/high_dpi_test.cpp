// The window on a screen of two device pixels to a logical one (run with
// QT_SCALE_FACTOR=2): icons drawn at that density, never a small picture
// scaled up; rows, headers and marks of the same logical size as at one.
#include <QHeaderView>
#include <QPainter>
#include <QSvgRenderer>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

#include "gui_support.h"
#include "present/code_view.h"
#include "window/icons.h"

namespace zarvik {
namespace {

constexpr TIconKind kIconKinds[] = {
    TIconKind::LoadCode, TIconKind::LoadMemory, TIconKind::SaveMemory, TIconKind::Save, TIconKind::Reset,
    TIconKind::Restart,  TIconKind::Step,       TIconKind::StepBack,   TIconKind::Run,  TIconKind::Stop,
    TIconKind::Settings, TIconKind::Help,       TIconKind::Exit,       TIconKind::App};

// The SVG itself at `pixels` device pixels a side.
QImage Rendered(TIconKind kind, int pixels) {
  QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  QSvgRenderer(IconPath(kind)).render(&painter, QRectF(0, 0, pixels, pixels));
  return image;
}

// The device pixels of `image` that are mostly red (the breakpoint dot).
QRect RedArea(const QImage& image) {
  QRect area;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (c.red() > 180 && c.green() < 110 && c.blue() < 110) area |= QRect(x, y, 1, 1);
    }
  }
  return area;
}

}  // namespace

class THighDpiTest : public QObject, TWindowFixture {
  Q_OBJECT

 private slots:
  void init() { SetUp(QSize(1280, 800)); }
  void cleanup() { TearDown(); }

  void windowIsAtTwoDevicePixels();
  void iconsAreDrawnAtTheDensity();
  void rowsAndMarksKeepTheirLogicalSize();
};

void THighDpiTest::windowIsAtTwoDevicePixels() { QCOMPARE(window_->devicePixelRatioF(), 2.0); }

// Both ways a widget asks for an icon: a pixmap at a ratio, or a paint on a
// device of that ratio.
void THighDpiTest::iconsAreDrawnAtTheDensity() {
  for (const TIconKind kind : kIconKinds) {
    const QIcon icon = MakeIcon(kind);
    const QImage sharp = Rendered(kind, 48);
    const QPixmap pixmap = icon.pixmap(QSize(24, 24), 2.0);
    QCOMPARE(pixmap.deviceIndependentSize().toSize(), QSize(24, 24));
    QImage fromPixmap = pixmap.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    fromPixmap.setDevicePixelRatio(1.0);
    QCOMPARE(fromPixmap, sharp);

    QImage painted(48, 48, QImage::Format_ARGB32_Premultiplied);
    painted.setDevicePixelRatio(2.0);
    painted.fill(Qt::transparent);
    {
      QPainter painter(&painted);
      icon.paint(&painter, QRect(0, 0, 24, 24));
    }
    painted.setDevicePixelRatio(1.0);
    QCOMPARE(painted, sharp);
  }
  // The tool bar's buttons show their icons at the window's density.
  auto* bar = window_->findChild<QToolBar*>(QStringLiteral("ToolBar1"));
  QVERIFY(bar != nullptr);
  const QList<QToolButton*> buttons = bar->findChildren<QToolButton*>();
  QVERIFY(!buttons.isEmpty());
  for (QToolButton* button : buttons) {
    if (!button->isVisible() || button->icon().isNull()) continue;
    QCOMPARE(button->grab().devicePixelRatio(), 2.0);
  }
}

void THighDpiTest::rowsAndMarksKeepTheirLogicalSize() {
  Load(Write(QStringLiteral("p.zv"), "ADDVw VF01, VF00, VF00w  INTADDW VI01, VI00, 3\nNOP[E]  NOP\n"));
  QTableView* code = Table("code");
  const int rowHeight = code->fontMetrics().height() + 6;
  QCOMPARE(code->verticalHeader()->defaultSectionSize(), rowHeight);
  QVERIFY(code->horizontalHeader()->height() >= code->horizontalHeader()->fontMetrics().height());

  ClickCode(TCodeView::kColumnUpper, 1);
  Trigger("togglebreakpoint");
  window_->Present();
  const QModelIndex cell = code->model()->index(0, TCodeView::kColumnBreakpoint);
  const QRect rect = code->visualRect(cell);
  const QImage mark = code->viewport()->grab(rect).toImage();
  QCOMPARE(mark.size(), rect.size() * 2);
  // The dot is drawn in device pixels: as wide, in logical pixels, as at a
  // ratio of one (0.6 of the cell's smaller side), and round, not blocky.
  const QRect red = RedArea(mark);
  const double expected = 2 * 0.6 * std::min(rect.width(), rect.height());
  QVERIFY2(std::abs(red.width() - expected) <= 3, qPrintable(QString::number(red.width())));
  QVERIFY2(std::abs(red.height() - expected) <= 3, qPrintable(QString::number(red.height())));
}

}  // namespace zarvik

int main(int argc, char** argv) {
  qputenv("QT_SCALE_FACTOR", "2");
  return zarvik::RunWindowTests<zarvik::THighDpiTest>(argc, argv);
}
#include "high_dpi_test.moc"
