// Cutting texts to a number of characters, as the diagnostic lines do, and
// writing the characters that the TWS and IBKR texts decode.
#include "base/utf8.hpp"

#include <cstdint>
#include <string>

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

TEST(AppendUtf8, EachLengthAtItsBoundaries) {
  struct Case {
    char32_t cp;
    std::string bytes;
    bool valid;  // whether the bytes are UTF-8 a reader accepts
  };
  const Case cases[] = {
      {0x00, std::string(1, '\0'), true},
      {0x41, "A", true},
      {0x7F, "\x7F", true},
      {0x80, "\xC2\x80", true},
      {0xE4, "\xC3\xA4", true},
      {0x7FF, "\xDF\xBF", true},
      {0x800, "\xE0\xA0\x80", true},
      {0x20AC, "\xE2\x82\xAC", true},
      {0xD7FF, "\xED\x9F\xBF", true},
      // Surrogates get their three-byte form, which no reader accepts.
      {0xD800, "\xED\xA0\x80", false},
      {0xDFFF, "\xED\xBF\xBF", false},
      {0xE000, "\xEE\x80\x80", true},
      {0xFFFD, "\xEF\xBF\xBD", true},
      {0xFFFF, "\xEF\xBF\xBF", true},
      {0x10000, "\xF0\x90\x80\x80", true},
      {0x1F600, "\xF0\x9F\x98\x80", true},
      {0x10FFFF, "\xF4\x8F\xBF\xBF", true},
      // Past the last character: the four-byte pattern all the same.
      {0x110000, "\xF4\x90\x80\x80", false},
      {0x1FFFFF, "\xF7\xBF\xBF\xBF", false},
  };
  for (const Case& c : cases) {
    std::string out = "x";  // appended to, not replaced
    append_utf8(out, c.cp);
    EXPECT_EQ(out, "x" + c.bytes) << std::hex << static_cast<std::uint32_t>(c.cp);
    EXPECT_EQ(is_valid_utf8(out), c.valid) << std::hex << static_cast<std::uint32_t>(c.cp);
  }
}

TEST(AppendUtf8, EveryCharacterIsValidAndInOrder) {
  // UTF-8 sorts as the code points do, so each character's bytes must come
  // after the previous one's: a wrong shift or mask anywhere breaks that.
  std::string previous;
  std::string out;
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    if (cp == 0xD800) cp = 0xE000;
    out.clear();
    append_utf8(out, cp);
    ASSERT_TRUE(is_valid_utf8(out)) << std::hex << static_cast<std::uint32_t>(cp);
    ASSERT_LT(previous, out) << std::hex << static_cast<std::uint32_t>(cp);
    ASSERT_EQ(first_chars(out + "x", 1), out) << std::hex << static_cast<std::uint32_t>(cp);
    previous.swap(out);
  }
}

}  // namespace
}  // namespace qorvane
