/*
 * Turns a run's per-line counts into a sortable table with a summary line above it. The page's
 * Publish asks the model to take in the profile, and only when its revision has moved does the
 * model rebuild its list of lines, signal the view and let the summary be counted again. The model
 * keeps just the line numbers and the hottest line's cycles; the counts are read from the profile
 * whenever a cell is asked for. A sort proxy stands between model and view, so a row of the table
 * is not a row of the model.
 */
#include "window/profile_table.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QVBoxLayout>
#include <cmath>

#include "present/code_view.h"
#include "window/application.h"
#include "window/theme.h"
#include "window/timeline_view.h"

namespace zarvik {

namespace {

// Both arrays are indexed by TColumn, so their order has to follow the enum. A column added there
// without a text here would compile and leave a null pointer.
const char* const kHeaders[TProfileModel::kColumns] = {"Line", "UPPER",  "LOWER",    "Runs",    "Cycles",
                                                       "%",    "Stalls", "Waits on", "Operand", "Issue",
                                                       "P",    "Q",      "Wait"};
const char* const kHeaderTips[TProfileModel::kColumns] = {
    "Program line",
    "Upper instruction",
    "Lower instruction",
    "How often the line ran",
    "Cycles the line took in all its runs",
    "Share of all cycles",
    "Cycles held up by any cause",
    "The lines the held cycles waited for: line (register) cycles",
    "Cycles stalled on an operand not ready",
    "Cycles held by an issue counter (throughput)",
    "Cycles waiting for P",
    "Cycles waiting for Q",
    "Cycles let pass by a wait (WAITP, WAITQ)"};

double Ratio(uint64_t part, uint64_t whole) {
  return whole == 0 ? 0.0 : static_cast<double>(part) / static_cast<double>(whole);
}

}  // namespace

TProfileModel::TProfileModel(const TProfile& profile, TSession& session, TWaitsOn& waitsOn, QObject* parent)
    : QAbstractTableModel(parent), profile_(profile), session_(session), waitsOn_(waitsOn) {}

int TProfileModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(lines_.size());
}

int TProfileModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumns; }

// Share answers with plain cycles: the total is the same for all lines, so sorting by cycles gives
// the order of the percentages. The columns that data handles itself fall to 0.
uint64_t TProfileModel::Value(const TLineProfile& line, int column) const {
  switch (column) {
    case kRuns: return line.Runs;
    case kCycles:
    case kShare: return line.Cycles;
    case kStalls: return line.StallCycles();
    case kOperand: return line.OperandStalls;
    case kIssue: return line.IssueStalls;
    case kWaitP: return line.PWaits;
    case kWaitQ: return line.QWaits;
    case kWaited: return line.WaitCycles;
    default: return 0;
  }
}

QVariant TProfileModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(lines_.size())) return {};
  const int lineNumber = LineOfRow(index.row());
  const TLineProfile& line = profile_.Line(lineNumber);
  const int column = index.column();
  if (column == kWaitsOn) {
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) return waitsOn_.Text(lineNumber);
    // Sorts by the number of held cycles, not by the text shown.
    if (role == kSortRole) return static_cast<qulonglong>(waitsOn_.Sources().HeldCycles(lineNumber));
    return {};
  }
  if (column == kUpper || column == kLower) {
    if (role != Qt::DisplayRole && role != kSortRole && role != Qt::ToolTipRole) return {};
    TCodeView& code = session_.Code();
    const int row = code.RowOfLine(session_.Machine(), lineNumber);
    return QString::fromStdString(
        code.Cell(column == kUpper ? TCodeView::kColumnUpper : TCodeView::kColumnLower, row));
  }
  switch (role) {
    case Qt::DisplayRole:
      if (column == kLine) return lineNumber;
      if (column == kShare) {
        return QString::number(100.0 * Ratio(line.Cycles, profile_.TotalCycles()), 'f', 1);
      }
      return QString::number(Value(line, column));
    case kSortRole:
      if (column == kLine) return lineNumber;
      return static_cast<qulonglong>(Value(line, column));
    case kBarRole:
      // The two bars have different wholes. With a hottest line of 200 cycles, a line with 50
      // cycles and 10 stalls gets 50 / 200 = 0.25 under Cycles and 10 / 50 = 0.2 under Stalls.
      if (column == kCycles) return Ratio(line.Cycles, hottest_);
      if (column == kStalls) return Ratio(line.StallCycles(), line.Cycles);
      return {};
    case Qt::TextAlignmentRole: return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    case Qt::ForegroundRole:
      if (column == kLine || column == kShare) return ThemeColor(TThemeColor::DimText);
      // The comparison leans on the enum's order: the single causes come after kStalls, and
      // kWaitsOn, which lies among them, has already returned above.
      if (column > kStalls && Value(line, column) == 0) return ThemeColor(TThemeColor::ZeroValue);
      return {};
    default: return {};
  }
}

QVariant TProfileModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= kColumns) return {};
  if (role == Qt::DisplayRole) return QString::fromLatin1(kHeaders[section]);
  if (role == Qt::ToolTipRole) return QString::fromLatin1(kHeaderTips[section]);
  if (role == Qt::TextAlignmentRole) {
    return QVariant::fromValue(
        (section == kUpper || section == kLower || section == kWaitsOn ? Qt::AlignLeft : Qt::AlignRight) |
        Qt::AlignVCenter);
  }
  return {};
}

bool TProfileModel::Publish() {
  if (profile_.Revision() == revision_) return false;
  revision_ = profile_.Revision();
  // Runs before the signals below, since the proxy and the view may read the waits column while
  // handling them.
  waitsOn_.CatchUp();
  std::vector<int> lines;
  uint64_t hottest = 0;
  for (int line = 0; line < kMaxLines; ++line) {
    const TLineProfile& p = profile_.Line(line);
    if (p.Runs == 0) continue;
    lines.push_back(line);
    hottest = std::max(hottest, p.Cycles);
  }
  hottest_ = hottest;
  // Lines are gathered in ascending order, so equal vectors mean the same rows. Then dataChanged
  // is enough and the view keeps its selection, which a reset would drop.
  if (lines != lines_) {
    // Lines came (or the profile was cleared): the rows change.
    beginResetModel();
    lines_ = std::move(lines);
    endResetModel();
    return true;
  }
  if (!lines_.empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, kColumns - 1));
  return true;
}

void TProfileDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
  const QVariant bar = index.data(TProfileModel::kBarRole);
  if (bar.isValid() && !(option.state & QStyle::State_Selected)) {
    // The counts are read live while hottest_ dates from the last Publish, so the share can pass
    // 1: 120 cycles against 100 gives 1.2, cut to 1.
    const double share = std::clamp(bar.toDouble(), 0.0, 1.0);
    // A cell of 64 by 20 pixels leaves 60 by 14 for the bar; a share of 0.5 then fills 30 pixels,
    // and one that comes to less than half a pixel draws nothing.
    const QRect r = option.rect.adjusted(2, 3, -2, -3);
    const int width = static_cast<int>(std::lround(r.width() * share));
    if (width > 0) {
      QColor color = index.column() == TProfileModel::kStalls ? TimelineColor(TCellKind::OperandStall)
                                                              : ThemeColor(TThemeColor::CyclesBar);
      if (index.column() == TProfileModel::kStalls) color.setAlpha(70);
      painter->fillRect(QRect(r.left(), r.top(), width, r.height()), color);
    }
  }
  // Painted last, so that the number lies over the bar.
  QStyledItemDelegate::paint(painter, option, index);
}

TProfilePage::TProfilePage(const TProfile& profile, TSession& session, const TLogStore& log, QWidget* parent)
    : QWidget(parent), profile_(profile) {
  // Made before the model, which keeps a reference to it.
  waitsOn_ = std::make_unique<TWaitsOn>(log, session);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 2, 0, 0);
  layout->setSpacing(2);
  auto* bar = new QHBoxLayout;
  bar->setContentsMargins(4, 0, 4, 0);
  summary_ = new QLabel(this);
  summary_->setObjectName(QStringLiteral("profilesummary"));
  summary_->setForegroundRole(QPalette::PlaceholderText);
  bar->addWidget(summary_, 1);
  auto* exportButton = new QPushButton(QStringLiteral("Export CSV..."), this);
  exportButton->setObjectName(QStringLiteral("profileexport"));
  exportButton->setToolTip(QStringLiteral("Write the profile of every line that ran to a CSV file"));
  bar->addWidget(exportButton);
  layout->addLayout(bar);

  model_ = new TProfileModel(profile, session, *waitsOn_, this);
  sorted_ = new QSortFilterProxyModel(this);
  sorted_->setSourceModel(model_);
  // The display role gives most numbers as text, which would put "100" before "9"; this role gives
  // them as numbers.
  sorted_->setSortRole(TProfileModel::kSortRole);
  sorted_->setDynamicSortFilter(true);
  table_ = new QTableView(this);
  table_->setObjectName(QStringLiteral("profile"));
  table_->setModel(sorted_);
  // setItemDelegate takes no ownership, so the table is made the parent.
  table_->setItemDelegate(new TProfileDelegate(table_));
  table_->setFont(MonospaceFont());
  table_->setSortingEnabled(true);
  table_->sortByColumn(TProfileModel::kCycles, Qt::DescendingOrder);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  table_->setWordWrap(false);
  table_->setCornerButtonEnabled(false);
  table_->setShowGrid(false);
  table_->setAlternatingRowColors(true);
  table_->verticalHeader()->hide();
  table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  table_->verticalHeader()->setDefaultSectionSize(20);
  table_->horizontalHeader()->setHighlightSections(false);
  static const int widths[TProfileModel::kColumns] = {40, 170, 170, 50, 64, 44, 56, 200, 60, 48, 40, 40, 44};
  for (int c = 0; c < TProfileModel::kColumns; ++c) table_->setColumnWidth(c, widths[c]);
  layout->addWidget(table_, 1);

  connect(exportButton, &QPushButton::clicked, this, &TProfilePage::ExportRequested);
}

void TProfilePage::Publish() {
  if (!model_->Publish()) return;
  const uint64_t total = profile_.TotalCycles();
  // Reached with no rows too, because the model's Publish answers true for a new revision even
  // when no line has run in it.
  if (model_->rowCount() == 0) {
    summary_->setText(QStringLiteral("No line has run yet."));
    return;
  }
  uint64_t stalls = 0;
  // LineOfRow takes rows of the model. A row from the table would first have to go through the
  // proxy's mapToSource, as sorting moves rows around.
  for (int row = 0; row < model_->rowCount(); ++row)
    stalls += profile_.Line(model_->LineOfRow(row)).StallCycles();
  summary_->setText(QStringLiteral("%1 lines ran, %2 cycles, %3 of them held up (%4%)")
                        .arg(model_->rowCount())
                        .arg(total)
                        .arg(stalls)
                        .arg(100.0 * Ratio(stalls, total), 0, 'f', 1));
}

}  // namespace zarvik
