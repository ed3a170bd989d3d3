// One font size for a whole window: every widget keeps its family and weight
// and takes the chosen size plus its own offset, and every table's rows are
// as high as their font needs. Widgets that the window makes later (a cell
// editor, a dialog) take the window's font when they are made.
#pragma once

class QFontMetrics;
class QTableView;
class QWidget;

namespace zarvik {

// A widget shown a little smaller or larger than the rest (in points).
void SetFontOffset(QWidget* widget, double points);
// Gives `root` and every widget inside it the size `points` (plus offsets)
// and fits the rows of every table inside it.
void ScaleFonts(QWidget* root, int points);
// The height of a table row for a font: the text and a small margin.
int RowHeightFor(const QFontMetrics& metrics);
// A table's rows at the height of its font.
void FitRowsToFont(QTableView* table);

}  // namespace zarvik
