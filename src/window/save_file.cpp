#include "window/save_file.h"

#include <QSaveFile>

namespace zarvik {

bool SaveFileAtomically(const QString& path, const QByteArray& bytes, QString& error) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) {
    error = file.errorString();
    return false;
  }
  // The buffered bytes are flushed here and the outcome looked at: a commit
  // does not report a failed flush of its own (a full disk would leave an
  // empty file in place of the old one).
  if (file.write(bytes) != bytes.size() || !file.flush()) {
    error = file.errorString();
    file.cancelWriting();
    return false;
  }
  if (!file.commit()) {
    error = file.errorString();
    return false;
  }
  return true;
}

}  // namespace zarvik
