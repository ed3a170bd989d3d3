/*
 * Takes the Editor's text through the source callback at each button press, runs or reschedules
 * it, and turns the results into tree rows, preview text and a status line. Analyse, Preview and
 * WhatIf each fetch the text anew and start from the memory image set last, so no call order is
 * needed between them. Apply is the exception: it sends the text that Preview stored in
 * scheduled_, so its button stays disabled until a preview has found a change.
 */
#include "window/bottlenecks_page.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStringList>
#include <QTextBlock>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <map>

#include "tuning/scheduler.h"
#include "tuning/tuning_run.h"
#include "window/application.h"

namespace zarvik {
namespace {

// Bounds the run of Analyse and both runs of WhatIf, so a program that loops forever still hands
// control back to the window. Preview does not pass it on.
constexpr uint64_t kMaxSteps = 1000000;

// One fixed decimal keeps averages comparable: 7 cycles over 3 iterations show as 2.3, and a whole
// 2 as 2.0.
QString CycleText(double cycles) { return QString::number(cycles, 'f', 1); }

// The changed text lines of a reordering, as a diff: each line that moved,
// as it was and as it is.
QString LineDiff(const QString& before, const QString& after) {
  const QStringList old = before.split(QLatin1Char('\n'));
  const QStringList now = after.split(QLatin1Char('\n'));
  QString diff;
  for (qsizetype k = 0; k < std::max(old.size(), now.size()); ++k) {
    // Past the end of the shorter text a line counts as empty, so the longer text's remaining
    // lines are still listed unless they are empty themselves.
    const QString a = k < old.size() ? old[k] : QString();
    const QString b = k < now.size() ? now[k] : QString();
    if (a == b) continue;
    // The number goes in first, then both texts in a single call. Chained calls would take a "%3"
    // inside a program line for a placeholder.
    diff += QStringLiteral("@@ text line %1\n- %2\n+ %3\n").arg(k + 1).arg(a, b);
  }
  return diff;
}

}  // namespace

// The page keeps a reference to `defs`, so the definitions must outlive it. Widgets and layouts
// belong to their Qt parents and need no deletion here.
TBottlenecksPage::TBottlenecksPage(const TInstrDefs& defs, std::function<QString()> source, QWidget* parent)
    : QWidget(parent), defs_(defs), source_(std::move(source)) {
  auto* layout = new QVBoxLayout(this);
  auto* buttons = new QHBoxLayout;
  auto* analyse = new QPushButton(QStringLiteral("Analyse"), this);
  analyse->setObjectName(QStringLiteral("bottlenecksAnalyse"));
  analyse->setToolTip(
      QStringLiteral("Run the Editor's program and find its loops and what each stall waits for"));
  auto* schedule = new QPushButton(QStringLiteral("Schedule..."), this);
  schedule->setObjectName(QStringLiteral("bottlenecksSchedule"));
  schedule->setToolTip(
      QStringLiteral("Reorder the lines of each straight-line block, proven by running both"));
  change_ = new QLineEdit(this);
  change_->setObjectName(QStringLiteral("bottlenecksChange"));
  change_->setPlaceholderText(QStringLiteral("what if: DIVQ=1 or 2:VF02=1"));
  auto* whatIf = new QPushButton(QStringLiteral("What if"), this);
  whatIf->setObjectName(QStringLiteral("bottlenecksWhatIf"));
  buttons->addWidget(analyse);
  buttons->addWidget(schedule);
  buttons->addWidget(change_, 1);
  buttons->addWidget(whatIf);
  layout->addLayout(buttons);

  auto* split = new QSplitter(Qt::Vertical, this);
  loops_ = new QTreeWidget(split);
  loops_->setObjectName(QStringLiteral("bottlenecksLoops"));
  loops_->setHeaderLabels({QStringLiteral("Loop"), QStringLiteral("Cycles / iteration"),
                           QStringLiteral("Held / iteration"), QStringLiteral("Chain")});
  loops_->setRootIsDecorated(false);
  waits_ = new QTreeWidget(split);
  waits_->setObjectName(QStringLiteral("bottlenecksWaits"));
  waits_->setHeaderLabels({QStringLiteral("Line"), QStringLiteral("Waits on line"),
                           QStringLiteral("Register"), QStringLiteral("Cause"), QStringLiteral("Cycles")});
  preview_ = new QPlainTextEdit(split);
  preview_->setObjectName(QStringLiteral("bottlenecksPreview"));
  preview_->setReadOnly(true);
  preview_->setFont(MonospaceFont());
  preview_->setPlaceholderText(QStringLiteral("The scheduler's preview and the what-if runs show here."));
  layout->addWidget(split, 1);

  auto* bottom = new QHBoxLayout;
  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("bottlenecksStatus"));
  apply_ = new QPushButton(QStringLiteral("Apply to the Editor"), this);
  apply_->setObjectName(QStringLiteral("bottlenecksApply"));
  apply_->setEnabled(false);
  bottom->addWidget(status_, 1);
  bottom->addWidget(apply_);
  layout->addLayout(bottom);

  connect(analyse, &QPushButton::clicked, this, [this] { Analyse(); });
  connect(schedule, &QPushButton::clicked, this, [this] { Preview(); });
  connect(whatIf, &QPushButton::clicked, this, [this] { WhatIf(); });
  connect(change_, &QLineEdit::returnPressed, this, [this] { WhatIf(); });
  // Disabled before the signal goes out, so one preview is applied once; the next Preview that
  // finds a change enables the button again.
  connect(apply_, &QPushButton::clicked, this, [this] {
    apply_->setEnabled(false);
    emit ApplyRequested(scheduled_);
    status_->setText(QStringLiteral("Applied to the Editor: Undo there takes it back."));
  });
}

// A run has three kinds of bad ending: Problem leaves no rows to show, while Error and a reached
// step bound still show what was gathered and are named in the status.
void TBottlenecksPage::Analyse() {
  TTuningRun run;
  RunForTuning(source_().toStdString(), defs_, kMaxSteps, std::nullopt, memoryImage_, run);
  // Cleared before Problem is tested, so that rows of an earlier run do not stand beside the
  // message of a failed one.
  loops_->clear();
  waits_->clear();
  if (!run.Problem.empty()) {
    status_->setText(QString::fromStdString(run.Problem));
    return;
  }
  for (const TLoopReport& loop : run.Loops()) {
    QString chain;
    if (loop.ChainStart >= 0) {
      chain = QStringLiteral("line %1").arg(loop.ChainStart);
      for (const TChainLink& link : loop.Chain) {
        chain += QStringLiteral(" \u2192 line %1 (%2, %3)")
                     .arg(link.Line)
                     .arg(QString::fromStdString(LinkCauseText(link, *run.Machine)), CycleText(link.Cycles));
      }
    }
    auto* item = new QTreeWidgetItem(
        loops_, {QStringLiteral("lines %1 to %2").arg(loop.First).arg(loop.Last),
                 CycleText(loop.CyclesPerIteration), CycleText(loop.HeldPerIteration), chain});
    item->setToolTip(3, QString::fromStdString(LoopText(loop, *run.Machine)));
  }
  for (const TStallSource& row : run.Sources.Sources().Rows()) {
    // The tree given to the constructor takes ownership of the item. A negative ProducerLine means
    // no line to name, so that cell stays blank.
    new QTreeWidgetItem(waits_, {QString::number(row.WaitingLine),
                                 row.ProducerLine >= 0 ? QString::number(row.ProducerLine) : QString(),
                                 QString::fromStdString(SlotName(row.Slot)),
                                 QString::fromUtf8(WaitKindName(row.Kind)), QString::number(row.Cycles)});
  }
  // Widths are fitted after both trees are filled, since they are measured from the contents.
  for (QTreeWidget* tree : {loops_, waits_}) {
    for (int column = 0; column < tree->columnCount(); ++column) tree->resizeColumnToContents(column);
  }
  QString status = QStringLiteral("%1 cycles").arg(run.Cycles);
  if (!memoryName_.isEmpty()) status += QStringLiteral(" from the memory image ") + memoryName_;
  if (!run.Error.empty()) status += QStringLiteral("; stopped: ") + QString::fromStdString(run.Error);
  // Reported only without an Error, because a run stopped by an error has not ended either and
  // would otherwise give two reasons.
  if (!run.Ended && run.Error.empty()) status += QStringLiteral("; the step bound ended the run");
  status_->setText(status);
}

// The text is read once, so the schedule and the diff's old side come from the same program even
// though the source is a live callback.
void TBottlenecksPage::Preview() {
  const QString before = source_();
  TScheduleOptions options;
  options.MemoryImage = memoryImage_;
  const TScheduleResult result = ScheduleSource(before.toStdString(), defs_, options);
  const QString report = QString::fromStdString(ScheduleReport(result));
  scheduled_ = QString::fromStdString(result.Source);
  preview_->setPlainText(result.Changed ? report + QLatin1Char('\n') + LineDiff(before, scheduled_) : report);
  // scheduled_ is stored in either case; this flag alone decides whether it can be applied.
  apply_->setEnabled(result.Changed);
  status_->setText(result.Changed ? QStringLiteral("Proven: the same final state in fewer cycles.")
                                  : QStringLiteral("Nothing to apply."));
}

// Empty text drops the name too, so the status does not mention an image that is not used. Nothing
// is rerun here: shown results stay until the next button press.
void TBottlenecksPage::SetMemoryImage(const QString& name, const std::string& text) {
  memoryName_ = text.empty() ? QString() : name;
  memoryImage_ = text;
}

void TBottlenecksPage::WhatIf() {
  std::string error;
  const auto change = ParseTimingChange(change_->text().trimmed().toStdString(), error);
  // A change that does not parse ends here, with the preview and the Apply button left as they
  // were.
  if (!change) {
    status_->setText(QString::fromStdString(error));
    return;
  }
  // Both runs share this one copy of the text, the memory image and the step bound, so the timing
  // change is the sole difference between them.
  const std::string source = source_().toStdString();
  TTuningRun before;
  RunForTuning(source, defs_, kMaxSteps, std::nullopt, memoryImage_, before);
  TTuningRun after;
  RunForTuning(source, defs_, kMaxSteps, change, memoryImage_, after);
  preview_->setPlainText(QString::fromStdString(WhatIfText(before, after, *change)));
  // The what-if text has replaced the diff, and Apply must not send a reordering that is no longer
  // on view.
  apply_->setEnabled(false);
}

}  // namespace zarvik
