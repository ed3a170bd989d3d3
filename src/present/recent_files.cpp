/*
 * Keeps an ordered list of unique, non-empty paths by linear search. Paths are compared as exact
 * strings, so two spellings of one file are two entries.
 */
#include "present/recent_files.h"

#include <algorithm>

namespace zarvik {

TRecentFiles::TRecentFiles(const std::vector<std::string>& entries) {
  for (const std::string& entry : entries) {
    if (entries_.size() == kMaxEntries) break;
    if (entry.empty() || std::find(entries_.begin(), entries_.end(), entry) != entries_.end()) continue;
    entries_.push_back(entry);
  }
}

void TRecentFiles::Add(const std::string& path) {
  if (path.empty()) return;
  // Removing first keeps the path unique, and re-adding a listed one pushes nothing out.
  Remove(path);
  entries_.insert(entries_.begin(), path);
  if (entries_.size() > kMaxEntries) entries_.resize(kMaxEntries);
}

bool TRecentFiles::Remove(const std::string& path) {
  const auto found = std::find(entries_.begin(), entries_.end(), path);
  if (found == entries_.end()) return false;
  entries_.erase(found);
  return true;
}

}  // namespace zarvik
