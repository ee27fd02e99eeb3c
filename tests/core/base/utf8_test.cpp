// Reading one character as the IBKR status texts are upper-cased, cutting
// texts to a number of characters, as the diagnostic lines do, and writing
// the characters that the TWS and IBKR texts decode.
#include "base/utf8.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace qorvane {
namespace {

std::string hex(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    const auto b = static_cast<unsigned char>(c);
    if (!out.empty()) out += ' ';
    out += kDigits[b >> 4];
    out += kDigits[b & 0xF];
  }
  return out;
}

TEST(DecodeUtf8At, EachLengthAtItsBoundariesAndEveryMalformedForm) {
  struct Case {
    std::string bytes;
    std::optional<char32_t> cp;  // none: no character starts there
    std::size_t length = 0;
  };
  const Case cases[] = {
      {std::string(1, '\0'), 0x00, 1},
      {"A", 0x41, 1},
      {"\x7F", 0x7F, 1},
      {"\xC2\x80", 0x80, 2},
      {"\xDF\xBF", 0x7FF, 2},
      {"\xE0\xA0\x80", 0x800, 3},
      {"\xED\x9F\xBF", 0xD7FF, 3},
      {"\xEE\x80\x80", 0xE000, 3},
      {"\xEF\xBF\xBF", 0xFFFF, 3},
      {"\xF0\x90\x80\x80", 0x10000, 4},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
      {"\xC3\xA4" "A", 0xE4, 2},  // what follows is not read
      // Lone continuation bytes.
      {"\x80", {}},
      {"\xBF" "A", {}},
      // C0 and C1 only ever start overlong forms of ASCII.
      {"\xC0\x80", {}},
      {"\xC0\x9B", {}},
      {"\xC0\xAF", {}},
      {"\xC1\xA1", {}},
      {"\xC1\xBF", {}},
      // Overlong three- and four-byte forms.
      {"\xE0\x80\x80", {}},
      {"\xE0\x80\xAF", {}},
      {"\xE0\x9F\xBF", {}},
      {"\xF0\x80\x80\x80", {}},
      {"\xF0\x80\x80\xAF", {}},
      {"\xF0\x8F\xBF\xBF", {}},
      // Surrogates.
      {"\xED\xA0\x80", {}},
      {"\xED\xBF\xBF", {}},
      // Past U+10FFFF, and lead bytes that start nothing.
      {"\xF4\x90\x80\x80", {}},
      {"\xF4\xBF\xBF\xBF", {}},
      {"\xF5\x80\x80\x80", {}},
      {"\xF7\xBF\xBF\xBF", {}},
      {"\xF8\x88\x80\x80\x80", {}},
      {"\xFC\x84\x80\x80\x80\x80", {}},
      {"\xFE", {}},
      {"\xFF", {}},
      // Cut short at the end, or by a byte that continues nothing.
      {"\xC2", {}},
      {"\xE4\xB8", {}},
      {"\xF0\x9F\x98", {}},
      {"\xC2" "A", {}},
      {"\xE4\xB8" "A", {}},
      {"\xE4\xC3\xA4", {}},
      {"\xF0\x9F\x98\xC0", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(hex(c.bytes));
    const std::optional<Utf8Char> ch = decode_utf8_at(c.bytes, 0);
    ASSERT_EQ(ch.has_value(), c.cp.has_value());
    if (!ch) continue;
    EXPECT_EQ(static_cast<std::uint32_t>(ch->code_point), static_cast<std::uint32_t>(*c.cp));
    EXPECT_EQ(ch->length, c.length);
  }
}

TEST(DecodeUtf8At, ReadsFromTheGivenByte) {
  const std::string_view text = "a\xC3\xA4\xE2\x82\xAC";
  EXPECT_EQ(decode_utf8_at(text, 0)->code_point, U'a');
  EXPECT_EQ(decode_utf8_at(text, 1)->code_point, 0xE4u);
  EXPECT_FALSE(decode_utf8_at(text, 2));  // the middle of a character
  EXPECT_EQ(decode_utf8_at(text, 3)->code_point, 0x20ACu);
  EXPECT_EQ(decode_utf8_at(text, 3)->length, 3u);
  EXPECT_FALSE(decode_utf8_at(text, 6));
  EXPECT_FALSE(decode_utf8_at(text, 100));
}

// Whether every character of `bytes` decodes, each written back as it was
// read: then the text is valid UTF-8 and the code points are right.
bool decodes_whole(std::string_view bytes) {
  std::string again;
  for (std::size_t i = 0; i < bytes.size();) {
    const std::optional<Utf8Char> ch = decode_utf8_at(bytes, i);
    if (!ch) return false;
    append_utf8(again, ch->code_point);
    if (again.size() != i + ch->length) return false;
    i += ch->length;
  }
  return again == bytes;
}

// The reader and the validator agree on every text of one, two and three
// bytes, and on four-byte texts with every first two bytes.
TEST(DecodeUtf8At, AgreesWithTheValidator) {
  char buf[4];
  for (std::size_t size = 1; size <= 3; ++size) {
    const std::uint32_t count = 1u << (8 * size);
    for (std::uint32_t n = 0; n < count; ++n) {
      for (std::size_t k = 0; k < size; ++k) buf[k] = static_cast<char>(n >> (8 * k));
      const std::string_view bytes(buf, size);
      ASSERT_EQ(decodes_whole(bytes), is_valid_utf8(bytes)) << hex(bytes);
    }
  }
  const unsigned char tails[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0xBF, 0xC0, 0xE0, 0xFF};
  for (int first = 0; first < 256; ++first) {
    for (int second = 0; second < 256; ++second) {
      for (unsigned char third : tails) {
        for (unsigned char fourth : tails) {
          buf[0] = static_cast<char>(first);
          buf[1] = static_cast<char>(second);
          buf[2] = static_cast<char>(third);
          buf[3] = static_cast<char>(fourth);
          const std::string_view bytes(buf, 4);
          ASSERT_EQ(decodes_whole(bytes), is_valid_utf8(bytes)) << hex(bytes);
        }
      }
    }
  }
}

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
