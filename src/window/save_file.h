// Every save of the window: the bytes go to a temporary file beside the
// target, which replaces the target only once all of it was written and
// flushed (the core's atomic file, as every front end saves). A failure
// leaves the old file as it was.
#pragma once

#include <QByteArray>
#include <QString>

namespace zarvik {

// False on failure, with the reason (a full disk, a missing folder, no
// permission) in `error`.
bool SaveFileAtomically(const QString& path, const QByteArray& bytes, QString& error);

}  // namespace zarvik
