// The code view's rows as plain data: one row per program line, a label row
// before each labelled line, the breakpoint and current-line marks, and the
// instruction texts rebuilt from the program store. A window only displays
// these cells and forwards the user's clicks and edits.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/machine.h"
#include "present/debug_log.h"
#include "present/text_pool.h"

namespace zarvik {

inline constexpr const char* kMiddleDot = "\xC2\xB7";  // U+00B7, UTF-8

// Text of one operand; of one half of a line.
std::string FormatOperand(const TOperand& operand);
std::string InstructionText(const TMachine& machine, int line, int unit);

class TCodeView {
 public:
  static constexpr int kColumns = 6;
  // Rows shown before any program is loaded; a program with more lines and
  // labels than that gets a row for each of them.
  static constexpr int kBodyRows = 1000;
  static constexpr int kMaxBodyRows = kMaxLines + kMaxLabels;
  static constexpr int kColumnMarker = 0, kColumnBreakpoint = 1, kColumnPC = 2, kColumnCycles = 3,
                       kColumnUpper = 4, kColumnLower = 5;
  static const char* const kHeaders[kColumns];
  static const int kWidths[kColumns];

  explicit TCodeView(TTextPool& pool);

  // Start-up rows: the middle dot in "B" and the row number in "PC".
  void InitialRows();
  // Rebuilds every body row from the program store. `letEventsThrough` runs
  // after each label row and each instruction cell.
  void Fill(const TMachine& machine, const std::function<void()>& letEventsThrough = {});

  // Body rows in use: kBodyRows, or every row of the filled program when
  // that is more.
  int BodyRows() const { return bodyRows_; }

  // Cells; row 0 is the header, rows 1..BodyRows() the body. Out-of-range
  // reads give empty text and writes are ignored.
  const std::string& Cell(int column, int row) const;
  uint32_t CellId(int column, int row) const {
    if (column < 0 || column >= kColumns || row < 0 || row > kMaxBodyRows) return 0;
    return cells_[static_cast<std::size_t>(row * kColumns + column)];
  }
  void SetCell(int column, int row, std::string_view text);
  void SetCellId(int column, int row, uint32_t id) {
    if (column < 0 || column >= kColumns || row < 0 || row > kMaxBodyRows) return;
    cells_[static_cast<std::size_t>(row * kColumns + column)] = id;
    if (column >= kColumnUpper) lineTextsValid_ = false;
    ++revision_;
  }
  // A cell showing a decimal number; small numbers reuse their text.
  void SetNumberCell(int column, int row, int32_t value);
  // Changes whenever any cell changes, so a view knows when to repaint.
  uint64_t Revision() const { return revision_; }

  // Body row of program line n (label rows counted).
  int RowOfLine(const TMachine& machine, int line) const {
    if (!rowsValid_) BuildRowIndex(machine);
    if (line < 0) return 0;
    if (line < kMaxLines) return rowOfLine_[static_cast<std::size_t>(line)];
    return rowOfLine_.back() + (line - (kMaxLines - 1));
  }
  // Program line shown on a body row (the instruction row a label belongs to).
  int LineOfRow(const TMachine& machine, int row) const;
  void SetRowBreakpoint(TMachine& machine, int row, int32_t value) const;
  // Call after the program store changed (load, reset): RowOfLine is cached.
  void ProgramChanged() {
    rowsValid_ = false;
    lineTextsValid_ = false;
  }

  // The text ids of the upper and lower cells of program line n, as the
  // debug log quotes them: looked up once, until those cells or the rows
  // change, since the log asks for them at every try.
  struct TLineTexts {
    uint32_t Upper = 0;
    uint32_t Lower = 0;
  };
  TLineTexts LineTexts(const TMachine& machine, int line) const {
    if (line < 0 || line >= kMaxLines) [[unlikely]] {
      const int row = RowOfLine(machine, line);
      return {CellId(kColumnUpper, row), CellId(kColumnLower, row)};
    }
    if (!lineTextsValid_) [[unlikely]]
      BuildLineTexts(machine);
    return lineTexts_[static_cast<std::size_t>(line)];
  }

  // Cell selection: only columns 4 and 5 may be selected; the ">" mark
  // follows every asked-for row. Returns whether the selection moved.
  bool SelectCell(int column, int row);
  int SelectedColumn() const { return selectedColumn_; }
  int SelectedRow() const { return selectedRow_; }

  // The breakpoint toggle on the selected row; logs its line.
  void ToggleBreakpoint(TMachine& machine, TLogSink& log) { ToggleBreakpointAt(machine, log, selectedRow_); }
  // The same on body row `row` (the row under the pointer).
  void ToggleBreakpointAt(TMachine& machine, TLogSink& log, int row);

 private:
  void BuildRowIndex(const TMachine& machine) const;
  void BuildLineTexts(const TMachine& machine) const;

  TTextPool& pool_;
  std::vector<uint32_t> cells_;
  std::vector<uint32_t> numberIds_;  // text id of n for small n, 0 until first used
  uint32_t markerId_ = 0;            // ">", set on every selection  // (kBodyRows + 1) * kColumns text ids
  int selectedColumn_ = kColumnUpper;
  int selectedRow_ = 1;
  int markerRow_ = 1;
  uint64_t revision_ = 0;
  int bodyRows_ = kBodyRows;
  mutable bool rowsValid_ = false;
  mutable std::vector<int32_t> rowOfLine_;  // body row of lines 0..kMaxLines-1
  mutable bool lineTextsValid_ = false;
  mutable std::vector<TLineTexts> lineTexts_;  // of lines 0..kMaxLines-1
};

}  // namespace zarvik
