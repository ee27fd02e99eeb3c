// Compact texts of parsed values: members in byte order of their keys, the
// last of a repeated key winning, whatever the size of the object.
#include "json/json_value.hpp"

#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace qorvane::json {
namespace {

std::string compact_of(const std::string& text) {
  simdjson::dom::parser parser;
  simdjson::dom::element root;
  EXPECT_FALSE(parser.parse(text).get(root)) << text;
  std::string out;
  append_compact(root, out);
  return out;
}

// An object of `count` members "k00000".."kNNNNN" written in `descending`
// or ascending order, and its compact text.
std::pair<std::string, std::string> object_of(int count, bool descending) {
  std::string text = "{", sorted = "{";
  for (int i = 0; i < count; ++i) {
    int k = descending ? count - 1 - i : i;
    if (i) text += ',', sorted += ',';
    text += fmt::format(R"("k{:05}":{})", k, k);
    sorted += fmt::format(R"("k{:05}":{})", i, i);
  }
  return {text + "}", sorted + "}"};
}

TEST(CompactText, MembersSortedByKeyLastRepeatWins) {
  struct Case {
    std::string text;
    std::string compact;
  } cases[] = {
      {R"({"b":1,"a":2})", R"({"a":2,"b":1})"},
      {R"({"a":1,"b":2,"a":3})", R"({"a":3,"b":2})"},
      {R"({"B":1,"a":2,"":3})", R"({"":3,"B":1,"a":2})"},
      {R"({"z":{"y":[{"b":1,"a":null}],"x":"t"}})", R"({"z":{"x":"t","y":[{"a":null,"b":1}]}})"},
      {R"([1.0,-0,1e300,"\u00e9\n"])", "[1.0,0,1e+300,\"\u00e9\\n\"]"},
  };
  for (const auto& c : cases) EXPECT_EQ(compact_of(c.text), c.compact) << c.text;
}

TEST(CompactText, LargeObjectsSortAndKeepTheLastRepeat) {
  for (bool descending : {true, false}) {
    auto [text, sorted] = object_of(20000, descending);
    EXPECT_EQ(compact_of(text), sorted) << descending;
  }
  // Beyond the small-object size, with repeats spread over the object.
  std::string text = "{";
  for (int i = 0; i < 40; ++i) text += fmt::format(R"("k{}":{},)", 39 - i % 20, i);
  text.back() = '}';
  std::string expected = "{";
  for (int k = 20; k < 40; ++k) expected += fmt::format(R"("k{}":{},)", k, 59 - k);
  expected.back() = '}';
  EXPECT_EQ(compact_of(text), expected);
}

}  // namespace
}  // namespace qorvane::json
