// Interned texts: each distinct text is stored once and named by a small id,
// so log records and code-view cells can refer to texts without copying them.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>

namespace zarvik {

class TTextPool {
 public:
  TTextPool() { Intern(""); }  // id 0 is the empty text

  uint32_t Intern(std::string_view text);
  const std::string& Text(uint32_t id) const { return texts_[id]; }
  std::size_t Size() const { return texts_.size(); }
  // Bytes held by the pool's texts and index, for memory figures.
  std::size_t MemoryBytes() const;

 private:
  std::deque<std::string> texts_;  // stable addresses: the index keys view into them
  std::unordered_map<std::string_view, uint32_t> index_;
};

}  // namespace zarvik
