// The timing views of the window: the recorded history and profile of a
// known program, the timeline drawn from them, the profile table and its CSV
// export, the marks of values a step changed, and clearing on reset.
#include <QAction>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QToolButton>
#include <QtTest>
#include <bit>

#include "core/machine.h"
#include "debugger/timing_recorder.h"
#include "gui_support.h"
#include "present/code_view.h"
#include "window/application.h"
#include "window/code_table.h"
#include "window/highlights.h"
#include "window/log_view.h"
#include "window/main_window.h"
#include "window/profile_table.h"
#include "window/register_panel.h"
#include "window/theme.h"
#include "window/timeline_view.h"
#include "window/window_settings.h"

namespace zarvik {
namespace {

const QString kStallChain = QStringLiteral(ZARVIK_SOURCE_DIR "/examples/stall_chain.zv");

// Line 0 writes VF01 and VI01, line 1 stores VI01 into memory[0].x.
const char* const kChangeProgram =
    "ADDV VF01, VF02, VF03  INTADDW VI01, VI00, 5\n"
    "NOP  STOREI VI01, (VI00)\n"
    "NOP NOP\n"
    "NOP[E] NOP\n";

uint32_t Bits(float value) { return std::bit_cast<uint32_t>(value); }

}  // namespace

class TTimingTest : public QObject, protected TWindowFixture {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void stallChainProfileAndHistoryMatchTheMachineAndTheLog();
  void timelineDrawsTheStallWhereTheLogSaysIt();
  void timelineFollowsTheStepsUnlessScrolledAwayAndZooms();
  void nestedDelaySlotsFollowTheirBranch();
  void timelineArrowsRunFromTheProducerToEachHeldCell();
  void profileTableSortsAndMarksTheHottestLines();
  void profileExportsCsvThroughTheSaveDialog();
  void stepMarksTheValuesItChanged();
  void loadResetAndRestartClearTheTiming();
  void historyRebuiltWhenAskedEqualsOneFollowedAllAlong();
  void logKeepsItsBudgetAndClearLogLetsAllGo();

 private:
  // Index of the first history row of `line`, or -1.
  std::ptrdiff_t FirstRowOf(int line) const;
};

void TTimingTest::init() { SetUp(QSize(1100, 720)); }

void TTimingTest::cleanup() { TearDown(); }

std::ptrdiff_t TTimingTest::FirstRowOf(int line) const {
  const TExecutionHistory& history = window_->History();
  for (std::size_t i = 0; i < history.Size(); ++i) {
    if (history.Row(i).Line == line) return static_cast<std::ptrdiff_t>(i);
  }
  return -1;
}

void TTimingTest::stallChainProfileAndHistoryMatchTheMachineAndTheLog() {
  Load(kStallChain);
  Trigger("runbtn");
  QCOMPARE(machine_->CurrentLine, uint16_t{10});  // in front of the end line
  const TProfile& profile = window_->Profile();
  QCOMPARE(profile.TotalCycles(), static_cast<uint64_t>(machine_->CycleCount));
  uint64_t cycles = 0;
  for (int line = 0; line < machine_->LineCount; ++line) cycles += profile.Line(line).Cycles;
  QCOMPARE(cycles, static_cast<uint64_t>(machine_->CycleCount));
  QCOMPARE(profile.Line(3).Runs, uint64_t{100});
  QCOMPARE(profile.Line(3).OperandStalls, uint64_t{300});
  QCOMPARE(profile.Line(4).IssueStalls, uint64_t{600});
  QCOMPARE(profile.Line(5).QWaits, uint64_t{600});
  QCOMPARE(profile.Line(6).WaitCycles, uint64_t{500});

  // The history holds every execution in the order they started: each taken
  // branch of line 8 is followed by its delay slot, line 9, one level down.
  const TExecutionHistory& history = window_->History();
  QCOMPARE(history.Size(), std::size_t{802});
  int delaySlots = 0;
  for (std::size_t i = 1; i < history.Size(); ++i) {
    QCOMPARE(history.Row(i).Serial, history.Row(i - 1).Serial + 1);
    QVERIFY(history.Row(i).FirstCycle >= history.Row(i - 1).FirstCycle);
    if (history.Row(i).Depth == 1) {
      ++delaySlots;
      QCOMPARE(history.Row(i).Line, 9);
      QCOMPARE(history.Row(i - 1).Line, 8);
      QCOMPARE(history.Row(i - 1).Depth, 0);
    }
  }
  QCOMPARE(delaySlots, 99);

  // The log's first execution of line 3: three stalls on param 2 in both
  // halves before they complete. The history row says the same per cycle.
  const QStringList log = Log();
  const auto first =
      log.indexOf(QStringLiteral("Executing instruction line 3 UPPER [MULV VF03, VF02, VF02]"));
  QVERIFY(first > 0);
  QStringList results;
  for (auto i = first; i < log.size() && !log[i].startsWith(QStringLiteral("Instruction line 4")); ++i) {
    if (log[i].startsWith(QStringLiteral("Result: "))) results << log[i];
  }
  QCOMPARE(results.count(QStringLiteral("Result: STALL on param 2!!")), 6);
  QCOMPARE(results.count(QStringLiteral("Result: success")), 2);
  const std::ptrdiff_t row3 = FirstRowOf(3);
  QVERIFY(row3 >= 0);
  const TExecutionRow& row = history.Row(static_cast<std::size_t>(row3));
  QCOMPARE(row.CycleSpan(), int64_t{4});
  for (int c = 0; c < 3; ++c) {
    for (const std::vector<TCell>* lane : {&row.Upper, &row.Lower}) {
      QCOMPARE((*lane)[static_cast<std::size_t>(c)].Kind, TCellKind::OperandStall);
      QCOMPARE((*lane)[static_cast<std::size_t>(c)].Code, int16_t{2});
    }
  }
  QCOMPARE(row.Upper[3].Kind, TCellKind::Completed);
  QCOMPARE(row.Lower[3].Kind, TCellKind::Completed);
}

void TTimingTest::timelineDrawsTheStallWhereTheLogSaysIt() {
  Load(kStallChain);
  window_->ShowTab(QStringLiteral("Timeline"));
  Trigger("runbtn");
  TTimelineView* view = window_->Timeline();
  QCOMPARE(view->RowCount(), window_->History().Size());
  QVERIFY(view->Following());
  QVERIFY(view->FirstVisibleRow() > 0);

  // Zoomed out far enough for plain cells (no letters in them).
  while (view->CellWidth() >= 12) Click("timelinezoomout");
  const std::ptrdiff_t index = FirstRowOf(3);
  view->ShowRow(static_cast<std::size_t>(index));
  QVERIFY(!view->Following());
  const TExecutionRow& row = window_->History().Row(static_cast<std::size_t>(index));
  const QImage image = view->viewport()->grab().toImage();
  const qreal ratio = image.devicePixelRatio();
  // Read near a cell's bottom left corner, where no arrow to a held cell passes.
  auto colorAt = [&](int64_t cycle, int unit) {
    const QRect cell = view->CellRect(static_cast<std::size_t>(index), cycle, unit);
    if (cell.isEmpty()) return QColor();
    return QColor(image.pixel(
        QPoint(static_cast<int>(cell.left() * ratio + 1), static_cast<int>(cell.bottom() * ratio - 1))));
  };
  for (int c = 0; c < 3; ++c) {
    QCOMPARE(colorAt(row.FirstCycle + c, 0), TimelineColor(TCellKind::OperandStall));
    QCOMPARE(colorAt(row.FirstCycle + c, 1), TimelineColor(TCellKind::OperandStall));
  }
  QCOMPARE(colorAt(row.FirstCycle + 3, 0), TimelineColor(TCellKind::Completed));

  // The tooltip tells the cycle, the kind and the log's status text.
  const QRect stall = view->CellRect(static_cast<std::size_t>(index), row.FirstCycle + 1, 0);
  const QString tip = view->ToolTipAt(stall.center());
  QVERIFY2(tip.contains(QStringLiteral("Cycle %1").arg(row.FirstCycle + 1)), qPrintable(tip));
  QVERIFY2(tip.contains(QStringLiteral("line 3 UPPER")), qPrintable(tip));
  QVERIFY2(tip.contains(QStringLiteral("MULV VF03, VF02, VF02")), qPrintable(tip));
  QVERIFY2(tip.contains(QStringLiteral("stalled on an operand: STALL on param 2!!")), qPrintable(tip));
  const QRect held = view->CellRect(static_cast<std::size_t>(index) + 1, row.FirstCycle + 4, 1);
  QVERIFY2(view->ToolTipAt(held.center()).contains(QStringLiteral("held by its issue counter")),
           qPrintable(view->ToolTipAt(held.center())));
  // The label column names the line and its texts.
  const QString label = view->ToolTipAt(QPoint(5, stall.center().y()));
  QVERIFY2(label.contains(QStringLiteral("Line 3")) && label.contains(QStringLiteral("DIVQ Q, VF02x, VF01x")),
           qPrintable(label));

  // A delay slot row: indented under its branch, told in its tooltip.
  std::size_t slot = 0;
  while (window_->History().Row(slot).Depth == 0) ++slot;
  view->ShowRow(slot);
  const QRect slotCell = view->CellRect(slot, window_->History().Row(slot).FirstCycle, 0);
  QVERIFY(!slotCell.isEmpty());
  QVERIFY(view->ToolTipAt(QPoint(5, slotCell.center().y())).contains(QStringLiteral("Line 9 (delay slot)")));
}

void TTimingTest::timelineFollowsTheStepsUnlessScrolledAwayAndZooms() {
  Load(kStallChain);
  window_->ShowTab(QStringLiteral("Timeline"));
  TTimelineView* view = window_->Timeline();
  QCOMPARE(view->RowCount(), std::size_t{0});
  for (int i = 0; i < 40; ++i) Trigger("stepbtn");
  QCOMPARE(view->RowCount(), window_->History().Size());
  QVERIFY(view->Following());
  const std::size_t newest = view->RowCount() - 1;
  const TExecutionRow& last = window_->History().Row(newest);
  QVERIFY(!view->CellRect(newest, last.FirstCycle, 0).isEmpty());

  // Scrolled away, it stays where the user put it.
  view->verticalScrollBar()->setValue(0);
  view->horizontalScrollBar()->setValue(0);
  for (int i = 0; i < 5; ++i) Trigger("stepbtn");
  QCOMPARE(view->FirstVisibleRow(), std::size_t{0});
  QCOMPARE(view->horizontalScrollBar()->value(), 0);
  QVERIFY(!view->Following());
  Click("timelinenewest");
  QVERIFY(view->Following());
  Trigger("stepbtn");
  QVERIFY(view->Following());
  const TExecutionRow& now = window_->History().Row(view->RowCount() - 1);
  QVERIFY(!view->CellRect(view->RowCount() - 1, now.FirstCycle, 0).isEmpty());

  // Zoom: buttons and Ctrl+wheel, within bounds.
  const int width = view->CellWidth();
  Click("timelinezoomin");
  QVERIFY(view->CellWidth() > width);
  Click("timelinezoomout");
  QCOMPARE(view->CellWidth(), width);
  QWheelEvent wheel(QPointF(400, 100), view->viewport()->mapToGlobal(QPointF(400, 100)), QPoint(),
                    QPoint(0, -120), Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(view->viewport(), &wheel);
  QVERIFY(view->CellWidth() < width);
  for (int i = 0; i < 30; ++i) Click("timelinezoomin");
  const int widest = view->CellWidth();
  Click("timelinezoomin");
  QCOMPARE(view->CellWidth(), widest);
  QVERIFY(view->Following());  // zooming keeps the newest row in view
}

void TTimingTest::nestedDelaySlotsFollowTheirBranch() {
  // Line 0 branches; its delay slot, line 1, branches too, with line 2 as
  // its own delay slot. The tracker closes the innermost row first.
  Load(Write(QStringLiteral("chain.zv"),
             "NOP BRA 4\n"
             "NOP BRA 4\n"
             "NOP INTADDW VI01, VI00, 1\n"
             "NOP NOP\n"
             "NOP NOP\n"
             "NOP NOP\n"
             "NOP[E] NOP\n"));
  window_->ShowTab(QStringLiteral("Timeline"));
  for (int i = 0; i < 4; ++i) Trigger("stepbtn");
  const TExecutionHistory& history = window_->History();
  QStringList rows;
  for (std::size_t i = 0; i < history.Size(); ++i) {
    const TExecutionRow& row = history.Row(i);
    rows << QStringLiteral("%1:%2@%3+%4")
                .arg(row.Line)
                .arg(row.Depth)
                .arg(row.FirstCycle)
                .arg(row.CycleSpan());
  }
  QCOMPARE(rows, QStringList({"0:0@1+1", "1:1@2+1", "2:2@3+1", "4:0@4+1", "5:0@5+1", "6:0@5+0"}));
  QCOMPARE(dialogs_->Messages, QStringList({"End of Program"}));
  TTimelineView* view = window_->Timeline();
  QCOMPARE(view->RowCount(), std::size_t{6});
  view->grab();  // paints the elbows, the connectors and the end mark
  const QRect slot = view->CellRect(2, 3, 0);
  QVERIFY(!slot.isEmpty());
  QVERIFY(view->ToolTipAt(QPoint(5, slot.center().y())).startsWith(QStringLiteral("Line 2 (delay slot)")));
  const QRect end = view->CellRect(5, 5, 0);
  QVERIFY(view->ToolTipAt(end.center()).contains(QStringLiteral("end of program: End of Program")));
  QCOMPARE(window_->Profile().TotalCycles(), static_cast<uint64_t>(machine_->CycleCount));
  QCOMPARE(window_->Profile().Line(6).Runs, uint64_t{0});  // an end line runs nothing
}

// Each held cell that names its producer gets an arrow from the cell in
// which the producer's half issued: "line unit cycle -> line unit cycle".
void TTimingTest::timelineArrowsRunFromTheProducerToEachHeldCell() {
  struct TCase {
    const char* Name;
    const char* Program;
    QStringList Arrows;
  };
  const TCase cases[] = {
      {"a chain of three dependent lines",
       "ADDV VF01, VF00, VF00  NOP\n"
       "ADDV VF02, VF01, VF01  NOP\n"
       "ADDV VF03, VF02, VF02  NOP\n"
       "NOP[E] NOP\n",
       {"0U1 -> 1U2", "0U1 -> 1U3", "0U1 -> 1U4", "1U5 -> 2U6", "1U5 -> 2U7", "1U5 -> 2U8"}},
      {"a read of Q before it is fixed",
       "NOP  DIVQ Q, VF00w, VF00w\n"
       "MULVq VF01, VF00, Q  NOP\n"
       "NOP[E] NOP\n",
       {"0L1 -> 1U2", "0L1 -> 1U3", "0L1 -> 1U4", "0L1 -> 1U5", "0L1 -> 1U6", "0L1 -> 1U7"}},
      {"an issue counter started by another line",
       "NOP  DIVQ Q, VF00w, VF00w\n"
       "NOP  DIVQ Q, VF00w, VF00w\n"
       "NOP[E] NOP\n",
       {"0L1 -> 1L2", "0L1 -> 1L3", "0L1 -> 1L4", "0L1 -> 1L5", "0L1 -> 1L6", "0L1 -> 1L7"}},
      // The second run of line 1 waits for its own first run, not for itself.
      // The first run waits for the counter that the case before left
      // running (a load keeps the counters): it names a line of that
      // program, and gets no arrow.
      {"an issue counter started by the line's last run",
       "NOP  INTADDW VI01, VI00, 2\n"
       "again:\n"
       "NOP  DIVQ Q, VF00w, VF00w\n"
       "NOP  INTSUBW VI01, VI01, 1\n"
       "NOP  BRGTZ VI01, again\n"
       "NOP  NOP\n"
       "NOP[E] NOP\n",
       {"1L7 -> 1L11", "1L7 -> 1L12", "1L7 -> 1L13"}},
      {"a float register that the lower half writes",
       "NOP  MOVV VF01, VF00\n"
       "ADDV VF02, VF01, VF01  NOP\n"
       "NOP[E] NOP\n",
       {"0L1 -> 1U2", "0L1 -> 1U3", "0L1 -> 1U4"}},
  };
  window_->ShowTab(QStringLiteral("Timeline"));
  TTimelineView* view = window_->Timeline();
  for (const TCase& test : cases) {
    Load(Write(QStringLiteral("arrows.zv"), test.Program));
    QVERIFY2(dialogs_->Errors.isEmpty(), qPrintable(dialogs_->Errors.join("\n")));
    Trigger("runbtn");
    view->ShowRow(0);
    const TExecutionHistory& history = window_->History();
    QStringList arrows;
    auto end = [&history](const TCellAt& at) {
      return QStringLiteral("%1%2%3")
          .arg(history.Row(at.Row).Line)
          .arg(at.Unit == 0 ? QStringLiteral("U") : QStringLiteral("L"))
          .arg(at.Cycle);
    };
    const std::vector<TTimelineArrow> drawn = view->VisibleArrows();
    for (const TTimelineArrow& arrow : drawn)
      arrows << end(arrow.From) + QStringLiteral(" -> ") + end(arrow.To);
    QVERIFY2(arrows == test.Arrows, qPrintable(QStringLiteral("%1: %2").arg(test.Name, arrows.join(", "))));
    // Painted where they are said to be: the producer's dot in the middle of its cell.
    const QImage image = view->viewport()->grab().toImage();
    const qreal ratio = image.devicePixelRatio();
    for (const TTimelineArrow& arrow : drawn) {
      const QPoint middle = view->CellRect(arrow.From.Row, arrow.From.Cycle, arrow.From.Unit).center();
      QCOMPARE(QColor(image.pixel(middle * ratio)), ThemeColor(TThemeColor::TimelineArrow));
    }
  }
}

void TTimingTest::profileTableSortsAndMarksTheHottestLines() {
  Load(kStallChain);
  Trigger("runbtn");
  window_->ShowTab(QStringLiteral("Profile"));
  QTableView* table = Table("profile");
  QVERIFY(table != nullptr);
  QAbstractItemModel* model = table->model();
  QCOMPARE(model->rowCount(), 10);
  QCOMPARE(model->headerData(TProfileModel::kCycles, Qt::Horizontal).toString(), QStringLiteral("Cycles"));
  auto cell = [model](int row, int column) { return model->index(row, column).data().toString(); };
  // Hottest first: lines 4 and 5 (700 cycles each), then 6.
  QCOMPARE(cell(0, TProfileModel::kCycles), QStringLiteral("700"));
  QCOMPARE(cell(2, TProfileModel::kLine), QStringLiteral("6"));
  QCOMPARE(cell(2, TProfileModel::kWaited), QStringLiteral("500"));
  // Sorted by line on a click of its header.
  table->horizontalHeader()->setSortIndicator(TProfileModel::kLine, Qt::AscendingOrder);
  for (int row = 0; row < 10; ++row) QCOMPARE(cell(row, TProfileModel::kLine), QString::number(row));
  QCOMPARE(cell(3, TProfileModel::kUpper), QStringLiteral("MULV VF03, VF02, VF02"));
  QCOMPARE(cell(3, TProfileModel::kLower), QStringLiteral("DIVQ Q, VF02x, VF01x"));
  QCOMPARE(cell(3, TProfileModel::kRuns), QStringLiteral("100"));
  QCOMPARE(cell(3, TProfileModel::kStalls), QStringLiteral("300"));
  QCOMPARE(cell(3, TProfileModel::kOperand), QStringLiteral("300"));
  QCOMPARE(cell(4, TProfileModel::kIssue), QStringLiteral("600"));
  QCOMPARE(cell(5, TProfileModel::kWaitQ), QStringLiteral("600"));
  // What each line's held cycles waited for, adding up to its stalls.
  QCOMPARE(cell(3, TProfileModel::kWaitsOn), QStringLiteral("line 2 (VF02) 300"));
  QCOMPARE(cell(4, TProfileModel::kWaitsOn), QStringLiteral("line 3 (issue) 600"));
  QCOMPARE(cell(5, TProfileModel::kWaitsOn), QStringLiteral("line 4 (Q) 600"));
  QCOMPARE(cell(8, TProfileModel::kWaitsOn), QStringLiteral("line 7 (VF05) 201"));
  QCOMPARE(cell(0, TProfileModel::kWaitsOn), QString());
  // A new run counts afresh.
  Trigger("restartbtn");
  Trigger("runbtn");
  window_->Present();
  QCOMPARE(cell(3, TProfileModel::kWaitsOn), QStringLiteral("line 2 (VF02) 300"));
  QCOMPARE(cell(8, TProfileModel::kShare), QStringLiteral("10.0"));
  // Numbers sort as numbers: 1 < 100 < 301.
  table->horizontalHeader()->setSortIndicator(TProfileModel::kCycles, Qt::AscendingOrder);
  QCOMPARE(cell(0, TProfileModel::kCycles), QStringLiteral("1"));
  QCOMPARE(cell(9, TProfileModel::kCycles), QStringLiteral("700"));

  // The code view marks the five hottest lines on their PC cells; the texts
  // stay as they were.
  QTableView* code = Table("code");
  TSession& session = window_->Session();
  QStringList hot;
  for (int line = 0; line < machine_->LineCount; ++line) {
    const int row = session.Code().RowOfLine(*machine_, line);
    const QModelIndex pc = code->model()->index(row - 1, TCodeView::kColumnPC);
    QCOMPARE(pc.data().toString(), QString::number(line));
    const QVariant heat = pc.data(TCodeModel::kHeatRole);
    if (heat.isValid()) hot << QStringLiteral("%1:%2").arg(line).arg(heat.toDouble(), 0, 'f', 2);
  }
  QCOMPARE(hot, QStringList({"3:0.57", "4:1.00", "5:1.00", "6:0.86", "8:0.43"}));
  const QModelIndex hottest =
      code->model()->index(session.Code().RowOfLine(*machine_, 4) - 1, TCodeView::kColumnPC);
  QVERIFY2(
      hottest.data(Qt::ToolTipRole).toString().startsWith(QStringLiteral("Hot line #1: 700 of 3006 cycles")),
      qPrintable(hottest.data(Qt::ToolTipRole).toString()));
}

void TTimingTest::profileExportsCsvThroughTheSaveDialog() {
  Load(kStallChain);
  Trigger("runbtn");
  window_->ShowTab(QStringLiteral("Profile"));
  const QString path = dir_->filePath(QStringLiteral("profile.csv"));
  dialogs_->SaveAnswers << path;
  Click("profileexport");
  QFile file(path);
  QVERIFY(file.open(QIODevice::ReadOnly));
  const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  QCOMPARE(lines.size(), 11);
  QCOMPARE(lines[0], QStringLiteral("line,upper,lower,runs,cycles,stall_cycles,operand_stalls,issue_stalls,"
                                    "p_waits,q_waits,wait_cycles"));
  QCOMPARE(lines[4],
           QStringLiteral("3,\"MULV VF03, VF02, VF02\",\"DIVQ Q, VF02x, VF01x\",100,400,300,300,0,0,0,0"));
  QVERIFY(dialogs_->Errors.isEmpty());

  // Cancelled: nothing is written; a path that cannot be written: an error box.
  QVERIFY(QFile::remove(path));
  Click("profileexport");
  QVERIFY(!QFile::exists(path));
  dialogs_->SaveAnswers << dir_->path();
  Click("profileexport");
  QCOMPARE(dialogs_->Errors.size(), 1);
  QVERIFY2(dialogs_->Errors[0].startsWith(QStringLiteral("Cannot write the profile")),
           qPrintable(dialogs_->Errors[0]));
}

void TTimingTest::stepMarksTheValuesItChanged() {
  Load(Write(QStringLiteral("change.zv"), kChangeProgram));
  auto lane = [this](const char* name) { return window_->findChild<QLineEdit*>(QString::fromLatin1(name)); };
  // VF02.x typed in by the user: no change of a step.
  window_->SelectRegister(QStringLiteral("VF02"));
  lane("rx")->selectAll();
  QTest::keyClicks(lane("rx"), "1.5");
  QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
  QCoreApplication::sendEvent(lane("rx"), &out);
  QCOMPARE(machine_->Regs[VFSlot(2)].X, Bits(1.5f));
  window_->SelectRegister(QStringLiteral("VF01"));
  QAbstractItemModel* fastVF = Table("FastVF")->model();
  QAbstractItemModel* fastVI = Table("FastVI")->model();
  QAbstractItemModel* memory = Table("memory")->model();
  auto marked = [](QAbstractItemModel* model, int row, int column) {
    return model->index(row, column).data(kChangedRole).toBool();
  };

  Trigger("stepbtn");  // VF01.x = 1.5, VI01 = 5
  QVERIFY(marked(fastVF, 0, 0));
  QVERIFY(!marked(fastVF, 1, 0));
  QVERIFY(!marked(fastVF, 0, 1));
  QVERIFY(marked(fastVI, 0, 0));
  QVERIFY(!marked(fastVI, 0, 1));
  QVERIFY(fastVF->index(0, 0).data(Qt::FontRole).value<QFont>().bold());
  QVERIFY(lane("rx")->property("changed").toBool());
  QVERIFY(lane("rx")->font().bold());
  QVERIFY(!lane("ry")->property("changed").toBool());
  QVERIFY(!marked(memory, 0, 4));

  Trigger("stepbtn");  // memory[0].x = 5
  QCOMPARE(memory->index(0, 4).data().toString(), QStringLiteral("5"));
  QVERIFY(marked(memory, 0, 4));
  QVERIFY(!marked(memory, 0, 3));
  QVERIFY(!marked(fastVF, 0, 0));
  QVERIFY(!lane("rx")->property("changed").toBool());
  QVERIFY(!lane("rx")->font().bold());
  // A refresh without a step keeps the step's marks.
  Click("Button1");
  QVERIFY(marked(memory, 0, 4));
  // Another register chosen after the step: marked by what the step did to it.
  window_->SelectRegister(QStringLiteral("VI01"));
  QVERIFY(!lane("rx")->property("changed").toBool());

  // A word the user types is no change of a step.
  window_->ShowTab(QStringLiteral("Memory"));
  QTableView* memoryTable = Table("memory");
  memoryTable->setCurrentIndex(memory->index(3, 2));
  QTest::keyClick(memoryTable, '7');
  QCOMPARE(machine_->DataMemory[3].Words[2], 7u);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);

  Trigger("stepbtn");  // NOP NOP: nothing changes
  QCOMPARE(memory->index(3, 2).data().toString(), QStringLiteral("7"));
  QVERIFY(!marked(memory, 3, 2));
  QVERIFY(!marked(memory, 0, 4));
  QVERIFY(!marked(fastVI, 0, 0));

  // A reset changes values but marks none of them.
  Trigger("restartbtn");
  Trigger("stepbtn");
  Trigger("stepbtn");
  QVERIFY(marked(memory, 0, 4));
  Trigger("resetbtn");
  QCOMPARE(memory->index(0, 4).data().toString(), QStringLiteral("0"));
  QVERIFY(!marked(memory, 0, 4));
  QVERIFY(!marked(fastVI, 0, 0));
}

// Recorders of a small capacity on the same session: one asked for its
// history after every step, one only now and then, one only at the end.
// Each history must be the newest rows of the whole stream, row for row.
void TTimingTest::historyRebuiltWhenAskedEqualsOneFollowedAllAlong() {
  const TLogStore& log = window_->LogStore();
  TTimingRecorder followed(log, 50), sometimes(log, 50), atEnd(log, 50);
  for (TTimingRecorder* recorder : {&followed, &sometimes, &atEnd}) window_->Session().AddListener(recorder);
  Load(kStallChain);
  auto same = [](const TExecutionHistory& a, const TExecutionHistory& b) {
    if (a.Size() != b.Size()) return false;
    for (std::size_t i = 0; i < a.Size(); ++i) {
      if (!(a.Row(i) == b.Row(i))) return false;
    }
    return true;
  };
  int steps = 0;
  while (window_->Session().Step() == TStepOutcome::Completed) {
    followed.History();
    if (++steps % 97 == 0) QVERIFY(same(sometimes.History(), followed.History()));
  }
  QVERIFY(steps > 300);
  QCOMPARE(followed.History().Size(), std::size_t{50});
  QVERIFY(same(atEnd.History(), followed.History()));
  QVERIFY(same(sometimes.History(), followed.History()));
  QCOMPARE(atEnd.CycleEnd(), followed.CycleEnd());
  QCOMPARE(atEnd.StepSerial(), followed.StepSerial());
  QCOMPARE(atEnd.Profile().TotalCycles(), static_cast<uint64_t>(machine_->CycleCount));
  for (int line = 0; line < machine_->LineCount; ++line) {
    QCOMPARE(atEnd.Profile().Line(line).Cycles, window_->Profile().Line(line).Cycles);
    QCOMPARE(atEnd.Profile().Line(line).StallCycles(), window_->Profile().Line(line).StallCycles());
  }
  for (TTimingRecorder* recorder : {&followed, &sometimes, &atEnd})
    window_->Session().RemoveListener(recorder);
}

void TTimingTest::loadResetAndRestartClearTheTiming() {
  Load(kStallChain);
  window_->ShowTab(QStringLiteral("Profile"));
  for (int i = 0; i < 12; ++i) Trigger("stepbtn");
  QAbstractItemModel* profileTable = Table("profile")->model();
  QVERIFY(window_->History().Size() > 0);
  QVERIFY(profileTable->rowCount() > 0);
  QTableView* code = Table("code");
  auto heatShown = [code] {
    for (int row = 0; row < 20; ++row) {
      if (code->model()->index(row, TCodeView::kColumnPC).data(TCodeModel::kHeatRole).isValid()) return true;
    }
    return false;
  };
  QVERIFY(heatShown());

  auto expectCleared = [&](const char* after) {
    QVERIFY2(window_->History().Size() == 0, after);
    QVERIFY2(window_->Profile().TotalCycles() == 0, after);
    QVERIFY2(window_->Timeline()->RowCount() == 0, after);
    QVERIFY2(profileTable->rowCount() == 0, after);
    QVERIFY2(!heatShown(), after);
  };
  Trigger("restartbtn");
  expectCleared("restart");
  Trigger("stepbtn");
  QCOMPARE(window_->History().Size(), std::size_t{1});
  QCOMPARE(window_->History().Row(0).FirstCycle, int64_t{1});
  Trigger("resetbtn");
  expectCleared("reset");
  Load(kStallChain);
  Trigger("stepbtn");
  Load(Write(QStringLiteral("other.zv"), kChangeProgram));
  expectCleared("load");
  // A restart whose file is gone leaves no program and no timing.
  Trigger("stepbtn");
  QVERIFY(QFile::remove(dir_->filePath(QStringLiteral("other.zv"))));
  Trigger("restartbtn");
  QVERIFY(!window_->Session().ProgramLoaded());
  expectCleared("failed restart");
}

// The log's budget, set in Settings and kept with them: beyond it the oldest
// lines go and the first line says how many, while the profile still counts
// every cycle; "Clear log" lets every line go.
void TTimingTest::logKeepsItsBudgetAndClearLogLetsAllGo() {
  dialogs_->SettingsAnswer = [](TSettingsValues& values) {
    values.LogBudgetMiB = TSettingsValues::kMinLogBudgetMiB;
    return true;
  };
  Action("ToolButton11")->trigger();
  QCOMPARE(ReadSettings().LogBudgetMiB, TSettingsValues::kMinLogBudgetMiB);
  const TLogStore& log = window_->LogStore();
  QCOMPARE(log.Budget(), std::size_t{16} << 20);

  Load(QStringLiteral(ZARVIK_SOURCE_DIR "/examples/bench_vector_loop_long.zv"));
  window_->Session().Run(400000);
  QVERIFY(log.DroppedLines() > 0);
  QVERIFY(log.MemoryBytes() <= log.Budget());
  QCOMPARE(QString::fromStdString(log.Line(0)),
           QString::number(log.DroppedLines()) + QStringLiteral(" earlier lines were dropped"));
  uint64_t cycles = 0;
  for (int line = 0; line < machine_->LineCount; ++line) cycles += window_->Profile().Line(line).Cycles;
  QCOMPARE(cycles, static_cast<uint64_t>(machine_->CycleCount));

  auto* clear = window_->findChild<QAction*>(QStringLiteral("clearLog"));
  QVERIFY(clear != nullptr);
  clear->trigger();
  QCOMPARE(log.Count(), std::size_t{0});
  QCOMPARE(log.MemoryBytes(), std::size_t{0});
  QCOMPARE(window_->findChild<TLogView*>(QStringLiteral("debugm"))->LineCount(), std::size_t{0});
  QCOMPARE(window_->Profile().TotalCycles(), static_cast<uint64_t>(machine_->CycleCount));
}

}  // namespace zarvik

int main(int argc, char** argv) { return zarvik::RunWindowTests<zarvik::TTimingTest>(argc, argv); }

#include "timing_test.moc"
