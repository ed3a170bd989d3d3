// The list of recently loaded program files: most recent first, each path
// once, at most ten. The window keeps it in its settings and offers it on the
// load button.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace zarvik {

class TRecentFiles {
 public:
  static constexpr std::size_t kMaxEntries = 10;

  TRecentFiles() = default;
  // A list as it was kept: empty entries and repeats are dropped, and only
  // the first kMaxEntries are taken.
  explicit TRecentFiles(const std::vector<std::string>& entries);

  // Puts `path` in front; an earlier entry of it goes, the oldest falls off.
  void Add(const std::string& path);
  // Drops `path`; false when it was not listed.
  bool Remove(const std::string& path);

  const std::vector<std::string>& Entries() const { return entries_; }

 private:
  std::vector<std::string> entries_;
};

}  // namespace zarvik
