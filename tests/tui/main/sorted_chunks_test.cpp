// The chunked sorted list behind the orders table: inserts and erases in any
// order, across chunk splits and joins, keep the same elements in the same
// order as a std::set, every index finds its element and every element its
// index.
#include "main/sorted_chunks.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <random>
#include <set>
#include <vector>

namespace qorvane {
namespace {

using Chunks = SortedChunks<int, std::less<int>>;

void expect_same(const Chunks& chunks, const std::set<int>& reference, const char* when) {
  ASSERT_EQ(chunks.size(), reference.size()) << when;
  EXPECT_EQ(chunks.empty(), reference.empty()) << when;
  EXPECT_EQ(std::vector<int>(chunks.begin(), chunks.end()), std::vector<int>(reference.begin(), reference.end()))
      << when;
  // Every index, by operator[] and by walking on from nth(); every element's
  // index, and none for a value between two held or past either end.
  std::size_t i = 0;
  for (int value : reference) {
    ASSERT_EQ(chunks[i], value) << when << " index " << i;
    ASSERT_EQ(chunks.index_of(value), i) << when << " value " << value;
    if (!reference.count(value + 1)) {
      ASSERT_FALSE(chunks.index_of(value + 1)) << when << " value " << value + 1;
    }
    ++i;
  }
  EXPECT_FALSE(chunks.index_of(reference.empty() ? 0 : *reference.begin() - 1)) << when;
  for (std::size_t from : {std::size_t{0}, reference.size() / 3, reference.size() / 2}) {
    if (from >= reference.size()) continue;
    auto walked = chunks.nth(from);
    for (auto expected = std::next(reference.begin(), static_cast<std::ptrdiff_t>(from)); expected != reference.end();
         ++expected, ++walked) {
      ASSERT_NE(walked, chunks.end()) << when;
      ASSERT_EQ(*walked, *expected) << when;
    }
    EXPECT_EQ(walked, chunks.end()) << when;
  }
  EXPECT_EQ(chunks.nth(reference.size()), chunks.end()) << when;
}

TEST(SortedChunks, InsertsAndErasesKeepTheOrderOfASet) {
  struct Case {
    const char* name;
    int values;        // drawn from [0, values)
    int operations;
    int erase_percent;
    int check_every;
  };
  // Growing far past one chunk (splits), a steady mix, and churn in a small
  // list; emptying each list afterwards passes through joins and empty chunks.
  const std::vector<Case> cases = {
      {"grows past many chunks", 20000, 6000, 10, 500},
      {"steady mix", 3000, 12000, 60, 500},
      {"churn", 600, 4000, 50, 50},
  };
  for (const Case& c : cases) {
    std::mt19937 rng(7);
    Chunks chunks;
    std::set<int> reference;
    for (int op = 1; op <= c.operations; ++op) {
      const int value = static_cast<int>(rng() % static_cast<unsigned>(c.values));
      if (static_cast<int>(rng() % 100) < c.erase_percent) {
        EXPECT_EQ(chunks.erase(value), reference.erase(value) == 1) << c.name << " erase " << value;
      } else if (reference.insert(value).second) {
        chunks.insert(value);
      }
      ASSERT_EQ(chunks.size(), reference.size()) << c.name;
      if (op % c.check_every == 0) expect_same(chunks, reference, c.name);
    }
    expect_same(chunks, reference, c.name);
    // Emptied one element at a time, then used again.
    for (int value : std::vector<int>(reference.begin(), reference.end())) ASSERT_TRUE(chunks.erase(value)) << c.name;
    EXPECT_TRUE(chunks.empty()) << c.name;
    EXPECT_EQ(chunks.begin(), chunks.end()) << c.name;
    EXPECT_FALSE(chunks.erase(1)) << c.name;
    chunks.insert(5);
    expect_same(chunks, {5}, c.name);
  }
}

TEST(SortedChunks, AssignedListTakesInsertsAndErases) {
  std::vector<int> sorted;
  for (int i = 0; i < 3000; i += 2) sorted.push_back(i);
  Chunks chunks;
  chunks.insert(-1);
  chunks.assign(sorted);
  std::set<int> reference(sorted.begin(), sorted.end());
  expect_same(chunks, reference, "assigned");
  for (int i = 1; i < 3000; i += 6) {
    chunks.insert(i);
    reference.insert(i);
  }
  for (int i = 0; i < 3000; i += 8) {
    EXPECT_TRUE(chunks.erase(i));
    reference.erase(i);
  }
  expect_same(chunks, reference, "changed after assign");
  // Emptying the last chunk joins it to the one before.
  while (reference.size() > 1000) {
    const int last = *reference.rbegin();
    EXPECT_TRUE(chunks.erase(last));
    reference.erase(last);
    if (reference.size() % 50 == 0) expect_same(chunks, reference, "emptied from the back");
  }
  chunks.assign({});
  expect_same(chunks, {}, "assigned empty");
}

}  // namespace
}  // namespace qorvane
