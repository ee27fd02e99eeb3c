#include "toolkit/screen/unicode.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(DisplayWidth, CountsColumnsPerCharacter) {
  struct Case {
    const char* text;
    std::size_t width;
  };
  const Case cases[] = {
      {"", 0},
      {"AAPL", 4},
      // The glyphs the screens draw are one column each, though several are "ambiguous" in East Asia.
      {"—…▌●·↑↓←→×½│", 12},
      {"┌─┐└┘", 5},
      {"日本", 4},          // CJK ideographs
      {"한국", 4},          // Hangul syllables
      {"ＡＢ", 4},          // fullwidth Latin
      {"😀", 2},            // emoji
      {"e\u0301", 1},       // e + combining acute
      {"a\u200Bb", 2},      // zero-width space
      {"\x1b[31mX", 5},     // ESC itself takes no column, the rest is text
      {"\xff", 1},          // malformed byte shows as one replacement character
      {"caf\xc3\xa9", 4},   // é precomposed
  };
  for (const auto& c : cases) EXPECT_EQ(tk::display_width(c.text), c.width) << c.text;
}

TEST(Utf8, DecodesAndRejectsMalformedSequences) {
  struct Case {
    std::string bytes;
    char32_t cp;
    std::size_t len;
  };
  const Case cases[] = {
      {"A", U'A', 1},
      {"\xc3\xa9", U'é', 2},
      {"\xe2\x96\x8c", U'▌', 3},
      {"\xf0\x9f\x98\x80", U'😀', 4},
      {"\xc3", tk::kReplacementChar, 1},              // cut off
      {"\xe2\x96" "A", tk::kReplacementChar, 2},      // continuation missing
      {"\xc0\xaf", tk::kReplacementChar, 2},          // overlong '/'
      {"\xed\xa0\x80", tk::kReplacementChar, 3},      // surrogate
      {"\xf4\x90\x80\x80", tk::kReplacementChar, 4},  // beyond U+10FFFF
      {"\x80", tk::kReplacementChar, 1},              // stray continuation
  };
  for (const auto& c : cases) {
    const auto d = tk::decode_utf8(c.bytes, 0);
    EXPECT_EQ(d.code_point, c.cp) << testing::PrintToString(c.bytes);
    EXPECT_EQ(d.length, c.len) << testing::PrintToString(c.bytes);
  }
}

TEST(Utf8, EncodingRoundTrips) {
  for (char32_t c : {U'a', U'é', U'▌', U'日', U'😀', U'\U0010FFFF'}) {
    std::string s;
    tk::append_utf8(s, c);
    const auto d = tk::decode_utf8(s, 0);
    EXPECT_EQ(d.code_point, c);
    EXPECT_EQ(d.length, s.size());
  }
  std::string s;
  tk::append_utf8(s, 0xD800);
  EXPECT_EQ(s, "\xEF\xBF\xBD");
}

}  // namespace
