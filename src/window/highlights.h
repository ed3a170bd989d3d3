// The look of a value that the last step changed, shared by the register
// detail, the fast grids and the memory view, and the item role that tells
// a view (or a test) which cells are marked.
#pragma once

#include <QColor>
#include <Qt>

#include "window/theme.h"

namespace zarvik {

inline constexpr int kChangedRole = Qt::UserRole + 40;

inline QColor ChangedBackground() { return ThemeColor(TThemeColor::ChangedBackground); }
inline QColor ChangedText() { return ThemeColor(TThemeColor::ChangedText); }

}  // namespace zarvik
