#include "window/save_file.h"

#include <string>
#include <string_view>

#include "core/atomic_file.h"

namespace zarvik {

// The window saves as every other front end does (core/atomic_file.h), so a
// full disk or a missing folder is told with the same reason everywhere.
bool SaveFileAtomically(const QString& path, const QByteArray& bytes, QString& error) {
  std::string reason;
  const std::string_view text(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  if (WriteFileAtomically(path.toStdString(), text, TTargetKind::RegularOnly, reason)) return true;
  error = QString::fromStdString(reason);
  return false;
}

}  // namespace zarvik
