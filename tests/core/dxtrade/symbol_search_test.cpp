// Reading the suggestion reply into search hits: record forms, the id as
// text, and the failures that fail the whole search.
#include "dxtrade/symbol_search.hpp"

#include <gtest/gtest.h>

namespace qorvane::dxtrade {
namespace {

SymbolMatch hit(std::optional<std::string> id, std::optional<std::string> symbol,
                std::optional<std::string> description = std::nullopt, std::optional<std::string> type = std::nullopt,
                std::optional<std::string> exchange = std::nullopt, std::optional<double> tick = std::nullopt) {
  return SymbolMatch{std::move(id), std::move(symbol), std::move(description), std::move(type), std::move(exchange),
                     tick};
}

TEST(SymbolSearchReply, ReadsEveryFormIntoHitsInReplyOrder) {
  struct Case {
    const char* body;
    std::vector<SymbolMatch> hits;
  } cases[] = {
      {"{}", {}},
      {R"({"root":{}})", {}},
      {R"({"root":{"suggests":[]}})", {}},
      {" \n{\"root\":[[]]}\t", {}},  // array forms; whitespace around
      {R"({"root":{"suggests":[{"id":1234,"name":"AAPL","description":"Apple Inc.","type":"STOCK","exchange":"NASDAQ","tickSize":0.01},)"
       R"({"id":"x-1","name":"SPY","type":"ETF","tickSize":1}]}})",
       {hit("1234", "AAPL", "Apple Inc.", "STOCK", "NASDAQ", 0.01), hit("x-1", "SPY", std::nullopt, "ETF", std::nullopt, 1.0)}},
      {R"({"root":{"suggests":[{"id":1.5},{"id":null},{},{"id":true},{"id":[1,"a"]},{"id":{"b":1,"a":2}}]}})",
       {hit("1.5", {}), hit({}, {}), hit({}, {}), hit("true", {}), hit(R"([1,"a"])", {}), hit(R"({"a":2,"b":1})", {})}},
      {R"({"root":{"suggests":[{"name":"ABC","extra":{"nested":[1,2]},"other":null}]},"more":1})", {hit({}, "ABC")}},
      {R"({"root":{"suggests":[["7","XYZ"],[null,"Q","d","t","e",2.5]]}})",
       {hit("7", "XYZ"), hit({}, "Q", "d", "t", "e", 2.5)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto hits = read_symbol_matches(c.body);
    ASSERT_TRUE(hits.ok()) << hits.error().to_string();
    EXPECT_EQ(*hits, c.hits);
  }
}

TEST(SymbolSearchReply, AnyBadPartFailsTheWholeSearch) {
  struct Case {
    const char* body;
    const char* reason;  // after "IO error: Failed to read JSON: "; empty: any parser message
  } cases[] = {
      {R"({"root":null})", "invalid type: null, expected struct MultiAssetRoot"},
      {R"({"root":{"suggests":null}})", "invalid type: null, expected a sequence"},
      {R"({"root":{"suggests":{}}})", "invalid type: map, expected a sequence"},
      {R"({"root":{"suggests":[{"name":"A"},{"tickSize":"0.01"}]}})",
       R"(invalid type: string "0.01", expected f64)"},
      {R"({"root":{"suggests":[{"name":5}]}})", "invalid type: integer `5`, expected a string"},
      {R"({"root":{"suggests":[["1","2","3","4","5",6,7]]}})", "invalid length 7, expected fewer elements in array"},
      {R"({"root":{"suggests":[{"name":"A","name":"B"}]}})", "duplicate field `name`"},
      {R"({"root":{},"root":{}})", "duplicate field `root`"},
      {R"("text")", R"(invalid type: string "text", expected struct MultiAssetSuggestResponse)"},
      {R"({"root":{"suggests":[5]}})", "invalid type: integer `5`, expected struct DxTradeSuggest"},
      {"<html>busy</html>", ""},
      {"{} x", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto hits = read_symbol_matches(c.body);
    ASSERT_FALSE(hits.ok());
    EXPECT_EQ(hits.error().kind(), Error::Kind::Io);
    const std::string text = hits.error().to_string();
    const std::string prefix = "IO error: Failed to read JSON: ";
    ASSERT_EQ(text.rfind(prefix, 0), 0u) << text;
    if (*c.reason) {
      EXPECT_EQ(text.substr(prefix.size()), c.reason);
    } else {
      EXPECT_GT(text.size(), prefix.size());
    }
  }
}

}  // namespace
}  // namespace qorvane::dxtrade
