// Where the files that travel with Zarvik are found: the working directory
// first, then beside the executable, then the installed data directory.
#pragma once

#include <string>

namespace zarvik {

// Remembers the executable's path (argv[0] or /proc/self/exe) for the lookup.
void SetExecutablePath(const char* argv0);

// The path under which `name` ("instructions.txt", "doc/index.htm") is found;
// `name` itself when it is in the working directory or found nowhere.
std::string FindDataFile(const std::string& name);

}  // namespace zarvik
