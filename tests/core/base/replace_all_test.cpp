// Every occurrence replaced, once, as the hotkey legend and the stream URL
// rely on.
#include "base/replace_all.hpp"

#include <string>

#include <gtest/gtest.h>

namespace qorvane {
namespace {

TEST(ReplaceAll, EveryOccurrenceOnceLeftToRight) {
  struct Case {
    std::string text, from, to, replaced;
  };
  const Case cases[] = {
      {"Ctrl+Shift+B", "Shift+", "S-", "Ctrl+S-B"},
      {"a.b.c", ".", "::", "a::b::c"},              // longer than what it replaces
      {"aab", "ab", "b", "ab"},                     // what it puts in is not searched again
      {"aaa", "a", "aa", "aaaaaa"},                 // holds what it replaces
      {"https://h/https://", "https://", "wss://", "wss://h/wss://"},
      {"abc", "x", "y", "abc"},                     // not there
      {"abc", "abc", "", ""},                       // removed
      {"", "a", "b", ""},
      {"abc", "", "x", "abc"},                      // nothing to look for
      {"", "", "", ""},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    replace_all(text, c.from, c.to);
    EXPECT_EQ(text, c.replaced) << '"' << c.text << "\" \"" << c.from << "\" \"" << c.to << '"';
  }
}

}  // namespace
}  // namespace qorvane
