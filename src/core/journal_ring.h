// A growable ring for journals and event streams.
#pragma once

#include <cstdint>
#include <vector>

namespace zarvik {

// A queue of entries addressed by a position that only grows: entries are
// added at the back, undone from the back and forgotten from the front. Its
// storage doubles when full and is otherwise reused, so a journal in steady
// use does not allocate.
template <typename T>
class TJournalRing {
 public:
  uint64_t Front() const { return front_; }
  uint64_t Back() const { return back_; }  // one past the newest entry
  void Push(const T& entry) {
    if (back_ - front_ == items_.size()) Grow();
    items_[back_ & (items_.size() - 1)] = entry;
    ++back_;
  }
  const T& At(uint64_t position) const { return items_[position & (items_.size() - 1)]; }
  // Forgets the entries before `position`.
  void DropFront(uint64_t position) { front_ = position; }
  // Removes the entries from `position` on.
  void DropBack(uint64_t position) { back_ = position; }
  void Clear() { front_ = back_ = 0; }

 private:
  void Grow() {
    std::vector<T> grown(items_.empty() ? 16 : 2 * items_.size());
    for (uint64_t p = front_; p != back_; ++p) grown[p & (grown.size() - 1)] = At(p);
    items_.swap(grown);
  }

  std::vector<T> items_;  // a power of two in size, or empty
  uint64_t front_ = 0;
  uint64_t back_ = 0;
};

}  // namespace zarvik
