#include "debugger/log_writer.h"

namespace zarvik {

void TLogWriter::Report(void* writer, const TEvent& event) { static_cast<TLogWriter*>(writer)->Take(event); }

}  // namespace zarvik
