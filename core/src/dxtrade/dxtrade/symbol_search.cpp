/*
 * Looks up stock and ETF symbols matching a text on dxTrade's suggest endpoint and reads the
 * reply. The three private structs mirror the reply's nesting, root.suggests[], and their
 * RecordSpec specialisations tell json::read_as which key fills which field and with which kind.
 * read_symbol_matches parses the body, reads it in text order and moves each suggestion into a
 * SymbolMatch. search_symbols builds the query URL, sends a GET and hands the body to that reader.
 */
#include "dxtrade/symbol_search.hpp"

#include <optional>
#include <string>

#include <fmt/format.h>

#include "dxtrade/common_headers.hpp"
#include "dxtrade/dxtrade_broker.hpp"
#include "dxtrade/rest_reply.hpp"
#include "json/record_reader.hpp"
#include "net/url.hpp"

namespace qorvane::dxtrade {
namespace {

struct DxTradeSuggest {
  std::optional<std::string> id;  // any JSON value, as text
  std::optional<std::string> name;
  std::optional<std::string> description;
  std::optional<std::string> type;
  std::optional<std::string> exchange;
  // Named exactly as its JSON key, so the field table reads without any mapping.
  std::optional<double> tickSize;
};

struct MultiAssetRoot {
  std::vector<DxTradeSuggest> suggests;
};

struct MultiAssetSuggestResponse {
  MultiAssetRoot root;
};

}  // namespace
}  // namespace qorvane::dxtrade

namespace qorvane::json {

template <>
struct RecordSpec<dxtrade::DxTradeSuggest> {
  using R = dxtrade::DxTradeSuggest;
  static constexpr std::string_view name = "DxTradeSuggest";
  // "id" is read with the text-or-number kind, while the other five use the optional kinds for
  // text or real values.
  static constexpr std::array fields = {
      field<&R::id, kind::TextOrNumber>("id"),         field<&R::name, kind::OptText>("name"),
      field<&R::description, kind::OptText>("description"), field<&R::type, kind::OptText>("type"),
      field<&R::exchange, kind::OptText>("exchange"),  field<&R::tickSize, kind::OptReal>("tickSize"),
  };
};

template <>
struct RecordSpec<dxtrade::MultiAssetRoot> {
  using R = dxtrade::MultiAssetRoot;
  static constexpr std::string_view name = "MultiAssetRoot";
  static constexpr std::array fields = {
      field<&R::suggests, kind::List<kind::Record<dxtrade::DxTradeSuggest>>>("suggests"),
  };
};

template <>
struct RecordSpec<dxtrade::MultiAssetSuggestResponse> {
  using R = dxtrade::MultiAssetSuggestResponse;
  static constexpr std::string_view name = "MultiAssetSuggestResponse";
  static constexpr std::array fields = {
      field<&R::root, kind::Record<dxtrade::MultiAssetRoot>>("root"),
  };
};

}  // namespace qorvane::json

namespace qorvane::dxtrade {

Result<std::vector<SymbolMatch>> read_symbol_matches(std::string_view body) {
  simdjson::dom::parser parser;
  auto root = json::parse_json(parser, body);
  // Parse errors and reading errors share the same "Failed to read JSON: " prefix.
  if (!root) return Error::Io("Failed to read JSON: " + root.error().message());
  // Text order: a key given twice is refused, as the reply is read as it stands.
  auto reply = json::read_as<json::kind::Record<MultiAssetSuggestResponse>>(*root, /*text_order=*/true);
  if (!reply) return Error::Io("Failed to read JSON: " + reply.error().message());

  std::vector<SymbolMatch> matches;
  matches.reserve(reply->root.suggests.size());
  for (auto& s : reply->root.suggests) {
    // Strings are moved out, which is possible because `reply` is not used after this loop.
    matches.push_back(SymbolMatch{std::move(s.id), std::move(s.name), std::move(s.description), std::move(s.type),
                                  std::move(s.exchange), s.tickSize});
  }
  return matches;
}

Result<std::vector<SymbolMatch>> DxTradeBroker::search_symbols(std::string_view text) {
  const std::string url =
      fmt::format("{}/api/suggest/multiasset?text={}&instrumentTypes=STOCK&instrumentTypes=ETF&groupBy=NONE",
                  base_url, net::percent_encode(text));
  const net::HttpOutcome outcome = agent->get(url, common_headers(*this));
  // The view points into `outcome`, which outlives the read_symbol_matches call below.
  auto body = json_reply_body(outcome);
  if (!body) return std::move(body).error();
  return read_symbol_matches(*body);
}

}  // namespace qorvane::dxtrade
