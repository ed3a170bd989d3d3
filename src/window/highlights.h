// The look of a value that the last step changed, shared by the register
// detail, the fast grids and the memory view, and the item role that tells
// a view (or a test) which cells are marked.
#pragma once

#include <QColor>
#include <Qt>

namespace zarvik {

inline constexpr int kChangedRole = Qt::UserRole + 40;

inline QColor ChangedBackground() { return {0xFF, 0xE3, 0xC4}; }
inline QColor ChangedText() { return {0x9A, 0x34, 0x12}; }

}  // namespace zarvik
