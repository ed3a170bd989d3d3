/*
 * Looks for a data file in a fixed order of places; until SetExecutablePath has stored a
 * directory, FindDataFile tries only the name as given.
 */
#include "debugger/data_files.h"

#include <filesystem>
#include <system_error>

namespace zarvik {

namespace fs = std::filesystem;

namespace {
fs::path& ExecutableDir() {
  static fs::path dir;
  return dir;
}

bool IsFile(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}
}  // namespace

void SetExecutablePath(const char* argv0) {
  std::error_code error;
  fs::path exe = fs::read_symlink("/proc/self/exe", error);
  // A relative argv0 is resolved against the current directory, so call this before changing it.
  // Success clears `error`, which lets the test below pass.
  if (error && argv0 != nullptr) exe = fs::absolute(argv0, error);
  if (!error) ExecutableDir() = exe.parent_path();
}

std::string FindDataFile(const std::string& name) {
  if (IsFile(name)) return name;
  const fs::path& dir = ExecutableDir();
  if (!dir.empty()) {
    for (const fs::path& candidate :
         {dir / name, dir / ".." / "share" / "zarvik" / name, fs::path(ZARVIK_DATA_DIR) / name}) {
      if (IsFile(candidate)) return candidate.lexically_normal().string();
    }
  }
  return name;
}

}  // namespace zarvik
