/*
 * Keeps one copy of each distinct text; an id is the text's position in the deque, so ids follow
 * the order of first interning.
 */
#include "present/text_pool.h"

namespace zarvik {

uint32_t TTextPool::Intern(std::string_view text) {
  if (auto found = index_.find(text); found != index_.end()) return found->second;
  const auto id = static_cast<uint32_t>(texts_.size());
  texts_.emplace_back(text);
  // The key must view the stored copy, because the caller's text may not outlive the pool.
  index_.emplace(texts_.back(), id);
  return id;
}

std::size_t TTextPool::MemoryBytes() const {
  std::size_t bytes = 0;
  for (const std::string& text : texts_) bytes += sizeof(std::string) + text.capacity();
  return bytes + index_.size() * (sizeof(std::string_view) + sizeof(uint32_t) + 2 * sizeof(void*));
}

}  // namespace zarvik
