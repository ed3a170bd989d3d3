/*
 * Keeps a table of watch expressions beside the machine they are read from. A text typed in the
 * entry line is parsed first and becomes a row only if that succeeds; the row's text is then the
 * one record of the watch, parsed again at every refresh. Ticked Stop boxes are copied into the
 * session's stop rules, which are rebuilt whenever a row or a tick changes. The two backward
 * buttons only emit signals, so going back is left to whoever is connected. The flag filling_
 * separates the page's own writes to the table from the user's clicks.
 */
#include "window/watch_page.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "window/column_fit.h"
#include "window/theme.h"

namespace zarvik {

namespace {

// These indexes must agree with the column count and the order of the header labels given to the
// table in the constructor.
constexpr int kColumnExpression = 0;
constexpr int kColumnValue = 1;
constexpr int kColumnStop = 2;

// The value of `text` now, or its error with the column it names.
QString ValueText(const TMachine& machine, const QString& text) {
  TExpression expression;
  TExpressionError error;
  TValue value;
  // Evaluation runs only after a successful parse, so the error shown is that of the first step
  // that failed.
  if (!expression.Parse(text.toStdString(), error) || !expression.Evaluate(machine, value, error)) {
    return QStringLiteral("<%1>").arg(QString::fromStdString(error.Text()));
  }
  return QString::fromStdString(value.Text());
}

}  // namespace

TWatchPage::TWatchPage(TSession& session, QWidget* parent) : QWidget(parent), session_(session) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  auto* entryRow = new QHBoxLayout;
  entry_ = new QLineEdit(this);
  entry_->setObjectName(QStringLiteral("watchEntry"));
  entry_->setPlaceholderText(QStringLiteral("VF02.x, mem[12].y, VI01 * 2 ..."));
  auto* add = new QPushButton(QStringLiteral("Add"), this);
  add->setObjectName(QStringLiteral("watchAdd"));
  entryRow->addWidget(entry_, 1);
  entryRow->addWidget(add);
  layout->addLayout(entryRow);
  problem_ = new QLineEdit(this);
  problem_->setObjectName(QStringLiteral("watchProblem"));
  problem_->setReadOnly(true);
  problem_->setFrame(false);
  TintWidget(problem_, {{QPalette::WindowText, TThemeColor::ProblemText}});
  problem_->hide();
  layout->addWidget(problem_);

  table_ = new QTableWidget(0, 3, this);
  table_->setObjectName(QStringLiteral("watchTable"));
  table_->setHorizontalHeaderLabels(
      {QStringLiteral("Watch"), QStringLiteral("Value"), QStringLiteral("Stop")});
  table_->verticalHeader()->hide();
  // Every column as wide as its texts; the value takes the rest of the width.
  auto* fit = new TColumnFit(table_);
  fit->SetFillingColumn(kColumnValue);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  layout->addWidget(table_, 1);

  auto* buttons = new QHBoxLayout;
  auto* remove = new QPushButton(QStringLiteral("Remove"), this);
  remove->setObjectName(QStringLiteral("watchRemove"));
  writer_ = new QPushButton(QStringLiteral("Who wrote this"), this);
  writer_->setObjectName(QStringLiteral("watchWriter"));
  writer_->setToolTip(
      QStringLiteral("Go back to the step that last wrote the selected register, lane or memory word"));
  auto* reverse = new QPushButton(QStringLiteral("Reverse continue"), this);
  reverse->setObjectName(QStringLiteral("watchReverse"));
  reverse->setToolTip(
      QStringLiteral("Go back to the latest earlier step where a breakpoint or a watch with Stop fires"));
  buttons->addWidget(remove);
  buttons->addWidget(writer_);
  buttons->addWidget(reverse);
  buttons->addStretch(1);
  layout->addLayout(buttons);

  connect(add, &QPushButton::clicked, this, &TWatchPage::AddClicked);
  connect(entry_, &QLineEdit::returnPressed, this, &TWatchPage::AddClicked);
  connect(remove, &QPushButton::clicked, this, &TWatchPage::RemoveClicked);
  connect(writer_, &QPushButton::clicked, this, &TWatchPage::WriterClicked);
  connect(reverse, &QPushButton::clicked, this, &TWatchPage::ReverseContinueAsked);
  // The table emits itemChanged for cells set by code too, so without the filling_ test a
  // half-built row would already reach the stop rules.
  connect(table_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
    if (!filling_ && item->column() == kColumnStop) ApplyWatchpoints();
  });
}

// An empty text hides the line, which is how callers clear an earlier problem.
void TWatchPage::ShowProblem(const QString& text) {
  problem_->setText(text);
  problem_->setVisible(!text.isEmpty());
}

// Only a parse failure refuses the watch, and it leaves the table as it was. An expression that
// parses but cannot be evaluated still gets its row, with the error in the value cell. Duplicates
// get rows of their own.
bool TWatchPage::AddWatch(const QString& text, bool stopOnWrite) {
  const QString trimmed = text.trimmed();
  TExpression expression;
  TExpressionError error;
  if (!expression.Parse(trimmed.toStdString(), error)) {
    ShowProblem(QString::fromStdString(error.Text()));
    return false;
  }
  ShowProblem({});
  filling_ = true;
  const int row = table_->rowCount();
  table_->insertRow(row);
  auto* name = new QTableWidgetItem(trimmed);
  name->setFlags(name->flags() & ~Qt::ItemIsEditable);
  table_->setItem(row, kColumnExpression, name);
  auto* value = new QTableWidgetItem;
  value->setFlags(value->flags() & ~Qt::ItemIsEditable);
  table_->setItem(row, kColumnValue, value);
  // Only a register, a lane or a memory word can be written by a step.
  TWatchTarget target;
  auto* stop = new QTableWidgetItem;
  // A failure here is no problem to report: the row just gets no check box, and stopOnWrite has no
  // effect on it.
  if (ParseWatchTarget(trimmed.toStdString(), target, error)) {
    stop->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    stop->setCheckState(stopOnWrite ? Qt::Checked : Qt::Unchecked);
  } else {
    stop->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
  }
  table_->setItem(row, kColumnStop, stop);
  filling_ = false;
  // Refresh lowers filling_ when it ends, so it must not run until the row has all three cells.
  Refresh();
  ApplyWatchpoints();
  return true;
}

QStringList TWatchPage::Watches() const {
  QStringList list;
  for (int row = 0; row < table_->rowCount(); ++row) list << table_->item(row, kColumnExpression)->text();
  return list;
}

void TWatchPage::Refresh() {
  filling_ = true;
  const TMachine& machine = session_.Machine();
  for (int row = 0; row < table_->rowCount(); ++row) {
    const QString value = ValueText(machine, table_->item(row, kColumnExpression)->text());
    QTableWidgetItem* item = table_->item(row, kColumnValue);
    // Unchanged cells are left alone, which spares the table a change signal and a repaint for
    // each.
    if (item->text() != value) item->setText(value);
  }
  filling_ = false;
}

// Rebuilds the watches from the table instead of tracking differences: with three rows and two
// ticked, all old watches go and two are added. Any watch put in the rules by another route is
// lost here.
void TWatchPage::ApplyWatchpoints() {
  TStopRules& rules = session_.StopRules();
  rules.ClearWatches();
  for (int row = 0; row < table_->rowCount(); ++row) {
    const QTableWidgetItem* stop = table_->item(row, kColumnStop);
    if (stop == nullptr || (stop->flags() & Qt::ItemIsUserCheckable) == 0 ||
        stop->checkState() != Qt::Checked) {
      continue;
    }
    std::string error;
    rules.AddWatch({table_->item(row, kColumnExpression)->text().toStdString(), ""}, error);
  }
}

void TWatchPage::AddClicked() {
  // A refused text stays in the entry line so that it can be corrected.
  if (AddWatch(entry_->text())) entry_->clear();
}

void TWatchPage::RemoveClicked() {
  const int row = table_->currentRow();
  if (row < 0) return;
  table_->removeRow(row);
  // Removing a row emits no itemChanged, so the rules would keep stopping on the removed watch
  // without this call.
  ApplyWatchpoints();
}

// False both when no row is current and when the expression is not something a step can write; the
// caller shows one message for both.
bool TWatchPage::SelectedTarget(TWatchTarget& target) const {
  const int row = table_->currentRow();
  if (row < 0) return false;
  TExpressionError error;
  return ParseWatchTarget(table_->item(row, kColumnExpression)->text().toStdString(), target, error);
}

void TWatchPage::WriterClicked() {
  TWatchTarget target;
  if (!SelectedTarget(target)) {
    ShowProblem(QStringLiteral("Select a register, a lane or a memory word"));
    return;
  }
  ShowProblem({});
  emit WriterAsked(target);
}

}  // namespace zarvik
