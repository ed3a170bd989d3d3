#include "window/font_scale.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QTableView>
#include <QVariant>
#include <QWidget>

namespace zarvik {

namespace {

constexpr const char* kOffsetProperty = "zarvikFontOffset";

void ScaleOne(QWidget* widget, int points) {
  QFont font = widget->font();
  const double size = points + widget->property(kOffsetProperty).toDouble();
  if (font.pointSizeF() == size) return;
  font.setPointSizeF(size);
  widget->setFont(font);
}

}  // namespace

void SetFontOffset(QWidget* widget, double points) { widget->setProperty(kOffsetProperty, points); }

int RowHeightFor(const QFontMetrics& metrics) { return metrics.height() + 6; }

void FitRowsToFont(QTableView* table) {
  QHeaderView* rows = table->verticalHeader();
  const int height = RowHeightFor(table->fontMetrics());
  rows->setMinimumSectionSize(std::min(rows->minimumSectionSize(), height));
  rows->setDefaultSectionSize(height);
}

void ScaleFonts(QWidget* root, int points) {
  // Each widget explicitly: a class font of the platform (tab bars, headers,
  // menus) or a style sheet on a parent would keep an inherited size.
  ScaleOne(root, points);
  for (QWidget* widget : root->findChildren<QWidget*>()) ScaleOne(widget, points);
  for (QTableView* table : root->findChildren<QTableView*>()) FitRowsToFont(table);
}

}  // namespace zarvik
