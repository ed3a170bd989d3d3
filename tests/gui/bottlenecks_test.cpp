// The Bottlenecks tab: the Editor's program analysed, the scheduler's
// preview, and Apply as one edit of the Editor that Undo takes back.
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>
#include <memory>

#include "core/defs.h"
#include "window/bottlenecks_page.h"

namespace zarvik {

// Drives a Bottlenecks page without the main window: each test hands it a callback that returns
// program text, calls its analysis methods directly and reads the results from child widgets found
// by object name. The definitions are loaded once and shared by the tests. Analysis comes first,
// then a preview, and Apply only emits a signal, so the test itself plays the Editor that takes
// the new source.
class TBottlenecksTest : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test runs this once before the tests, and a failure here keeps them from running with empty
  // definitions.
  void initTestCase() { QVERIFY(LoadInstrDefs(defs_, ZARVIK_SOURCE_DIR "/data/instructions.txt") == 1); }

  void AnalysesPreviewsAndApplies() {
    QPlainTextEdit editor;
    editor.setPlainText(
        QStringLiteral("  ADDV VF01, VF00, VF00  NOP\n"
                       "  ADDV VF02, VF01, VF01  NOP\n"
                       "  ADDV VF03, VF00, VF00  NOP\n"
                       "  NOP[E]  NOP\n"));
    const QString original = editor.toPlainText();
    // The editor is declared before the page because the callback holds a reference to it, so it
    // must be destroyed last.
    TBottlenecksPage page(defs_, [&editor] { return editor.toPlainText(); });
    connect(&page, &TBottlenecksPage::ApplyRequested, &editor, [&editor](const QString& source) {
      QTextCursor cursor(editor.document());
      // insertText over a selection removes the old text and inserts the new. The edit block joins
      // both into one undo step, which the single undo() below relies on.
      cursor.beginEditBlock();
      cursor.select(QTextCursor::Document);
      cursor.insertText(source);
      cursor.endEditBlock();
    });
    page.Analyse();
    auto* waits = page.findChild<QTreeWidget*>(QStringLiteral("bottlenecksWaits"));
    QVERIFY(waits != nullptr);
    QCOMPARE(waits->topLevelItemCount(), 1);
    QCOMPARE(waits->topLevelItem(0)->text(0), QStringLiteral("1"));
    QCOMPARE(waits->topLevelItem(0)->text(1), QStringLiteral("0"));
    QCOMPARE(waits->topLevelItem(0)->text(2), QStringLiteral("VF01"));

    page.Preview();
    auto* apply = page.findChild<QPushButton*>(QStringLiteral("bottlenecksApply"));
    QVERIFY(apply->isEnabled());
    QVERIFY(page.findChild<QPlainTextEdit*>(QStringLiteral("bottlenecksPreview"))
                ->toPlainText()
                .contains(QStringLiteral("proven")));
    apply->click();
    QVERIFY(editor.toPlainText() != original);
    // The independent VF03 line moves up between the writer of VF01 and its reader, filling part
    // of the wait.
    QVERIFY(editor.toPlainText().startsWith(QStringLiteral("  ADDV VF01, VF00, VF00  NOP\n  ADDV VF03")));
    editor.undo();
    QCOMPARE(editor.toPlainText(), original);
  }

  // The runs start from the memory image the window loaded: here it holds
  // the loop's count.
  void RunsFromTheWindowsMemoryImage() {
    // The count comes from quadword 0. With zeros VI01 becomes -1 and the branch falls through
    // after one pass; with 5 it goes 4, 3, 2, 1, 0, which is five passes.
    const QString source = QStringLiteral(
        "  NOP  LOADI.x VI01, (VI00)\n"
        "again:\n"
        "  NOP  INTSUBW VI01, VI01, 1\n"
        "  NOP  BRGTZ VI01, again\n"
        "  NOP  NOP\n"
        "  NOP[E]  NOP\n");
    TBottlenecksPage page(defs_, [&source] { return source; });
    auto* status = page.findChild<QLabel*>(QStringLiteral("bottlenecksStatus"));
    QVERIFY(status != nullptr);
    page.Analyse();
    const QString fromZeros = status->text();
    page.SetMemoryImage(QStringLiteral("count.mem"), "0: 5 0 0 0\n");
    page.Analyse();
    QVERIFY2(status->text() != fromZeros, qPrintable(status->text()));
    QVERIFY2(status->text().contains(QStringLiteral("from the memory image count.mem")),
             qPrintable(status->text()));
    auto* loops = page.findChild<QTreeWidget*>(QStringLiteral("bottlenecksLoops"));
    QCOMPARE(loops->topLevelItemCount(), 1);
    // An image that does not read names its fault instead of a run.
    page.SetMemoryImage(QStringLiteral("bad.mem"), "0: five\n");
    page.Analyse();
    QVERIFY2(status->text().startsWith(QStringLiteral("the memory image: ")), qPrintable(status->text()));
  }

  // With ZARVIK_SCREENSHOT_DIR set: the tab on a bundled program, for the
  // README (scripts/tuning-example.sh's program and what-if).
  void Screenshot() {
    const QByteArray folder = qgetenv("ZARVIK_SCREENSHOT_DIR");
    if (folder.isEmpty()) QSKIP("ZARVIK_SCREENSHOT_DIR is not set");
    QFile file(QStringLiteral(ZARVIK_SOURCE_DIR "/examples/stall_chain.zv"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString source = QString::fromUtf8(file.readAll());
    TBottlenecksPage page(defs_, [&source] { return source; });
    page.resize(1100, 560);
    page.show();
    page.Analyse();
    page.findChild<QLineEdit*>(QStringLiteral("bottlenecksChange"))->setText(QStringLiteral("DIVQ=1"));
    page.WhatIf();
    // Runs the event loop briefly so that pending layout and paint events are handled before the
    // grab.
    QTest::qWait(50);
    QVERIFY(page.grab().save(QString::fromUtf8(folder) + QStringLiteral("/bottlenecks.png")));
  }

 private:
  TInstrDefs defs_;
};

}  // namespace zarvik

// Stands outside the namespace because it defines main().
QTEST_MAIN(zarvik::TBottlenecksTest)
#include "bottlenecks_test.moc"
