// The "[ws]" debug lines of frame splitting, message parsing and the
// conversion into updates. This binary runs with QORVANE_DEBUG set.
#include <gtest/gtest.h>

#include "base/debug.hpp"
#include "dxtrade/ws/atmosphere_frame.hpp"
#include "dxtrade/ws/stream_updates.hpp"
#include "support/envelope_doc.hpp"

namespace qorvane::dxtrade {
namespace {

using Lines = std::vector<std::string>;

// Fixture that collects each line handed to the debug sink into lines_, so a case can compare the
// exact lines one call wrote, in order.
class StreamDebugLines : public ::testing::Test {
 protected:
  void SetUp() override {
    // The expected lines assume the debug switch is on, so a run without it stops here with a
    // clear message instead of failing every comparison.
    ASSERT_TRUE(debug_enabled()) << "run this binary with QORVANE_DEBUG set";
    // The sink captures this, which is why TearDown removes it: otherwise a later write would
    // reach a destroyed fixture.
    set_debug_sink([this](std::string_view line) { lines_.emplace_back(line); });
  }
  void TearDown() override { set_debug_sink(nullptr); }

  // Hands back the lines gathered so far and leaves lines_ empty, so each case sees only the lines
  // of its own call.
  Lines take() { return std::exchange(lines_, {}); }

  Lines lines_;
};

// In these cases the text before the first '|' (71, a UUID) writes no line, while each later part
// writes exactly one; accountId is printed as JSON, so null stays bare and "A1" keeps its quotes.
TEST_F(StreamDebugLines, Splitting) {
  // The 400-character pad pushes the part past 300 characters, so the raw text in the line is cut
  // to the first 300.
  std::string long_part = R"({"type":"QUOTE","accountId":null,"pad":")" + std::string(400, 'a') + R"("})";
  // 'é' is two bytes, so wide is 252 bytes but reported as 251 chars; the kept 201 bytes are the
  // 'é' plus 199 'b's, i.e. a cut at 200 characters that never splits the two-byte character.
  std::string wide = "é" + std::string(250, 'b');  // a two-byte character first
  // A frame and the lines it must write, in order; an empty list means no line at all.
  struct Case {
    std::string frame;
    Lines lines;
  } cases[] = {
      {R"(71|{"type":"QUOTE","accountId":null,"body":[]})", {"[ws] Got message type=QUOTE accountId=null"}},
      {R"({"type":"LADDER","accountId":"A1","body":[]})", {"[ws] Got message type=LADDER accountId=\"A1\""}},
      {R"(["TRADE",7,[]])", {"[ws] Got message type=TRADE accountId=7"}},
      {"a3f1c2d4-5b6e-4f70-8a91-b2c3d4e5f607|11111111-2222-3333-4444-555555555555",
       {"[ws] Non-JSON frame part (36 chars): 11111111-2222-3333-4444-555555555555"}},
      {"X", {"[ws] Non-JSON frame part (1 chars): X"}},
      {R"({"type":"QUOTE","accountId":null})",
       {R"([ws] Failed to parse envelope: missing field `body` | raw: {"type":"QUOTE","accountId":null})"}},
      // Only the very first character decides which line is written.
      {R"( {"type":"QUOTE"})", {R"([ws] Non-JSON frame part (17 chars):  {"type":"QUOTE"})"}},
      {R"(["QUOTE",null])", {R"([ws] Non-JSON frame part (14 chars): ["QUOTE",null])"}},
      {long_part, {"[ws] Failed to parse envelope: missing field `body` | raw: " + long_part.substr(0, 300)}},
      {wide, {"[ws] Non-JSON frame part (251 chars): " + wide.substr(0, 201)}},
  };
  for (auto& c : cases) {
    // Only the debug lines are checked here; the parts split out are not looked at.
    split_atmosphere_frame(c.frame);
    Lines got = take();
    // On a mismatch the frame is printed, to show which case failed.
    EXPECT_EQ(got, c.lines) << c.frame;
  }
  // Malformed JSON: the parser's own message, then the part.
  split_atmosphere_frame(R"({"type":)");
  Lines got = take();
  // Exactly one line: the part starts with '{', so only the envelope failure is written, never a
  // Non-JSON line as well.
  ASSERT_EQ(got.size(), 1u);
  // The parser's own message is not pinned, only the fixed prefix and the raw part at the end.
  EXPECT_TRUE(got[0].starts_with("[ws] Failed to parse envelope: ")) << got[0];
  EXPECT_TRUE(got[0].ends_with(R"( | raw: {"type":)")) << got[0];
}

// Raw body lines show the body re-serialized (the ORDERS case reorders "b" before "orderId" and
// drops the space in [1, 2]); a non-string ACCOUNT_SWITCHED accountId leaves the name empty; the
// last four cases write nothing.
TEST_F(StreamDebugLines, Parsing) {
  // A message type, its body as JSON text and the exact lines parse_envelope must write for them.
  struct Case {
    const char* type;
    const char* body;
    Lines lines;
  } cases[] = {
      {"ORDERS", R"({"orderId":"1","b":[1, 2]})",
       {R"([ws] ORDERS raw body: {"b":[1,2],"orderId":"1"})",
        "[ws] Failed to parse ORDERS body: invalid type: map, expected a sequence"}},
      {"ORDERS", "[]", {"[ws] ORDERS raw body: []"}},
      {"POSITIONS", R"([{"quantity":"5"}])",
       {R"([ws] POSITIONS raw body: [{"quantity":"5"}])",
        R"([ws] Failed to parse POSITIONS body: invalid type: string "5", expected f64)"}},
      {"SHORT_LOCATE_ORDER", R"([{"orderId":1}])", {R"([ws] SHORT_LOCATE_ORDER raw body: [{"orderId":1}])"}},
      {"SHORT_LOCATE_QUOTE", "{}",
       {"[ws] SHORT_LOCATE_QUOTE raw body: {}", "[ws] Failed to convert SHORT_LOCATE_QUOTE body to ShortLocateRequest"}},
      {"SHORT_LOCATE_STATUS", R"({"id":5})",
       {R"([ws] SHORT_LOCATE_STATUS raw body: {"id":5})",
        "[ws] Failed to parse SHORT_LOCATE_STATUS body: invalid type: integer `5`, expected a string"}},
      {"ACCOUNT_SWITCHED", R"({"accountId":"A2"})", {"[ws] ACCOUNT_SWITCHED to A2"}},
      {"ACCOUNT_SWITCHED", R"({"accountId":2})", {"[ws] ACCOUNT_SWITCHED to "}},
      {"RIZE_DEFAULT_BROKERAGE_ROUTING", R"({"defaultRoutes":{"A1":{"STOCK":"SMART","OPTION":"CBOE"},"A2":{}}})",
       {R"([ws] DEFAULT_ROUTES: {"A1": {"OPTION": "CBOE", "STOCK": "SMART"}, "A2": {}})"}},
      {"RIZE_DEFAULT_BROKERAGE_ROUTING", "{}",
       {"[ws] Failed to parse RIZE_DEFAULT_BROKERAGE_ROUTING: missing field `defaultRoutes`"}},
      {"USER_SETTINGS", R"({"settings":{}})", {"[ws] USER_SETTINGS: 0 keys"}},
      {"USER_SETTINGS", R"({"settings":{"a":"1","b":"2"}})", {"[ws] USER_SETTINGS: 2 keys"}},
      {"USER_SETTINGS", R"({"settings":{"a":1}})",
       {"[ws] Failed to parse USER_SETTINGS: invalid type: integer `1`, expected a string"}},
      {"ACCOUNTS", "[]", {"[ws] Failed to parse ACCOUNTS body: invalid length 0, expected struct AccountsBody with 2 elements"}},
      {"ACCOUNT_METRICS", R"({"allMetrics":{"equity":"1000"}})",
       {R"([ws] Failed to parse ACCOUNT_METRICS body: invalid type: string "1000", expected f64)"}},
      {"QUOTE", R"([{"bid":"1.5"}])", {R"([ws] Failed to parse QUOTE body: invalid type: string "1.5", expected f64)"}},
      {"TRADE", R"([{"volume":10.5}])", {"[ws] Failed to parse TRADE body: invalid type: floating point `10.5`, expected i64"}},
      {"SUMMARY", R"([{"openInterest":1.5}])",
       {"[ws] Failed to parse SUMMARY body: invalid type: floating point `1.5`, expected i64"}},
      {"SHORT_LOCATE_DESTINATIONS", R"({"destinationCodes":null})",
       {"[ws] Failed to parse SHORT_LOCATE_DESTINATIONS body: invalid type: null, expected a sequence"}},
      {"INSTRUMENTS", R"([{"precision":1.5}])",
       {"[ws] Failed to parse INSTRUMENTS body: invalid type: floating point `1.5`, expected i32"}},
      {"LADDER", R"([{"bids":[]}])", {"[ws] Failed to parse LADDER body: missing field `orderBookSymbol`"}},
      {"TIME_AND_SALE", R"([{"symbol":"A","list":[[1,null]]}])",
       {"[ws] Failed to parse TIME_AND_SALE body: invalid length 2, expected struct TimeAndSaleEntryWire with 5 elements"}},
      // Raw without any line of the parser.
      {"ACCOUNT_METRICS", "{}", {}},
      {"NEWS", "{}", {}},
      {"MESSAGE", R"([{"messageCategory":"NEWS"}])", {}},
      {"QUOTE", R"([{"symbol":"A"}])", {}},
  };
  for (const auto& c : cases) {
    // The parsed message is discarded; only the lines it wrote are compared.
    testing::parse_envelope(c.type, c.body);
    EXPECT_EQ(take(), c.lines) << c.type << " " << c.body;
  }
}

TEST_F(StreamDebugLines, UnhandledMessages) {
  // The body is over 300 characters, so the unhandled line keeps only its first 200.
  std::string body = R"({"text":")" + std::string(300, 'x') + R"("})";
  // A Raw message of a type with no conversion gives no updates and exactly one line.
  auto updates = stream_message_to_updates(StreamMessage::Raw{"NEWS", nlohmann::json::parse(body)});
  EXPECT_TRUE(updates.empty());
  EXPECT_EQ(take(), Lines{"[ws] Unhandled message type=NEWS body=" + body.substr(0, 200)});

  // A map body for ORDERS fails to parse, yet the message still reaches stream_message_to_updates
  // and is reported as unhandled ORDERS, with its body in key order ("a" before "b").
  updates = stream_message_to_updates(testing::parse_envelope("ORDERS", R"({"b":2,"a":1})"));
  EXPECT_TRUE(updates.empty());
  EXPECT_EQ(take(), (Lines{R"([ws] ORDERS raw body: {"a":1,"b":2})",
                           "[ws] Failed to parse ORDERS body: invalid type: map, expected a sequence",
                           R"([ws] Unhandled message type=ORDERS body={"a":1,"b":2})"}));
}

// Lines of one frame come in frame order: each envelope's "Got message"
// line before the lines of its parsing.
TEST_F(StreamDebugLines, OrderWithinAFrame) {
  // Four parts: the leading 5 writes nothing, X writes its Non-JSON line between the two
  // envelopes, and each envelope is parsed before the next part is read.
  split_atmosphere_frame(R"(5|{"type":"ACCOUNT_SWITCHED","accountId":"A1","body":{"accountId":"A2"}}|X|)"
                         R"({"type":"USER_SETTINGS","accountId":null,"body":{"settings":{"k":"v"}}})");
  // USER_SETTINGS with one pair reports 1 keys.
  EXPECT_EQ(take(), (Lines{"[ws] Got message type=ACCOUNT_SWITCHED accountId=\"A1\"", "[ws] ACCOUNT_SWITCHED to A2",
                           "[ws] Non-JSON frame part (1 chars): X", "[ws] Got message type=USER_SETTINGS accountId=null",
                           "[ws] USER_SETTINGS: 1 keys"}));
}

}  // namespace
}  // namespace qorvane::dxtrade
