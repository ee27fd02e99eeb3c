// A sorted sequence kept in chunks of a few hundred elements, for lists of
// rows that change one row at a time: inserting or erasing moves the
// elements of one chunk only, and the element at an index (or the index of
// an element) is found by walking the chunk sizes, so neither grows with
// the whole list.
// A list made whole from a sorted vector keeps that vector: its chunks are
// runs of it until they first change, so making a long list touches no
// more memory than the vector it came in.
#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

namespace qorvane {

// `Before(a, b)` orders the elements strictly; no two elements held are
// equivalent under it (erase finds an element by its place).
template <class T, class Before>
class SortedChunks {
  struct Chunk;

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
    reference operator*() const { return (*chunks_)[chunk_].data()[at_]; }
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
    const_iterator(const std::vector<Chunk>* chunks, std::size_t chunk, std::size_t at)
        : chunks_(chunks), chunk_(chunk), at_(at) {}
    const std::vector<Chunk>* chunks_ = nullptr;
    std::size_t chunk_ = 0;
    std::size_t at_ = 0;
  };

  explicit SortedChunks(Before before = Before()) : before_(std::move(before)) {}
  // The runs point into the list's own vector: a list moves, never copies.
  SortedChunks(const SortedChunks&) = delete;
  SortedChunks& operator=(const SortedChunks&) = delete;
  SortedChunks(SortedChunks&&) noexcept = default;
  SortedChunks& operator=(SortedChunks&&) noexcept = default;

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  void clear() {
    chunks_.clear();
    bulk_ = std::vector<T>();
    borrowing_ = 0;
    size_ = 0;
  }

  // Replaces the contents with `sorted`, which is already in order.
  void assign(std::vector<T> sorted) {
    clear();
    bulk_ = std::move(sorted);
    size_ = bulk_.size();
    const std::size_t step = kMaxChunk / 2;
    for (std::size_t first = 0; first < bulk_.size(); first += step) {
      chunks_.push_back(Chunk{{}, bulk_.data() + first, std::min(bulk_.size() - first, step)});
      ++borrowing_;
    }
  }

  void insert(T value) {
    ++size_;
    if (chunks_.empty()) {
      chunks_.emplace_back().own.push_back(std::move(value));
      return;
    }
    auto chunk = chunks_.begin() + static_cast<std::ptrdiff_t>(chunk_for(value));
    if (chunk == chunks_.end()) --chunk;
    std::vector<T>& items = owned(*chunk);
    items.insert(std::upper_bound(items.begin(), items.end(), value, before_), std::move(value));
    if (items.size() > kMaxChunk) split(chunk);
  }

  // Removes the element in the place of `value`; false when none is there.
  bool erase(const T& value) {
    const auto place = find(value);
    if (!place) return false;
    auto chunk = chunks_.begin() + static_cast<std::ptrdiff_t>(place->chunk);
    std::vector<T>& items = owned(*chunk);
    items.erase(items.begin() + static_cast<std::ptrdiff_t>(place->at));
    --size_;
    if (items.empty()) {
      chunks_.erase(chunk);
    } else if (items.size() < kMaxChunk / 4) {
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
  // The index of the element in the place of `value`; none when none is there.
  std::optional<std::size_t> index_of(const T& value) const {
    const auto place = find(value);
    if (!place) return std::nullopt;
    std::size_t index = place->at;
    for (std::size_t chunk = 0; chunk < place->chunk; ++chunk) index += chunks_[chunk].size();
    return index;
  }

  const_iterator begin() const { return const_iterator(&chunks_, 0, 0); }
  const_iterator end() const { return const_iterator(&chunks_, chunks_.size(), 0); }

 private:
  // Its own elements, or a run of the vector the list was made from.
  struct Chunk {
    std::vector<T> own;
    const T* run = nullptr;
    std::size_t run_size = 0;

    const T* data() const { return run ? run : own.data(); }
    std::size_t size() const { return run ? run_size : own.size(); }
    const T& back() const { return data()[size() - 1]; }
  };
  using ChunkIt = typename std::vector<Chunk>::iterator;

  // The chunk's elements to change: a run becomes the chunk's own first.
  std::vector<T>& owned(Chunk& chunk) {
    if (chunk.run) {
      chunk.own.assign(chunk.run, chunk.run + chunk.run_size);
      chunk.run = nullptr;
      if (--borrowing_ == 0) bulk_ = std::vector<T>();
    }
    return chunk.own;
  }

  // The first chunk whose last element does not come before `value`.
  std::size_t chunk_for(const T& value) const {
    const auto chunk = std::partition_point(chunks_.begin(), chunks_.end(),
                                            [&](const Chunk& c) { return before_(c.back(), value); });
    return static_cast<std::size_t>(chunk - chunks_.begin());
  }

  struct Place {
    std::size_t chunk = 0;
    std::size_t at = 0;
  };
  // Where the element in the place of `value` is held, if one is.
  std::optional<Place> find(const T& value) const {
    const std::size_t chunk = chunk_for(value);
    if (chunk == chunks_.size()) return std::nullopt;
    const T* first = chunks_[chunk].data();
    const T* last = first + chunks_[chunk].size();
    const T* found = std::lower_bound(first, last, value, before_);
    if (found == last || before_(value, *found)) return std::nullopt;
    return Place{chunk, static_cast<std::size_t>(found - first)};
  }

  void split(ChunkIt chunk) {
    std::vector<T>& items = chunk->own;
    const auto half = items.begin() + static_cast<std::ptrdiff_t>(items.size() / 2);
    Chunk upper{std::vector<T>(std::make_move_iterator(half), std::make_move_iterator(items.end()))};
    items.erase(half, items.end());
    chunks_.insert(std::next(chunk), std::move(upper));
  }

  // Keeps the chunks from thinning out as rows move from one end to the other.
  void join_small(ChunkIt chunk) {
    auto join = [&](ChunkIt into, ChunkIt from) {
      std::vector<T>& items = owned(*into);
      const std::vector<T>& more = owned(*from);
      items.insert(items.end(), more.begin(), more.end());
      chunks_.erase(from);
    };
    if (auto next = std::next(chunk); next != chunks_.end() && chunk->size() + next->size() <= kMaxChunk) {
      join(chunk, next);
    } else if (chunk != chunks_.begin() && std::prev(chunk)->size() + chunk->size() <= kMaxChunk) {
      join(std::prev(chunk), chunk);
    }
  }

  std::vector<Chunk> chunks_;
  std::vector<T> bulk_;        // what the runs point into
  std::size_t borrowing_ = 0;  // chunks that are runs of it
  std::size_t size_ = 0;
  Before before_;
};

}  // namespace qorvane
