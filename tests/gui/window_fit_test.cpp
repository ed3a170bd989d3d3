// The window at every size and font: every widget follows the font setting,
// rows are as high as their font, no cell is cut, and a first start on a
// small screen shows the code view's columns whole.
#include <QAbstractButton>
#include <QHeaderView>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QtTest>

#include "gui_support.h"
#include "present/code_view.h"
#include "window/font_scale.h"
#include "window/timeline_view.h"

namespace zarvik {
namespace {

// Texts that are long for their columns: a large immediate, a long label.
const char* const kLongProgram =
    "start:\n"
    "ADDVw VF01, VF00, VF00w  INTADDW VI02, VI00, 4294967295\n"
    "a_label_long_enough_to_be_cut_somewhere:\n"
    "MADDV VF03, VF01, VF02  INTSUBW VI01, VI01, 1\n"
    "NOP  BRGTZ VI01, a_label_long_enough_to_be_cut_somewhere\n"
    "NOP  NOP\n"
    "NOP[E]  NOP\n";

// The tab bars that would need their scroll arrows, with their widths.
QStringList CutTabBars(const QWidget& window) {
  QStringList cut;
  for (const QTabWidget* tabs : window.findChildren<QTabWidget*>()) {
    if (!tabs->isVisible()) continue;
    const int whole = tabs->tabBar()->sizeHint().width();
    if (whole > tabs->width())
      cut << QStringLiteral("%1: %2 > %3").arg(tabs->objectName()).arg(whole).arg(tabs->width());
  }
  return cut;
}

// The cells of a table whose text is wider than its column allows.
QStringList CutCells(const QTableView& table) {
  QStringList cut;
  const QAbstractItemModel* model = table.model();
  for (int column = 0; column < model->columnCount(); ++column) {
    if (table.isColumnHidden(column)) continue;
    for (int row = 0; row < model->rowCount(); ++row) {
      const QModelIndex index = model->index(row, column);
      const QString text = index.data().toString();
      if (text.isEmpty()) continue;
      const QVariant font = index.data(Qt::FontRole);
      const QFontMetrics metrics(font.isValid() ? font.value<QFont>() : table.font());
      // The item view's own margins take a few pixels of the column.
      if (metrics.horizontalAdvance(text) + 6 > table.columnWidth(column))
        cut << QStringLiteral("%1 %2,%3 \"%4\"").arg(table.objectName()).arg(row).arg(column).arg(text);
    }
  }
  return cut;
}

}  // namespace

class TWindowFitTest : public QObject, TWindowFixture {
  Q_OBJECT

 private slots:
  void init() { SetUp(QSize(1280, 800)); }
  void cleanup() { TearDown(); }

  void everyWidgetAndRowFollowsTheFont_data();
  void everyWidgetAndRowFollowsTheFont();
  void noCellIsCut_data();
  void noCellIsCut();
  void aFirstStartOnASmallScreenShowsTheCodeWhole();
  void everyTabTitleIsWholeAtEveryFont_data();
  void everyTabTitleIsWholeAtEveryFont();

 private:
  void RunToTheEnd() {
    Load(Write("long.zv", kLongProgram));
    Trigger("runbtn");
    for (const char* tab : {"Profile", "Timeline", "Memory", "Code"}) {
      window_->ShowTab(QString::fromLatin1(tab));
      window_->Present();
      QTest::qWait(20);
    }
  }
};

void TWindowFitTest::everyWidgetAndRowFollowsTheFont_data() {
  QTest::addColumn<int>("points");
  for (int points : {6, 12, 18, 24}) QTest::addRow("%d pt", points) << points;
}

void TWindowFitTest::everyWidgetAndRowFollowsTheFont() {
  QFETCH(int, points);
  RunToTheEnd();
  window_->UseFontSize(points);
  QTest::qWait(20);

  // Tab bars, headers, the profile, the register detail, the timeline: each
  // at the chosen size, give or take its own small offset.
  QStringList stale;
  for (QWidget* widget : window_->findChildren<QWidget*>()) {
    if (std::abs(widget->font().pointSizeF() - points) > 1.0)
      stale << QStringLiteral("%1 (%2) at %3 pt")
                   .arg(widget->objectName(), QString::fromLatin1(widget->metaObject()->className()))
                   .arg(widget->font().pointSizeF());
  }
  QVERIFY2(stale.isEmpty(), qPrintable(stale.mid(0, 10).join(QLatin1Char('\n'))));

  // Each table's rows and header as high as their font needs.
  for (QTableView* table : window_->findChildren<QTableView*>()) {
    const QString name = table->objectName();
    QCOMPARE(table->verticalHeader()->defaultSectionSize(), RowHeightFor(table->fontMetrics()));
    if (table->model()->rowCount() > 0)
      QVERIFY2(table->rowHeight(0) > table->fontMetrics().height(), qPrintable(name));
    QHeaderView* header = table->horizontalHeader();
    QVERIFY2(header->sizeHint().height() > header->fontMetrics().height(), qPrintable(name));
  }
  // Reg Detail's Refresh button is whole: its scroll area scrolls instead of
  // squeezing it.
  auto* refresh = window_->findChild<QPushButton*>(QStringLiteral("Button2"));
  window_->ShowTab(QStringLiteral("Reg Detail"));
  QTest::qWait(20);
  QVERIFY(refresh->width() >= refresh->minimumSizeHint().width());
  QVERIFY(refresh->height() >= refresh->fontMetrics().height());
}

void TWindowFitTest::noCellIsCut_data() {
  QTest::addColumn<int>("points");
  QTest::addColumn<QSize>("size");
  QTest::addRow("default font, small window") << TSettingsValues::kDefaultFontSize << QSize(716, 558);
  QTest::addRow("12 pt") << 12 << QSize(1600, 1000);
  QTest::addRow("24 pt") << 24 << QSize(1600, 1000);
  QTest::addRow("24 pt, small window") << 24 << QSize(960, 640);
}

void TWindowFitTest::noCellIsCut() {
  QFETCH(int, points);
  QFETCH(QSize, size);
  window_->resize(size);
  window_->UseFontSize(points);
  RunToTheEnd();
  for (const char* name : {"code", "memory", "FastVI", "FastVF", "FastSpecial", "profile"}) {
    QTableView* table = Table(name);
    QVERIFY2(table != nullptr, name);
    // Every table shows once, so that its columns are fitted.
    for (QWidget* page = table; page != nullptr; page = page->parentWidget()) {
      if (auto* tabs = qobject_cast<QTabWidget*>(page->parentWidget() ? page->parentWidget()->parentWidget()
                                                                      : nullptr))
        tabs->setCurrentWidget(page);
    }
    QTest::qWait(20);
    const QStringList cut = CutCells(*table);
    QVERIFY2(cut.isEmpty(), qPrintable(cut.mid(0, 5).join(QLatin1Char('\n'))));
  }
  // The profile sorts: each title has room for its sort arrow.
  const QHeaderView* header = Table("profile")->horizontalHeader();
  for (int column = 0; column < header->count(); ++column)
    QVERIFY2(header->sectionSize(column) >= header->sectionSizeHint(column),
             qPrintable(QString::number(column)));
  // The code view's LOWER cells with the large immediate are whole and the
  // view scrolls to them.
  QVERIFY(CodeCell(TCodeView::kColumnLower, 2).contains(QStringLiteral("4294967295")));

  // The timeline's labels: as wide as the longest instruction of the program.
  TTimelineView* timeline = window_->Timeline();
  const QFontMetrics metrics = timeline->fontMetrics();
  const int longest = metrics.horizontalAdvance(CodeCell(TCodeView::kColumnLower, 2));
  QVERIFY(timeline->LabelWidth() > longest);
  // However narrow the window, the labels stay whole and the page scrolls.
  window_->ShowTab(QStringLiteral("Timeline"));
  window_->resize(640, 480);
  QTest::qWait(20);
  QVERIFY(timeline->LabelWidth() > longest);
  QVERIFY(timeline->width() >= timeline->LabelWidth());
}

void TWindowFitTest::aFirstStartOnASmallScreenShowsTheCodeWhole() {
  // A 1366x768 screen less a panel.
  window_->FirstStartLayout(QRect(0, 0, 1366, 740));
  Load(QStringLiteral(ZARVIK_SOURCE_DIR "/examples/vector_loop.zv"));
  window_->Present();
  QTest::qWait(20);
  QVERIFY(window_->width() <= 1366 && window_->height() <= 740);
  QTableView* code = Table("code");
  int columns = 0;
  for (int column = 0; column < code->model()->columnCount(); ++column) columns += code->columnWidth(column);
  QVERIFY2(columns <= code->viewport()->width(),
           qPrintable(QStringLiteral("%1 > %2").arg(columns).arg(code->viewport()->width())));
  QVERIFY(CutCells(*code).isEmpty());
  // Every tab's title shows without scroll arrows.
  for (QTabWidget* tabs : window_->findChildren<QTabWidget*>()) {
    QVERIFY2(tabs->tabBar()->sizeHint().width() <= tabs->width(), qPrintable(tabs->objectName()));
  }
  // The right panel shows Reg Detail whole, without a sideways scroll.
  auto* area = qobject_cast<QScrollArea*>(
      window_->findChild<QWidget*>(QStringLiteral("RegDetail"))->parentWidget()->parentWidget());
  QVERIFY(area != nullptr);
  QVERIFY(area->viewport()->width() >= area->widget()->minimumSizeHint().width());
}

void TWindowFitTest::everyTabTitleIsWholeAtEveryFont_data() {
  QTest::addColumn<int>("points");
  QTest::addColumn<QSize>("size");
  // The right panel dragged to its narrowest before the font changes.
  QTest::addColumn<bool>("dragged");
  for (const QSize size : {QSize(1600, 1000), QSize(1366, 768)}) {
    for (int points : {6, 12, 18, 24}) {
      QTest::addRow("%d pt, %dx%d", points, size.width(), size.height()) << points << size << false;
    }
    for (int points : {18, 24}) {
      QTest::addRow("%d pt, %dx%d, after a drag", points, size.width(), size.height())
          << points << size << true;
    }
  }
}

void TWindowFitTest::everyTabTitleIsWholeAtEveryFont() {
  QFETCH(int, points);
  QFETCH(QSize, size);
  QFETCH(bool, dragged);
  window_->resize(size);
  QTest::qWait(20);
  if (dragged) {
    auto* row = window_->findChild<QSplitter*>(QStringLiteral("Splitter1"));
    row->setSizes({size.width(), 0});
    QTest::qWait(20);
  }
  window_->UseFontSize(points);
  Load(QStringLiteral(ZARVIK_SOURCE_DIR "/examples/vector_loop.zv"));
  QTest::qWait(50);
  QCOMPARE(window_->size(), size);
  const QStringList cut = CutTabBars(*window_);
  QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1Char('\n'))));
  // The register detail is whole sideways wherever the right panel went.
  auto* area = qobject_cast<QScrollArea*>(
      window_->findChild<QWidget*>(QStringLiteral("RegDetail"))->parentWidget()->parentWidget());
  QVERIFY(area->viewport()->width() >= area->widget()->minimumSizeHint().width());
  // A larger window lets the right panel go back beside the main area.
  if (points == 24 && size.width() < 1600) {
    window_->resize(1700, 1000);
    QTest::qWait(50);
    QVERIFY(window_->findChild<QSplitter*>(QStringLiteral("Splitter1"))->count() == 2);
    const QStringList wider = CutTabBars(*window_);
    QVERIFY2(wider.isEmpty(), qPrintable(wider.join(QLatin1Char('\n'))));
  }
}

}  // namespace zarvik

int main(int argc, char** argv) { return zarvik::RunWindowTests<zarvik::TWindowFitTest>(argc, argv); }

#include "window_fit_test.moc"
