// A sorted sequence kept in chunks of a few hundred elements, for lists of
// rows that change one row at a time: inserting or erasing moves the
// elements of one chunk only, and the element at an index is found by
// walking the chunk sizes, so neither grows with the whole list.
#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <utility>
#include <vector>

namespace qorvane {

// `Before(a, b)` orders the elements strictly; no two elements held are
// equivalent under it (erase finds an element by its place).
template <class T, class Before>
class SortedChunks {
 public:
  // A chunk that grows past this splits in two; one that falls below a
  // quarter of it joins a neighbour when both fit in one.
  static constexpr std::size_t kMaxChunk = 512;

  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = const T*;
    using reference = const T&;

    const_iterator() = default;
    reference operator*() const { return (*chunks_)[chunk_][at_]; }
    pointer operator->() const { return &**this; }
    const_iterator& operator++() {
      if (++at_ == (*chunks_)[chunk_].size()) {
        ++chunk_;
        at_ = 0;
      }
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++*this;
      return before;
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) {
      return a.chunk_ == b.chunk_ && a.at_ == b.at_;
    }

   private:
    friend class SortedChunks;
    const_iterator(const std::vector<std::vector<T>>* chunks, std::size_t chunk, std::size_t at)
        : chunks_(chunks), chunk_(chunk), at_(at) {}
    const std::vector<std::vector<T>>* chunks_ = nullptr;
    std::size_t chunk_ = 0;
    std::size_t at_ = 0;
  };

  explicit SortedChunks(Before before = Before()) : before_(std::move(before)) {}

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  void clear() {
    chunks_.clear();
    size_ = 0;
  }

  // Replaces the contents with `sorted`, which is already in order.
  void assign(std::vector<T> sorted) {
    clear();
    size_ = sorted.size();
    const std::size_t step = kMaxChunk / 2;
    for (std::size_t first = 0; first < sorted.size(); first += step) {
      const std::size_t last = std::min(sorted.size(), first + step);
      chunks_.emplace_back(std::make_move_iterator(sorted.begin() + static_cast<std::ptrdiff_t>(first)),
                           std::make_move_iterator(sorted.begin() + static_cast<std::ptrdiff_t>(last)));
    }
  }

  void insert(T value) {
    ++size_;
    if (chunks_.empty()) {
      chunks_.emplace_back().push_back(std::move(value));
      return;
    }
    auto chunk = chunk_for(value);
    if (chunk == chunks_.end()) --chunk;
    chunk->insert(std::upper_bound(chunk->begin(), chunk->end(), value, before_), std::move(value));
    if (chunk->size() > kMaxChunk) split(chunk);
  }

  // Removes the element in the place of `value`; false when none is there.
  bool erase(const T& value) {
    auto chunk = chunk_for(value);
    if (chunk == chunks_.end()) return false;
    auto found = std::lower_bound(chunk->begin(), chunk->end(), value, before_);
    if (found == chunk->end() || before_(value, *found)) return false;
    chunk->erase(found);
    --size_;
    if (chunk->empty()) {
      chunks_.erase(chunk);
    } else if (chunk->size() < kMaxChunk / 4) {
      join_small(chunk);
    }
    return true;
  }

  // The element at `index` (below size()).
  const T& operator[](std::size_t index) const { return *nth(index); }

  // From the element at `index` on; end() when `index` is size() or more.
  const_iterator nth(std::size_t index) const {
    for (std::size_t chunk = 0; chunk < chunks_.size(); ++chunk) {
      if (index < chunks_[chunk].size()) return const_iterator(&chunks_, chunk, index);
      index -= chunks_[chunk].size();
    }
    return end();
  }
  const_iterator begin() const { return const_iterator(&chunks_, 0, 0); }
  const_iterator end() const { return const_iterator(&chunks_, chunks_.size(), 0); }

 private:
  using Chunk = std::vector<T>;
  using ChunkIt = typename std::vector<Chunk>::iterator;

  // The first chunk whose last element does not come before `value`.
  ChunkIt chunk_for(const T& value) {
    return std::partition_point(chunks_.begin(), chunks_.end(),
                                [&](const Chunk& chunk) { return before_(chunk.back(), value); });
  }

  void split(ChunkIt chunk) {
    const auto half = chunk->begin() + static_cast<std::ptrdiff_t>(chunk->size() / 2);
    Chunk upper(std::make_move_iterator(half), std::make_move_iterator(chunk->end()));
    chunk->erase(half, chunk->end());
    chunks_.insert(std::next(chunk), std::move(upper));
  }

  // Keeps the chunks from thinning out as rows move from one end to the other.
  void join_small(ChunkIt chunk) {
    auto join = [&](ChunkIt into, ChunkIt from) {
      into->insert(into->end(), std::make_move_iterator(from->begin()), std::make_move_iterator(from->end()));
      chunks_.erase(from);
    };
    if (auto next = std::next(chunk); next != chunks_.end() && chunk->size() + next->size() <= kMaxChunk) {
      join(chunk, next);
    } else if (chunk != chunks_.begin() && std::prev(chunk)->size() + chunk->size() <= kMaxChunk) {
      join(std::prev(chunk), chunk);
    }
  }

  std::vector<Chunk> chunks_;
  std::size_t size_ = 0;
  Before before_;
};

}  // namespace qorvane
