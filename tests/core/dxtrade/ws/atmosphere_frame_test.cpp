// Splitting Atmosphere frames into the tracking id and envelopes.
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "dxtrade/ws/atmosphere_frame.hpp"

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
