// Splitting Atmosphere frames into the tracking id and envelopes.
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "dxtrade/ws/atmosphere_frame.hpp"
#include "dxtrade/ws/ws_envelope.hpp"

namespace qorvane::dxtrade {
namespace {

constexpr const char* kId = "a3f1c2d4-5b6e-4f70-8a91-B2C3D4E5F607";
constexpr const char* kQuote = R"({"type":"QUOTE","accountId":null,"body":[{"symbol":"AAPL","bid":1.5}]})";

std::vector<std::string> types_of(const AtmosphereFrame& frame) {
  std::vector<std::string> types;
  for (const auto& m : frame.messages) {
    if (m.get_if<StreamMessage::Quotes>()) {
      types.push_back("Quotes");
    } else if (m.get_if<StreamMessage::Orders>()) {
      types.push_back("Orders");
    } else if (auto raw = m.get_if<StreamMessage::Raw>()) {
      types.push_back("Raw:" + raw->type);
    } else {
      types.push_back("other");
    }
  }
  return types;
}

TEST(AtmosphereFrame, Parts) {
  using V = std::vector<std::string>;
  struct Case {
    std::string frame;
    std::optional<std::string> tracking_id;
    V types;
  } cases[] = {
      {std::to_string(std::string(kQuote).size()) + "|" + kQuote, std::nullopt, {"Quotes"}},
      {std::string(kId) + "|", kId, {}},
      // Only the first id-like part is the tracking id; a second one is no JSON.
      {std::string("45|") + kId + "|" + "11111111-2222-3333-4444-555555555555|" + kQuote, kId, {"Quotes"}},
      {"a3f1c2d4-5b6e-4f70-8a91-b2c3d4e5f60g|" + std::string(kQuote), std::nullopt, {"Quotes"}},
      {"a3f1c2d4 5b6e-4f70-8a91-b2c3d4e5f607", std::nullopt, {}},
      // 36 digits are a size prefix, never the tracking id.
      {"123456789012345678901234567890123456|" + std::string(kId), kId, {}},
      {"X", std::nullopt, {}},
      {"", std::nullopt, {}},
      {"|||", std::nullopt, {}},
      {R"(12|{"type":"QUOTE","accountId":null}|)" + std::string(kQuote), std::nullopt, {"Quotes"}},
      {R"(["QUOTE",null,[{"symbol":"AAPL"}]])", std::nullopt, {"Quotes"}},
      {std::string(kQuote) + " \n\r\t", std::nullopt, {"Quotes"}},
      {std::string(kQuote) + " x", std::nullopt, {}},
      {std::string(kQuote) + R"({"type":"QUOTE"})", std::nullopt, {}},
      {R"({"type":"NEWS","accountId":1,"body":{}})", std::nullopt, {"Raw:NEWS"}},
      {std::string(kQuote) + "|" + kQuote + "|" + kQuote, std::nullopt, {"Quotes", "Quotes", "Quotes"}},
  };
  for (const auto& c : cases) {
    AtmosphereFrame frame = split_atmosphere_frame(c.frame);
    EXPECT_EQ(frame.tracking_id, c.tracking_id) << c.frame;
    EXPECT_EQ(types_of(frame), c.types) << c.frame;
  }
}

TEST(AtmosphereFrame, TrackingIdIsFoundAgainInEveryFrame) {
  StreamParser parser;
  std::string frame = std::string(kId) + "|";
  EXPECT_EQ(parser.split(frame).tracking_id, kId);
  EXPECT_EQ(parser.split(frame).tracking_id, kId);
  EXPECT_EQ(parser.split(kQuote).tracking_id, std::nullopt);
}

// A "|" inside a JSON string belongs to the string: the envelope is read whole.
TEST(AtmosphereFrame, BarInsideStringsDoesNotCutTheEnvelope) {
  std::string orders =
      R"({"type":"ORDERS","accountId":"A1","body":[{"orderId":"1","rejectReason":"price|size","instrument":"BRK|B"}]})";
  std::string escaped = R"({"type":"QUOTE","accountId":"x\"|\\","body":[{"symbol":"A\\|\"B|"}]})";
  std::string frame = std::to_string(orders.size()) + "|" + orders + "|" + std::to_string(escaped.size()) + "|" +
                      escaped + "|" + kQuote;
  AtmosphereFrame out = split_atmosphere_frame(frame);
  ASSERT_EQ(types_of(out), (std::vector<std::string>{"Orders", "Quotes", "Quotes"}));
  const auto& o = out.messages[0].get_if<StreamMessage::Orders>()->orders.at(0);
  EXPECT_EQ(o.rejectReason, "price|size");
  EXPECT_EQ(o.instrument, "BRK|B");
  EXPECT_EQ(out.messages[1].get_if<StreamMessage::Quotes>()->quotes.at(0).symbol, "A\\|\"B|");
}

// A part that never closes its string is cut at its first "|" as before, so
// that one broken envelope does not swallow the rest of the frame.
TEST(AtmosphereFrame, UnclosedStringFallsBackToPlainCut) {
  std::string frame = std::string(R"({"type":"QUOTE|12|)") + kQuote;
  EXPECT_EQ(types_of(split_atmosphere_frame(frame)), (std::vector<std::string>{"Quotes"}));
}

// A broken part that opens a string it never closes is cut at its plain
// "|" whenever the longer part up to the next "|" outside strings does not
// read: the envelopes and the tracking id after it are kept.
TEST(AtmosphereFrame, BrokenPartDoesNotSwallowWhatFollows) {
  using V = std::vector<std::string>;
  const std::string truncated = R"({"type":"QUOTE","accountId":null,"body":[{"symbol":"AB)";
  const std::string orders = R"({"type":"ORDERS","accountId":"A1","body":[{"orderId":"7","instrument":"MSFT"}]})";
  const std::string escaped =
      R"({"type":"ORDERS","accountId":"A1","body":[{"orderId":"8","rejectReason":"say \"no\""}]})";
  const std::string barred = R"({"type":"ORDERS","accountId":"A1","body":[{"orderId":"9","instrument":"BRK|B"}]})";
  const std::string both =
      R"({"type":"ORDERS","accountId":"A1","body":[{"orderId":"10","rejectReason":"a\"|\"b|c"}]})";
  const std::string broken_array = R"(["QUOTE",null,[{"symbol":"\")";
  struct Case {
    std::string name;
    std::string frame;
    std::optional<std::string> tracking_id;
    V types;
    V order_ids;
  } cases[] = {
      {"plain strings", truncated + "|" + orders, std::nullopt, {"Orders"}, {"7"}},
      {"escaped quotes", truncated + "|" + escaped, std::nullopt, {"Orders"}, {"8"}},
      {"a bar in a string", truncated + "|" + barred, std::nullopt, {"Orders"}, {"9"}},
      {"escaped quotes and bars", truncated + "|" + both, std::nullopt, {"Orders"}, {"10"}},
      {"with size prefixes", "12|" + truncated + "|" + std::to_string(both.size()) + "|" + both + "|" + kQuote,
       std::nullopt, {"Orders", "Quotes"}, {"10"}},
      {"tracking id after a broken part", truncated + "|" + kId + "|" + orders, kId, {"Orders"}, {"7"}},
      {"tracking id and a bar in a string", truncated + "|" + kId + "|" + barred, kId, {"Orders"}, {"9"}},
      {"broken parts in a row", truncated + "|" + broken_array + "|" + truncated + "|" + both + "|" + barred,
       std::nullopt, {"Orders", "Orders"}, {"10", "9"}},
      {"a broken part last", orders + "|" + truncated, std::nullopt, {"Orders"}, {"7"}},
  };
  for (const auto& c : cases) {
    AtmosphereFrame frame = split_atmosphere_frame(c.frame);
    EXPECT_EQ(frame.tracking_id, c.tracking_id) << c.name;
    EXPECT_EQ(types_of(frame), c.types) << c.name;
    V ids;
    for (const auto& m : frame.messages) {
      if (auto o = m.get_if<StreamMessage::Orders>()) {
        for (const auto& order : o->orders) ids.push_back(order.orderId.value_or("?"));
      }
    }
    EXPECT_EQ(ids, c.order_ids) << c.name;
  }
  // The escaped texts arrive whole.
  AtmosphereFrame frame = split_atmosphere_frame(truncated + "|" + both);
  ASSERT_EQ(frame.messages.size(), 1u);
  EXPECT_EQ(frame.messages[0].get_if<StreamMessage::Orders>()->orders.at(0).rejectReason, "a\"|\"b|c");
}

// Frames made only of broken parts of the kinds that once made every part
// walk to the end of the frame: nothing is read, and splitting them takes
// a few passes over the frame (a quadratic split would take seconds here).
TEST(AtmosphereFrame, FramesOfBrokenPartsGiveNothing) {
  const std::string patterns[] = {R"(["\")", R"({"\")", R"({"a":"x)", R"({"|)", "{[", R"({"a":"\"|"})"};
  for (const std::string& pattern : patterns) {
    std::string frame;
    while (frame.size() < 300 * 1024) frame += pattern + "|";
    AtmosphereFrame out = split_atmosphere_frame(frame);
    EXPECT_TRUE(out.messages.empty()) << pattern;
    // The same broken parts before a valid envelope keep it.
    out = split_atmosphere_frame(frame + kQuote);
    EXPECT_EQ(types_of(out), (std::vector<std::string>{"Quotes"})) << pattern;
  }
}

// The rule in its plainest form: cut at every "|"; a part that does not
// read is tried up to its string-aware end, taken only when that reads.
std::vector<std::string> reference_split(std::string_view frame) {
  simdjson::dom::parser parser;
  std::vector<std::string> types;
  auto envelope_type = [&](std::string_view text) -> std::optional<std::string> {
    simdjson::dom::element root;
    if (parser.parse(text.data(), text.size()).get(root)) return std::nullopt;
    auto env = read_ws_envelope(root);
    return env ? std::optional<std::string>(env->type) : std::optional<std::string>("");
  };
  bool id_found = false;
  std::size_t from = 0;
  for (;;) {
    std::size_t end = frame.find('|', from);
    if (end == std::string_view::npos) end = frame.size();
    std::string_view part = frame.substr(from, end - from);
    bool digits = !part.empty() && part.find_first_not_of("0123456789") == std::string_view::npos;
    bool id = !id_found && part.size() == 36 && part.find_first_not_of("0123456789abcdefABCDEF-") == std::string_view::npos;
    if (id) id_found = true;
    if (!part.empty() && !digits && !id) {
      auto type = envelope_type(part);
      if (!type) {
        std::size_t whole = atmosphere_part_end(frame, from);
        if (whole != end) {
          if (auto longer = envelope_type(frame.substr(from, whole - from))) {
            type = longer;
            end = whole;
          }
        }
      }
      if (type && !type->empty()) types.push_back(*type);
    }
    if (end >= frame.size()) break;
    from = end + 1;
  }
  return types;
}

TEST(AtmosphereFrame, SplitMatchesThePlainRuleOnRandomFrames) {
  const std::vector<std::string> pieces = {
      kQuote,
      R"({"type":"NEWS","accountId":1,"body":{"t":"a|b"}})",
      R"({"type":"NEWS","accountId":1,"body":{"t":"\"|"}})",
      R"({"type":"X","accountId":"\\","body":"\"")",
      R"({"type":"QUOTE","body":[{"symbol":"AB)",
      R"(["\")", R"({"\")", R"({"a":)", R"("})", R"(\"})", "}", "]", R"(\")", "{", "[", "12", "x", "", kId,
  };
  std::mt19937 rng(2024);
  StreamParser parser;
  for (int round = 0; round < 4000; ++round) {
    std::string frame;
    std::size_t count = 1 + rng() % 9;
    for (std::size_t i = 0; i < count; ++i) {
      if (i) frame += rng() % 4 ? "|" : "";
      frame += pieces[rng() % pieces.size()];
    }
    std::vector<std::string> expected;
    for (const auto& type : reference_split(frame)) expected.push_back(type == "QUOTE" ? "Quotes" : "Raw:" + type);
    ASSERT_EQ(types_of(parser.split(frame)), expected) << frame;
  }
}

// The plain reading of the cut rule, one byte at a time.
std::size_t reference_part_end(std::string_view text, std::size_t from) {
  auto plain = [&] {
    auto bar = text.find('|', from);
    return bar == std::string_view::npos ? text.size() : bar;
  };
  std::size_t i = from;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\n' || text[i] == '\t' || text[i] == '\r')) ++i;
  if (i >= text.size() || (text[i] != '{' && text[i] != '[')) return plain();
  bool in_string = false;
  for (i = from; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '|') {
      return i;
    }
  }
  return in_string ? plain() : text.size();
}

TEST(AtmosphereFrame, PartEndMatchesTheByteRuleOnRandomText) {
  std::mt19937 rng(12345);
  const char alphabet[] = {'"', '\\', '|', 'a', '{', '[', ' ', 'x', 'x', 'x'};
  for (int round = 0; round < 20000; ++round) {
    std::size_t length = rng() % 90;
    std::string text(length, 'x');
    for (char& c : text) c = alphabet[rng() % sizeof alphabet];
    if (!text.empty() && rng() % 2) text[0] = '{';
    for (std::size_t from = 0; from <= text.size(); from += 1 + rng() % 7) {
      ASSERT_EQ(atmosphere_part_end(text, from), reference_part_end(text, from)) << text << " from " << from;
    }
  }
}

}  // namespace
}  // namespace qorvane::dxtrade
