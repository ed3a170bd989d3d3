/*
 * Shows data memory as a table and reports edits of its words as they are typed. The model draws
 * from its own copy of memory: Snapshot replaces the copy, and Publish then works out what a step
 * changed and sends the view one range of rows to redraw. Two older copies, base_ and before_,
 * carry the comparison from step to step, so Snapshot has to run before the Publish that is to
 * show its values. Typed texts lie over the copy until the next Snapshot; the delegate stores them
 * while an editor is open.
 */
#include "window/memory_table.h"

#include <QLineEdit>
#include <algorithm>
#include <cstring>
#include <iterator>

#include "window/application.h"
#include "window/highlights.h"

namespace zarvik {

namespace {
const char* const kHeaders[TMemoryModel::kColumns] = {"Address", "W", "Z", "Y", "X"};
}

TMemoryModel::TMemoryModel(QObject* parent) : QAbstractTableModel(parent) {}

int TMemoryModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kMemoryQuadwords;
}

int TMemoryModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumns; }

QVariant TMemoryModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const int row = index.row();
  const int column = index.column();
  switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole: {
      if (column == 0) return QString::number(row);
      // The key numbers the cells row by row: row 2, column 3 gives 2 * 5 + 3 = 13. A typed text
      // wins over the word in the copy, which may still hold the old value.
      const auto typed = typed_.find(row * kColumns + column);
      if (typed != typed_.end()) return typed->second;
      const uint32_t word = Words()[static_cast<std::size_t>(row)].Words[WordOfColumn(column)];
      return QString::fromStdString(MemoryWordText(word, format_));
    }
    case Qt::TextAlignmentRole: return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    case Qt::BackgroundRole:
      if (column == 0) return ThemeColor(TThemeColor::AddressBackground);
      if (Changed(row, column)) return ChangedBackground();
      return {};
    case Qt::ForegroundRole:
      if (column == 0) return ThemeColor(TThemeColor::AddressText);
      if (Changed(row, column)) return ChangedText();
      // Zero words recede, so that the data stands out.
      if (typed_.count(row * kColumns + column) == 0 &&
          Words()[static_cast<std::size_t>(row)].Words[WordOfColumn(column)] == 0) {
        return ThemeColor(TThemeColor::ZeroValue);
      }
      return {};
    case Qt::FontRole:
      if (Changed(row, column)) {
        QFont font = MonospaceFont();
        font.setBold(true);
        return font;
      }
      return {};
    default:
      if (role == kChangedRole) return Changed(row, column);
      return {};
  }
}

QVariant TMemoryModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= kColumns) return {};
  if (role == Qt::DisplayRole) return QString::fromLatin1(kHeaders[section]);
  if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
  return {};
}

Qt::ItemFlags TMemoryModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  if (index.column() == 0) return Qt::ItemIsEnabled;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}

bool TMemoryModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || role != Qt::EditRole || index.column() == 0) return false;
  SetTyped(index, value.toString(), true);
  return true;
}

void TMemoryModel::SetTyped(const QModelIndex& index, const QString& text, bool notify) {
  typed_[index.row() * kColumns + index.column()] = text;
  if (notify) emit dataChanged(index, index);
}

bool TMemoryModel::Changed(int row, int column) const {
  // The column test also guards the array: column 0 would ask for word 4 - 0 = 4, past the last
  // index 3.
  if (!marking_ || column < 1 || column >= kColumns || row < 0 || row >= kMemoryQuadwords) return false;
  if (typed_.count(row * kColumns + column) != 0) return false;
  const auto at = static_cast<std::size_t>(row);
  const int word = WordOfColumn(column);
  return words_[at].Words[word] != before_[at].Words[word];
}

void TMemoryModel::ClearMarks(const TMachine& machine) {
  shownWhole_ = true;
  std::memcpy(base_.data(), machine.DataMemory, sizeof machine.DataMemory);
  // before_ may stay stale: Changed answers false while marking_ is off, and Publish refills
  // before_ before turning it on.
  marking_ = false;
  stepped_ = false;
  pending_ = true;
}

void TMemoryModel::SetFormat(TMemoryFormat format) {
  if (format == format_) return;
  // Typed texts stay until the next refresh, as they do without a change.
  format_ = format;
  pending_ = true;
}

void TMemoryModel::NoteWritten(int row, int word, uint32_t value) {
  if (row < 0 || row >= kMemoryQuadwords || word < 0 || word > 3) return;
  const auto at = static_cast<std::size_t>(row);
  // Both baselines take the value, so the edit compares equal once a Snapshot brings it into
  // words_. With base_ alone the word would be marked now; with before_ alone, after the next
  // step.
  base_[at].Words[word] = value;
  before_[at].Words[word] = value;
}

void TMemoryModel::Snapshot(const TMachine& machine) {
  std::memcpy(words_.data(), machine.DataMemory, sizeof machine.DataMemory);
  // A row whose typed text goes may hold the same word as when last shown, so comparing words
  // would not find it; the next Publish tells every row instead.
  if (!typed_.empty()) shownWhole_ = true;
  typed_.clear();
  pending_ = true;
}

void TMemoryModel::Publish() {
  if (!pending_) return;
  pending_ = false;
  // A word going from 5 to 7 gives before_ 5 and base_ 7, hence a mark; if the next step leaves it
  // at 7, before_ becomes 7 and the mark goes. Copying words_ into base_ first would lose the 5.
  if (stepped_) {
    // A refresh after a step: the marks are its changes. Between steps the
    // memory changes only by edits, which are noted, so base_ is left as is.
    before_ = base_;
    base_ = words_;
    marking_ = true;
    stepped_ = false;
  }
  TellChangedRows();
}

void TMemoryModel::TellChangedRows() {
  int first = kMemoryQuadwords;
  int last = -1;
  const bool whole = shownWhole_ || format_ != shownFormat_;
  for (int row = 0; row < kMemoryQuadwords; ++row) {
    const auto at = static_cast<std::size_t>(row);
    uint8_t marks = 0;
    for (int column = 1; column < kColumns; ++column) marks |= Changed(row, column) ? 1u << column : 0u;
    // Marks are compared as well as words, since a word that keeps its value can still lose its
    // mark and need repainting.
    const bool same =
        marks == shownMarks_[at] && std::memcmp(&words_[at], &shownWords_[at], sizeof(TQuadword)) == 0;
    if (same && !whole) continue;
    shownMarks_[at] = marks;
    shownWords_[at] = words_[at];
    first = std::min(first, row);
    last = row;
  }
  shownFormat_ = format_;
  shownWhole_ = false;
  // One range spans first to last: changes in rows 3 and 10 also redraw rows 4 to 9. With no
  // change last is still -1 and nothing is sent.
  if (last >= 0) emit dataChanged(index(first, 1), index(last, kColumns - 1));
}

TMemoryDelegate::TMemoryDelegate(TMemoryModel& model, std::function<void(int, int, const QString&)> edited,
                                 QObject* parent)
    : QStyledItemDelegate(parent), model_(model), edited_(std::move(edited)) {}

QWidget* TMemoryDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                       const QModelIndex& index) const {
  auto* editor = new QLineEdit(parent);
  editor->setFrame(false);
  editor->setFont(option.font);
  editor->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  const int column = index.column();
  const int row = index.row() + 1;
  const QPersistentModelIndex cell(index);
  connect(editor, &QLineEdit::textEdited, editor, [this, column, row, cell](const QString& text) {
    edited_(column, row, text);
    // Stored after the callback, so that a Snapshot taken inside it cannot drop the text just
    // typed.
    if (cell.isValid()) model_.SetTyped(cell, text, false);
  });
  return editor;
}

void TMemoryDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                   const QModelIndex& index) const {
  // Every key already wrote its text; closing the editor only keeps it shown.
  if (auto* line = qobject_cast<QLineEdit*>(editor)) model->setData(index, line->text(), Qt::EditRole);
}

}  // namespace zarvik
