// TWS's \uXXXX escapes as UTF-8: plain and astral characters, either case
// of hex digit, and what half a surrogate pair or a broken escape becomes;
// the result is valid UTF-8 whenever the input is.
#include "tws/unicode_escapes.hpp"

#include <gtest/gtest.h>

#include <string>

#include "base/utf8.hpp"

namespace qorvane::tws {
namespace {

TEST(UnicodeEscapes, DecodedToUtf8) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"plain ASCII, no escape", "plain ASCII, no escape"},
      {"Auftrag nicht gefunden \\u2013 Gr\\u00f6\\u00dfe", "Auftrag nicht gefunden – Größe"},
      {"\\u00C4\\u00e4", "Ää"},                         // hex digits of either case
      {"\\u0041\\u007e", "A~"},                         // escapes of ASCII characters
      {"\\u00e9\\u00e9", "éé"},                         // back to back
      {"\\u20ac 5", "€ 5"},                             // three UTF-8 bytes
      {"\\ud83d\\ude00!", "😀!"},                       // a surrogate pair is one character
      {"\\uD83D\\uDE00", "😀"},
      {"\\udbff\\udfff", "\xF4\x8F\xBF\xBF"},           // the last code point
      {"Größe \\u00e9", "Größe é"},                     // UTF-8 around escapes stays
      // Half a pair is no character: the replacement character stands for it.
      {"a\\ud83db", "a\xEF\xBF\xBD" "b"},
      {"a\\ude00b", "a\xEF\xBF\xBD" "b"},
      {"\\ud83d", "\xEF\xBF\xBD"},
      {"\\ud83d\\u0041", "\xEF\xBF\xBD" "A"},           // what follows a lone half is read on its own
      {"\\ud83d\\ud83d\\ude00", "\xEF\xBF\xBD" "😀"},
      {"\\ude00\\ud83d", "\xEF\xBF\xBD\xEF\xBF\xBD"},   // the wrong order
      // A "\u" without four hex digits is kept as it came.
      {"\\u12", "\\u12"},
      {"\\u", "\\u"},
      {"x\\u00g1y", "x\\u00g1y"},
      {"\\u+123", "\\u+123"},
      {"\\U00e9", "\\U00e9"},
      {"C:\\users", "C:\\users"},
      {"\\u12\\u00e9", "\\u12é"},
      {"\\\\u00e9", "\\é"},                             // as IB's clients read it
      {"\\ud83d\\u12", "\xEF\xBF\xBD\\u12"},
  };
  for (const auto& [in, want] : cases) {
    const std::string got = decode_unicode_escapes(in);
    EXPECT_EQ(got, want) << in;
    EXPECT_TRUE(is_valid_utf8(got)) << in;
  }
  // A NUL escape decodes to a NUL character, not to the end of the text.
  EXPECT_EQ(decode_unicode_escapes("a\\u0000b"), std::string("a\0b", 3));
}

// Every escape of a code unit gives valid UTF-8 on its own and after a high
// half, so no input of escapes can make an invalid text.
TEST(UnicodeEscapes, EveryCodeUnitGivesValidUtf8) {
  for (unsigned unit = 0; unit <= 0xFFFF; ++unit) {
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\u%04x", unit);
    ASSERT_TRUE(is_valid_utf8(decode_unicode_escapes(escape))) << escape;
    ASSERT_TRUE(is_valid_utf8(decode_unicode_escapes(std::string("\\ud800") + escape))) << escape;
  }
}

}  // namespace
}  // namespace qorvane::tws
