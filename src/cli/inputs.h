// The runner's inputs read or checked before the session sees them, so that
// a read error is told as one instead of passing for an empty file.
#pragma once

#include <string>

namespace zarvik {

// All of standard input into `text`; false with `reason` (the system's
// text) when a read failed.
bool ReadStandardInput(std::string& text, std::string& reason);

// Why `path` cannot be read as an input file (it is missing, unreadable,
// a folder or no regular file), or an empty text when it can.
std::string WhyUnreadable(const std::string& path);

}  // namespace zarvik
