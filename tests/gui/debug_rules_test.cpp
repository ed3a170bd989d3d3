// The window's breakpoint dialog, Watch tab, reverse-continue and "who wrote
// this": each through the window's own actions and buttons.
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

#include "core/machine.h"
#include "gui_support.h"
#include "window/application.h"
#include "window/code_table.h"
#include "window/main_window.h"
#include "window/watch_page.h"

namespace zarvik {
namespace {

// Five rounds: VI01 counts down from 5, line 2 stores it at mem[VI02].x and
// the delay slot counts VI02 up.
const char* const kCountdown =
    "        NOP                          INTADDW VI01, VI00, 5\n"
    "loop:\n"
    "        NOP                          INTSUBW VI01, VI01, 1\n"
    "        NOP                          STOREI.x VI01, (VI02)\n"
    "        NOP                          BRGTZ VI01, loop\n"
    "        NOP                          INTADDW VI02, VI02, 1\n"
    "        NOP[E]                       NOP\n";

}  // namespace

class TDebugRulesTest : public QObject, protected TWindowFixture {
  Q_OBJECT

 private slots:
  void init() { SetUp(); }
  void cleanup() { TearDown(); }

  void breakpointDialogSetsAConditionThatARunObeys();
  void breakpointKindsHaveTheirOwnMarksAndTips();
  void watchTabShowsValuesAndStopsOnWrites();
  void reverseContinueAndWhoWroteThisGoBack();

 private:
  TWatchPage* Watch() const { return window_->Watch(); }
  QTableWidget* WatchTable() const { return window_->findChild<QTableWidget*>(QStringLiteral("watchTable")); }
  // Column 1 holds the value. The row must exist, since item() returns null for an absent cell.
  QString WatchValue(int row) const { return WatchTable()->item(row, 1)->text(); }
  // Gives no result: a refused text adds no row, so callers check the row count or the problem
  // field.
  void AddWatch(const QString& text) {
    auto* entry = window_->findChild<QLineEdit*>(QStringLiteral("watchEntry"));
    entry->setText(text);
    Click("watchAdd");
  }
  QMenu* CodeMenu() const { return window_->findChild<QMenu*>(QStringLiteral("pop1")); }
};

void TDebugRulesTest::breakpointDialogSetsAConditionThatARunObeys() {
  Load(Write("p.zv", kCountdown));
  ClickCode(5, 4);  // line 2: row 2 holds the label
  QStringList problems;
  // Plays a user who first enters a bad condition and then corrects it. The first check must fail
  // and leave its message in `problems`; the second decides whether the dialog is accepted.
  dialogs_->BreakpointAnswer = [&problems](TLineRuleSpec& spec, const TRuleCheck& check) {
    QString error;
    spec.Condition = "VI01 ==";  // refused: the dialog stays open with the problem
    if (!check(spec, error)) problems << error;
    spec.Condition = "VI01 == 2";
    return check(spec, error);
  };
  Trigger("EditBreakpoint");
  QCOMPARE(problems.size(), 1);
  // "VI01 ==" has seven characters, so the missing operand is reported at column 8, just past the
  // end.
  QVERIFY2(problems[0].contains(QStringLiteral("column 8")), qPrintable(problems[0]));
  QCOMPARE(machine_->Lines[2].Breakpoint, 1);
  QCOMPARE(CodeCell(TCodeView::kColumnBreakpoint, 4), QStringLiteral("O"));
  Trigger("runbtn");
  // The run can outlast the trigger, so this keeps handling events until it ends. Reading the
  // machine earlier could catch it midway.
  QTRY_VERIFY(!window_->Session().Running());
  QCOMPARE(machine_->CurrentLine, 2);
  QCOMPARE(machine_->Regs[VISlot(1)].VISigned(), 2);

  // The menu of a line with a breakpoint offers the dialog, filled in.
  QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(5, 5), QPoint(5, 5));
  QCoreApplication::sendEvent(Table("code")->viewport(), &key);
  QTRY_VERIFY(CodeMenu()->isVisible());
  QVERIFY(CodeMenu()->actions().contains(Action("EditBreakpoint")));
  CodeMenu()->hide();
  TLineRuleSpec shown;
  // Copies the spec the dialog was opened with and returns false, so this visit only looks at it.
  dialogs_->BreakpointAnswer = [&shown](TLineRuleSpec& spec, const TRuleCheck&) {
    shown = spec;
    return false;
  };
  Trigger("EditBreakpoint");
  QCOMPARE(shown.Condition, std::string("VI01 == 2"));

  // A condition that cannot be evaluated stops the run there, and the window
  // says which one and why.
  dialogs_->BreakpointAnswer = [](TLineRuleSpec& spec, const TRuleCheck& check) {
    spec.Condition = "VI01 / (VI01 - 1) > 0";
    QString error;
    return check(spec, error);
  };
  Trigger("EditBreakpoint");
  Trigger("runbtn");
  QTRY_VERIFY(!window_->Session().Running());
  QCOMPARE(machine_->CurrentLine, 2);
  // The run goes on from VI01 = 2, and the next arrival has VI01 = 1, which makes the divisor 1 -
  // 1 = 0.
  QCOMPARE(machine_->Regs[VISlot(1)].VISigned(), 1);
  const QString why = QStringLiteral(
      "Breakpoint in line 2: condition \"VI01 / (VI01 - 1) > 0\" cannot be evaluated (column 6: division by "
      "zero)");
  // The full reason goes to the log and the tooltip, while the status text keeps to a short form.
  QCOMPARE(LastLog(), why);
  QCOMPARE(window_->StatusTexts().value(0), QStringLiteral("Stopped: a condition cannot be evaluated"));
  QCOMPARE(window_->findChild<QLabel*>(QStringLiteral("statusState"))->toolTip(), why);
}

void TDebugRulesTest::breakpointKindsHaveTheirOwnMarksAndTips() {
  Load(Write("p.zv", kCountdown));
  const struct {
    int Row;
    TLineRuleSpec Spec;
    TCodeModel::TBreakpointKind Kind;
    const char* Tip;
  } kinds[] = {
      {1, {}, TCodeModel::TBreakpointKind::Plain, "Breakpoint\nArrivals in this run: 0"},
      {4,
       {"VI01 == 2", ">= 2", ""},
       TCodeModel::TBreakpointKind::Conditional,
       "Conditional breakpoint\nCondition: VI01 == 2\nHit count: >= 2\nArrivals in this run: 0"},
      {5,
       {"", "", "VI01 is {VI01}"},
       TCodeModel::TBreakpointKind::Logpoint,
       "Logpoint\nLog: VI01 is {VI01}\nArrivals in this run: 0"},
  };
  for (const auto& kind : kinds) {
    ClickCode(TCodeView::kColumnLower, kind.Row);
    // Copied into the callback, which stays stored in `dialogs_` after this pass of the loop.
    const TLineRuleSpec spec = kind.Spec;
    dialogs_->BreakpointAnswer = [spec](TLineRuleSpec& edited, const TRuleCheck&) {
      edited = spec;
      return true;
    };
    Trigger("EditBreakpoint");
  }
  window_->Present();
  QTableView* code = Table("code");
  QList<QImage> marks;
  for (const auto& kind : kinds) {
    // The model counts rows from 0, the table above from 1.
    const QModelIndex cell = code->model()->index(kind.Row - 1, TCodeView::kColumnBreakpoint);
    QCOMPARE(cell.data(TCodeModel::kBreakpointKindRole).toInt(), static_cast<int>(kind.Kind));
    QCOMPARE(cell.data(Qt::ToolTipRole).toString(), QString::fromLatin1(kind.Tip));
    // Only what lies inside the viewport can be grabbed, so the cell is scrolled into view before
    // its rectangle is taken.
    code->scrollTo(cell);
    marks << code->viewport()->grab(code->visualRect(cell)).toImage();
  }
  // Three kinds, three different marks.
  QVERIFY(marks[0] != marks[1] && marks[1] != marks[2] && marks[0] != marks[2]);
  // The count of arrivals follows a run.
  Trigger("runbtn");
  QTRY_VERIFY(!window_->Session().Running());
  QVERIFY(code->model()
              ->index(0, TCodeView::kColumnBreakpoint)
              .data(Qt::ToolTipRole)
              .toString()
              .endsWith(QStringLiteral("Arrivals in this run: 1")));
}

void TDebugRulesTest::watchTabShowsValuesAndStopsOnWrites() {
  Load(Write("p.zv", kCountdown));
  QVERIFY(window_->ShowTab(QStringLiteral("Watch")));
  AddWatch(QStringLiteral("VI01 * 10"));
  AddWatch(QStringLiteral("memi[3].x"));
  AddWatch(QStringLiteral("VI01 +"));  // refused, with its column
  QCOMPARE(WatchTable()->rowCount(), 2);
  QVERIFY(window_->findChild<QLineEdit*>(QStringLiteral("watchProblem"))->text().contains("column 7"));
  Trigger("stepbtn");
  QCOMPARE(WatchValue(0), QStringLiteral("50"));
  QCOMPARE(WatchValue(1), QStringLiteral("0"));
  // The quadword as a watchpoint: the run stops after the store to it.
  QTableWidgetItem* stop = WatchTable()->item(1, 2);
  QVERIFY((stop->flags() & Qt::ItemIsUserCheckable) == 0);  // an expression, no target
  AddWatch(QStringLiteral("mem[3]"));
  WatchTable()->item(2, 2)->setCheckState(Qt::Checked);
  Trigger("runbtn");
  QTRY_VERIFY(!window_->Session().Running());
  QCOMPARE(LastLog(), QStringLiteral("Watchpoint mem[3] written"));
  // The stores put 4, 3, 2 and 1 into mem[0] to mem[3], so the first write to mem[3] comes in the
  // fourth round.
  QCOMPARE(WatchValue(1), QStringLiteral("1"));  // the fourth store, of VI01 = 1
  QCOMPARE(machine_->CurrentLine, 3);
}

void TDebugRulesTest::reverseContinueAndWhoWroteThisGoBack() {
  Load(Write("p.zv", kCountdown));
  window_->ShowTab(QStringLiteral("Watch"));
  Trigger("runbtn");
  QTRY_VERIFY(!window_->Session().Running());
  // Kept to show at the end that the run did advance, so that the return to cycle 0 means
  // something.
  const int endCycle = machine_->CycleCount;
  AddWatch(QStringLiteral("mem[1]"));
  WatchTable()->selectRow(0);
  Click("watchWriter");
  QCOMPARE(LastLog(), QStringLiteral("Written here: mem[1]"));
  QCOMPARE(machine_->CurrentLine, 3);  // just after the second store
  // The second round stores VI01 = 3 at mem[1]. That mem[2] is still 0 shows that the later stores
  // were taken back too, not just the line number.
  QCOMPARE(machine_->DataMemory[1].Words[0], 3u);
  QCOMPARE(machine_->DataMemory[2].Words[0], 0u);
  QVERIFY2(WatchValue(0).endsWith(QStringLiteral(", 0, 0, 0)")), qPrintable(WatchValue(0)));

  // Reverse-continue to the breakpoint's latest earlier arrival.
  ClickCode(5, 3);  // line 1
  Trigger("togglebreakpoint");
  Click("watchReverse");
  QCOMPARE(machine_->CurrentLine, 1);
  QCOMPARE(machine_->Regs[VISlot(1)].VISigned(), 4);
  QVERIFY(Action("stepbackbtn")->isEnabled());
  Trigger("reversecontinue");
  QCOMPARE(machine_->Regs[VISlot(1)].VISigned(), 5);
  Trigger("reversecontinue");  // nothing earlier: the start
  QCOMPARE(machine_->CycleCount, 0);
  // At the start there is no earlier step left, so the button that was enabled above must now be
  // off.
  QVERIFY(!Action("stepbackbtn")->isEnabled());
  QVERIFY(endCycle > 0);
}

}  // namespace zarvik

int main(int argc, char** argv) { return zarvik::RunWindowTests<zarvik::TDebugRulesTest>(argc, argv); }

#include "debug_rules_test.moc"
