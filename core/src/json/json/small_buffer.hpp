// Items gathered for sorting while one JSON object is read: the first N on
// the stack, so that the handful of members of a usual object costs no
// allocation, and beyond on the heap. Its room grows with what is added and
// never follows a count it is told: simdjson's count of an object's members
// stops at 16,777,215, and an object from the server may have more.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace qorvane::json {

// T is a view or a handle (copied bytewise, nothing to destroy).
template <class T, std::size_t N>
class SmallBuffer {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

 public:
  // `expected` is how many items are likely to come (simdjson's count): a
  // hint for the first block only, right or wrong.
  explicit SmallBuffer(std::size_t expected) {
    if (expected > N) grow_to(expected);
  }
  SmallBuffer(const SmallBuffer&) = delete;
  SmallBuffer& operator=(const SmallBuffer&) = delete;

  void push_back(const T& item) {
    if (size_ == capacity_) grow_to(capacity_ * 2);
    ::new (static_cast<void*>(items_ + size_)) T(item);
    ++size_;
  }
  T* data() { return items_; }
  std::size_t size() const { return size_; }

 private:
  void grow_to(std::size_t capacity) {
    std::unique_ptr<T[]> bigger(new T[capacity]);
    std::copy_n(items_, size_, bigger.get());
    heap_ = std::move(bigger);
    items_ = heap_.get();
    capacity_ = capacity;
  }

  // Left unset: an object of a handful of members fills only those.
  union Stack {
    Stack() {}
    T items[N];
  } stack_;
  std::unique_ptr<T[]> heap_;
  T* items_ = stack_.items;
  std::size_t capacity_ = N;
  std::size_t size_ = 0;
};

// Sorts stably, so that of a repeated key the text's last occurrence ends
// last of its run: insertion sort for the usual handful, a merge sort beyond.
template <class T, class Less>
void sort_stable(T* items, std::size_t count, Less less) {
  if (count > 16) {
    std::stable_sort(items, items + count, less);
    return;
  }
  for (std::size_t i = 1; i < count; ++i) {
    T item = std::move(items[i]);
    std::size_t j = i;
    for (; j > 0 && less(item, items[j - 1]); --j) items[j] = std::move(items[j - 1]);
    items[j] = std::move(item);
  }
}

}  // namespace qorvane::json
