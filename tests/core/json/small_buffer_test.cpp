// The buffer an object's members are gathered in: whatever count it is told
// (simdjson's stops at 16,777,215), it holds exactly what was added.
#include "json/small_buffer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace qorvane::json {
namespace {

struct Member {
  std::string_view key;
  int value = 0;
};

TEST(SmallBuffer, HoldsWhatWasAddedWhateverTheCountTold) {
  struct Case {
    std::size_t told;
    int added;
  } cases[] = {
      {0, 0},   {0, 1},  {0, 8},   {0, 9},    {0, 100},  // no count: grows from the stack
      {8, 8},   {8, 9},  {9, 9},   {9, 8},              // right and wrong at the stack's edge
      {3, 40},  {9, 40}, {40, 3},  {40, 100}, {1000, 1}, // too small, too large
  };
  const std::vector<std::string> keys = [] {
    std::vector<std::string> k;
    for (int i = 0; i < 100; ++i) k.push_back("k" + std::to_string(i));
    return k;
  }();
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "told " << c.told << ", added " << c.added);
    SmallBuffer<Member, 8> buffer(c.told);
    for (int i = 0; i < c.added; ++i) buffer.push_back({keys[static_cast<std::size_t>(i)], i});
    ASSERT_EQ(buffer.size(), static_cast<std::size_t>(c.added));
    for (int i = 0; i < c.added; ++i) {
      EXPECT_EQ(buffer.data()[i].key, keys[static_cast<std::size_t>(i)]);
      EXPECT_EQ(buffer.data()[i].value, i);
    }
  }
}

}  // namespace
}  // namespace qorvane::json
