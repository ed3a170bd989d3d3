#include "window/save_file.h"

#include <QSaveFile>

namespace zarvik {

bool SaveFileAtomically(const QString& path, const QByteArray& bytes, QString& error) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) {
    error = file.errorString();
    return false;
  }
  if (file.write(bytes) != bytes.size()) {
    error = file.errorString();
    file.cancelWriting();
    return false;
  }
  // The data reach the disk at the commit: a full disk shows only there.
  if (!file.commit()) {
    error = file.errorString();
    return false;
  }
  return true;
}

}  // namespace zarvik
