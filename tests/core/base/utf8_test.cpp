// Cutting texts to a number of characters, as the diagnostic lines do.
#include "base/utf8.hpp"

#include <gtest/gtest.h>

namespace qorvane {
namespace {

TEST(FirstChars, CountsCharactersNotBytes) {
  EXPECT_EQ(first_chars("abcdef", 3), "abc");
  EXPECT_EQ(first_chars("abc", 3), "abc");
  EXPECT_EQ(first_chars("ab", 3), "ab");
  EXPECT_EQ(first_chars("", 3), "");
  EXPECT_EQ(first_chars("abc", 0), "");
  EXPECT_EQ(first_chars("×½€😀x", 4), "×½€😀");  // two, two, three and four bytes
  EXPECT_EQ(first_chars("×½€😀x", 2), "×½");
}

}  // namespace
}  // namespace qorvane
