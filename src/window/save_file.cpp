#include "window/save_file.h"

#include <QSaveFile>

namespace zarvik {

namespace {

// Writes and flushes every byte. A write that the system cuts short (a disk
// that fills part-way) comes back without a reason; the try of the rest,
// which fails at once, carries the system's reason (errno) instead.
bool WriteAll(QSaveFile& file, const QByteArray& bytes) {
  qint64 done = 0;
  for (int tries = 0; done < bytes.size() && tries < 2; ++tries) {
    const qint64 written = file.write(bytes.constData() + done, bytes.size() - done);
    if (written > 0) done += written;
  }
  if (done != bytes.size()) return false;
  return file.flush() || file.flush();
}

}  // namespace

bool SaveFileAtomically(const QString& path, const QByteArray& bytes, QString& error) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) {
    error = file.errorString();
    return false;
  }
  // The buffered bytes are flushed here and the outcome looked at: a commit
  // does not report a failed flush of its own (a full disk would leave an
  // empty file in place of the old one).
  if (!WriteAll(file, bytes)) {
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
