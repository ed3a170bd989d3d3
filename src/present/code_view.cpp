/*
 * Turns the loaded program into text for a table of fixed columns. Each cell holds the id of a
 * text in the shared TTextPool, stored row by row in cells_ with the headers in row 0. Fill writes
 * the program line by line, and a line with a label takes two rows, so rows and program lines
 * differ. BuildRowIndex records that mapping, and LineOfRow searches it to bring a breakpoint set
 * on a row back to the machine's line.
 */
#include "present/code_view.h"

#include <fmt/format.h>
#include <fmt/printf.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zarvik {

namespace {

std::string Lower(const char* text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string Printf(const char* format, auto... args) { return fmt::sprintf(format, args...); }

// The shortest decimal text that reads back as the same single.
std::string ShortestFloat(float value) {
  char buffer[48];
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, written.ptr);
}

std::string Reg2(const char* file, int32_t reg) { return Printf("%s%02d", file, reg); }

}  // namespace

// The mask goes straight behind the register in lower case: register 3 with mask "XY" gives
// "VF03xy" for kKindVFDest. A label name is shown in place of the number when LabelRef is set;
// otherwise 16 on register 3 reads "0x0010(VI03)". A kind not listed gives an empty text.
std::string FormatOperand(const TOperand& op) {
  const std::string mask = Lower(op.Mask);
  const auto small = static_cast<uint32_t>(op.SmallImm);
  switch (op.Kind) {
    case kKindVI: return Reg2("VI", op.Reg);
    case kKindVF: return Reg2("VF", op.Reg);
    case kKindVIDest: return Reg2("VI", op.Reg) + mask;
    case kKindVFDest: return Reg2("VF", op.Reg) + mask;
    case kKindAcc: return std::string("ACC").append(mask);
    case kKindImm24: return Printf("0x%06X", static_cast<uint32_t>(op.BigImm));
    case kKindImm15:
    case kKindImm12: return Printf("%u", static_cast<uint32_t>(op.BigImm));
    case kKindImm11: return op.LabelRef[0] != '\0' ? std::string(op.LabelRef) : Printf("%d", op.SmallImm);
    case kKindImm5: return Printf("%d", op.SmallImm);
    case kKindI: return "I";
    case kKindImm11VI:
      return op.LabelRef[0] != '\0' ? Printf("%s(VI%02d)", op.LabelRef, op.Reg)
                                    : Printf("0x%04X(VI%02d)", small, op.Reg);
    case kKindImm11VIDest:
      return (op.LabelRef[0] != '\0' ? Printf("%s(VI%02d)", op.LabelRef, op.Reg)
                                     : Printf("0x%04X(VI%02d)", small, op.Reg)) +
             mask;
    case kKindVIDestIndirect: return Printf("(VI%02d)", op.Reg) + mask;
    case kKindVIPreDecrement: return Printf("(--VI%02d)", op.Reg);
    case kKindVIPostIncrement: return Printf("(VI%02d++)", op.Reg);
    case kKindP: return "P";
    case kKindQ: return "Q";
    case kKindR: return "R";
    case kKindVI01: return "VI01";
    case kKindFmm32: return ShortestFloat(op.FloatImm);
    case kKindRDest: return std::string("R").append(mask);
    default: return "";
  }
}

// Builds the text in the order name, marker, variant, mask, operands. With mnemonic "ADD.x",
// marker 'E', variant 0 and mask "XY" the upper text starts "ADD[E].xy". A line or definition
// index out of range gives an empty text.
std::string InstructionText(const TMachine& machine, int line, int unit) {
  if (line < 0 || line >= kMaxLines) return "";
  const TProgramLine& l = machine.Lines[line];
  const int32_t d = l.DefIndex[unit];
  if (d < 0 || d >= machine.InstrDefs.Count) return "";
  const TInstrDef& def = machine.InstrDefs.Defs[d];
  std::string text(def.Mnemonic, strcspn(def.Mnemonic, "."));
  if (unit == kUnitUpper && l.Marker != 0) text += Printf("[%c]", l.Marker);
  if (text == "CLIPW") text = "CLIP";
  const int32_t variant = l.VariantCode[unit];
  if (variant > 0 && variant < kVariantCount) text += kVariantSuffixes[variant];
  if (l.DestMask[unit][0] != '\0') {
    text += '.';
    text += Lower(l.DestMask[unit]);
  }
  // The clamp keeps a count from the definitions inside the Operands array.
  const int count = std::clamp(def.OperandCount, 0, kMaxOperands);
  for (int k = 0; k < count; ++k) {
    text += ' ';
    text += FormatOperand(l.Operands[unit][k]);
    if (k + 1 < count) text += ',';
  }
  return text;
}

const char* const TCodeView::kHeaders[kColumns] = {"P", "B", "PC", "T", "UPPER", "LOWER"};
const int TCodeView::kWidths[kColumns] = {10, 10, 30, 20, 180, 198};

TCodeView::TCodeView(TTextPool& pool) : pool_(pool), cells_((kMaxBodyRows + 1) * kColumns, 0) {
  for (int c = 0; c < kColumns; ++c) cells_[c] = pool_.Intern(kHeaders[c]);
  markerId_ = pool_.Intern(">");
}

const std::string& TCodeView::Cell(int column, int row) const { return pool_.Text(CellId(column, row)); }

void TCodeView::SetCell(int column, int row, std::string_view text) {
  if (column < 0 || column >= kColumns || row < 0 || row > kMaxBodyRows) return;
  cells_[static_cast<std::size_t>(row * kColumns + column)] = pool_.Intern(text);
  // Upper and lower texts are cached per line in lineTexts_, which a write to either column makes
  // stale.
  if (column >= kColumnUpper) lineTextsValid_ = false;
  ++revision_;
}

void TCodeView::SetNumberCell(int column, int row, int32_t value) {
  // Numbers from 0 to 4095 are interned once and then reused by id. In the table 0 can stand for
  // "not interned yet", since it is the id of the empty text, which no number has.
  constexpr int32_t kCachedNumbers = 4096;
  if (value < 0 || value >= kCachedNumbers) {
    SetCell(column, row, std::to_string(value));
    return;
  }
  if (numberIds_.empty()) numberIds_.assign(kCachedNumbers, 0);
  uint32_t& id = numberIds_[static_cast<std::size_t>(value)];
  if (id == 0) id = pool_.Intern(std::to_string(value));
  SetCellId(column, row, id);
}

void TCodeView::InitialRows() {
  const uint32_t dot = pool_.Intern(kMiddleDot);
  for (int row = 1; row <= kBodyRows; ++row) {
    SetCellId(kColumnBreakpoint, row, dot);
    SetNumberCell(kColumnPC, row, row);
  }
}

void TCodeView::Fill(const TMachine& machine, const std::function<void()>& letEventsThrough) {
  ProgramChanged();
  // The blank rows take their two texts by id: a fill interns only what
  // the program shows.
  const uint32_t dot = pool_.Intern(kMiddleDot);
  const uint32_t empty = pool_.Intern("");
  // bodyRows_ still has the previous program's height here, so a shorter program leaves no old
  // rows below it.
  for (int row = 1; row <= bodyRows_; ++row) {
    SetCellId(kColumnBreakpoint, row, dot);
    for (int c = kColumnPC; c <= kColumnLower; ++c) SetCellId(c, row, empty);
  }
  // Called after each label and each instruction text, so the callback may see the table half
  // filled.
  auto yield = [&] {
    if (letEventsThrough) letEventsThrough();
  };
  int row = 1;
  for (int i = 0; i < machine.LineCount && i < kMaxLines; ++i) {
    const TProgramLine& line = machine.Lines[i];
    if (line.LabelIndex != -1) {
      const int32_t label = line.LabelIndex;
      // An index out of range still takes a row, shown as ":", because BuildRowIndex counts any
      // value but -1.
      const char* name = (label >= 0 && label < kMaxLabels) ? machine.Labels[label].Name : "";
      SetCell(kColumnUpper, row, std::string(name) + ":");
      ++row;
      yield();
    }
    SetNumberCell(kColumnCycles, row, line.LineCycles);
    for (int unit = 0; unit < 2; ++unit) {
      SetCell(kColumnUpper + unit, row, InstructionText(machine, i, unit));
      yield();
    }
    SetNumberCell(kColumnPC, row, i);
    ++row;
  }
  bodyRows_ = std::max(kBodyRows, row - 1);
}

void TCodeView::BuildRowIndex(const TMachine& machine) const {
  rowOfLine_.resize(kMaxLines);
  int32_t sum = 0;
  for (int i = 0; i < kMaxLines; ++i) {
    sum += machine.Lines[i].LabelIndex != -1 ? 2 : 1;
    rowOfLine_[static_cast<std::size_t>(i)] = sum;
  }
  rowsValid_ = true;
}

void TCodeView::BuildLineTexts(const TMachine& machine) const {
  lineTexts_.resize(kMaxLines);
  for (int i = 0; i < kMaxLines; ++i) {
    const int row = RowOfLine(machine, i);
    lineTexts_[static_cast<std::size_t>(i)] = {CellId(kColumnUpper, row), CellId(kColumnLower, row)};
  }
  lineTextsValid_ = true;
}

int TCodeView::LineOfRow(const TMachine& machine, int row) const {
  if (!rowsValid_) BuildRowIndex(machine);
  const auto found = std::lower_bound(rowOfLine_.begin(), rowOfLine_.end(), row);
  if (found == rowOfLine_.end()) return kMaxLines;
  return static_cast<int>(found - rowOfLine_.begin());
}

void TCodeView::SetRowBreakpoint(TMachine& machine, int row, int32_t value) const {
  if (row < 1) return;
  const int line = LineOfRow(machine, row);
  if (line < kMaxLines) machine.Lines[line].Breakpoint = value;
}

bool TCodeView::SelectCell(int column, int row) {
  // A cell in another column moves the mark but keeps the earlier selection, and the call returns
  // false.
  const bool allowed = column >= kColumnUpper;
  // The mark leaves the row it was put on last, also when that selection was
  // refused, so only one row ever shows it.
  SetCellId(kColumnMarker, markerRow_, 0);  // id 0 is the empty text
  SetCellId(kColumnMarker, row, markerId_);
  markerRow_ = row;
  if (allowed) {
    selectedColumn_ = column;
    selectedRow_ = row;
  }
  return allowed;
}

void TCodeView::ToggleBreakpointAt(TMachine& machine, TLogSink& log, int row) {
  // A label row has no lower text, so it takes no breakpoint.
  if (row < 1 || row > bodyRows_ || Cell(kColumnLower, row).empty()) return;
  // The cell's own text tells whether a breakpoint is set, so the cell and the machine's line must
  // change together.
  const bool set = Cell(kColumnBreakpoint, row) == kMiddleDot;
  SetCell(kColumnBreakpoint, row, set ? "O" : kMiddleDot);
  SetRowBreakpoint(machine, row, set ? 1 : 0);
  log.AppendLog(fmt::format("{} breakpoint in line {}", set ? "Set" : "Unset", row));
}

}  // namespace zarvik
