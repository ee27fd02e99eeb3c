// Symbol search: reading the suggestion reply into search hits (record
// forms, the id as text, the failures that fail the whole search), and the
// request against the fake dxTrade server with the text percent-encoded.
#include "dxtrade/symbol_search.hpp"

#include <gtest/gtest.h>

#include "support/dxtrade_rest_fixture.hpp"

namespace qorvane::dxtrade {
namespace {

// Fields go in the order id, symbol, description, type, exchange, tick size; trailing ones default
// to absent.
SymbolMatch hit(std::optional<std::string> id, std::optional<std::string> symbol,
                std::optional<std::string> description = std::nullopt, std::optional<std::string> type = std::nullopt,
                std::optional<std::string> exchange = std::nullopt, std::optional<double> tick = std::nullopt) {
  return SymbolMatch{std::move(id), std::move(symbol), std::move(description), std::move(type), std::move(exchange),
                     tick};
}

// A missing root or suggests list, or an empty one, gives no hits rather than a failure. An id of
// any JSON kind becomes text: 1234 gives "1234", 1.5 gives "1.5", true gives "true", arrays and
// objects give compact JSON with object keys sorted ({"b":1,"a":2} gives {"a":2,"b":1}), and null
// or a missing id gives none. Unknown fields are ignored. An array record is read by position as
// id, name, description, type, exchange, tickSize, and an integer tick such as 1 reads as 1.0.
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

// One bad record fails the whole reply: a null root or list, a wrong field type, an array record
// of more than six items, a duplicate key, a top level that is not an object, or text that is not
// JSON or has trailing text.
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
    EXPECT_TRUE(testing::json_read_failure(hits.error(), c.reason));
  }
}

using testservers::dxtrade::FakeReply;
using testservers::dxtrade::RecordedRequest;

class SymbolSearchTest : public testing::DxTradeRestTest {};

// The handler answers only the texts it singles out; any other text gets nullopt and then the fake
// server's own reply, which for "AA" is the AAPL record below.
TEST_F(SymbolSearchTest, GetWithTheTextEncodedAndEveryFailureText) {
  const std::string base = server_.base_url();
  // These fixed parameters follow the text in every request, in this order.
  const std::string tail = "&instrumentTypes=STOCK&instrumentTypes=ETF&groupBy=NONE";
  server_.on("GET", "/api/suggest/multiasset", [](const RecordedRequest& r) -> std::optional<FakeReply> {
    const std::string text = r.query("text").value_or("");
    if (text == "LOCKED") return FakeReply::json(401, R"({"error":"not logged in"})");
    if (text == "NULL") return FakeReply::json(200, R"({"root":{"suggests":null}})");
    if (text == "BYTES") return FakeReply::json(200, "{\"root\":\"\xff\"}");
    return std::nullopt;
  });
  struct Case {
    std::string text;
    std::string query;
    std::vector<SymbolMatch> hits;
    std::string error;  // empty: success
  } cases[] = {
      {"AA", "text=AA", {hit("1001", "AAPL", "AAPL Common Stock", "STOCK", "XNAS", 0.01)}, ""},
      {"BRK B", "text=BRK%20B", {}, ""},
      // A "#" no longer cuts the query, nor does "&" add a parameter.
      {"A#B&groupBy=X", "text=A%23B%26groupBy%3DX", {}, ""},
      {"LOCKED", "text=LOCKED", {}, "HTTP error: HTTP 401 from " + base + "/api/suggest/multiasset?text=LOCKED" + tail +
                                        R"(: {"error":"not logged in"})"},
      {"NULL", "text=NULL", {}, "IO error: Failed to read JSON: invalid type: null, expected a sequence"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The cookie is read before each search and handed to expect_one_common together with the
    // expected method and path.
    const std::string cookie_value = cookie();
    auto hits = broker_->search_symbols(c.text);
    if (c.error.empty()) {
      ASSERT_TRUE(hits.ok()) << hits.error().to_string();
      EXPECT_EQ(*hits, c.hits);
    } else {
      ASSERT_FALSE(hits.ok());
      // An HTTP failure text carries the status, the full URL with its query, and the reply body.
      EXPECT_EQ(hits.error().to_string(), c.error);
    }
    // The server decodes the query back to the exact text sent, so "BRK B" travels as BRK%20B and
    // returns unchanged.
    EXPECT_EQ(server_.requests().back().query("text"), c.text);
    expect_one_common("GET", "/api/suggest/multiasset?" + c.query + tail, cookie_value);
  }

  auto bytes = broker_->search_symbols("BYTES");  // not UTF-8: the JSON reader says so
  ASSERT_FALSE(bytes.ok());
  EXPECT_TRUE(testing::json_read_failure(bytes.error(), ""));
  // The broker from unreachable_broker has no server behind it, so the failure must be a refused
  // connection under the "HTTP error: " prefix.
  auto unreachable = unreachable_broker()->search_symbols("AA");
  ASSERT_FALSE(unreachable.ok());
  EXPECT_TRUE(refused(unreachable.error().to_string(), "HTTP error: "));
}

}  // namespace
}  // namespace qorvane::dxtrade
