/*
 * Builds the JSON body of a one-leg dxTrade order and posts it twice: first to the pre-check
 * endpoint and then to the order endpoint. order_body first refuses non-finite numbers. It then
 * writes each member by hand in key byte order, with parse_instrument_id and append_quantity
 * converting the two fields that need it. place_order posts one request to the pre-check URL and
 * logs the answer or the failure without stopping. It then points the same request at the order
 * URL and returns that reply's text. precheck_line turns the pre-check answer into a single
 * diagnostic line.
 */
#include "dxtrade/place_order.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

#include <fmt/format.h>
#include <simdjson.h>

#include "base/debug.hpp"
#include "dxtrade/common_headers.hpp"
#include "dxtrade/dxtrade_broker.hpp"
#include "dxtrade/rest_reply.hpp"
#include "json/number_text.hpp"
#include "json/text_escape.hpp"
#include "base/utf8.hpp"

namespace qorvane::dxtrade {
namespace {

// An optional sign and decimal digits only, within the signed 64-bit range.
std::optional<std::int64_t> parse_instrument_id(std::string_view text) {
  // The sign is stripped first, so "+", "-" or an empty text with no digits left is refused at the
  // next check.
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // Accumulate the magnitude as unsigned, so INT64_MIN still fits.
  const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Refuses before overflow: value * 10 + digit fits under limit exactly when value <= (limit -
    // digit) / 10. For "-9223372036854775808" the last step has value 922337203685477580 and (2^63
    // - 8) / 10 equals it, so it passes. The same digits without the sign compare against (2^63 -
    // 9) / 10 = 922337203685477579 and are refused.
    if (value > (limit - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  // Negates in unsigned arithmetic, so the magnitude 2^63 becomes INT64_MIN without any signed
  // overflow.
  return negative ? static_cast<std::int64_t>(~value + 1) : static_cast<std::int64_t>(value);
}

// Whole non-zero quantities go out as JSON integers (100, -100), converted
// with saturation; zero and fractions as reals (0.0, -0.0, -2.5).
void append_quantity(double quantity, std::string_view side, std::string& out) {
  // The caller's sign is dropped and only the side decides it: a quantity of -100 on "BUY" is sent
  // as 100. Lower-case "sell" stays positive.
  double signed_quantity = std::fabs(quantity);
  if (side == "SELL") signed_quantity = -signed_quantity;
  // Zero is sent as a real even though it is whole, because -0.0 == 0 also holds; a SELL of 0 goes
  // out as -0.0.
  if (quantity != 0 && std::trunc(signed_quantity) == signed_quantity) {
    constexpr double kTwo63 = 9223372036854775808.0;
    std::int64_t whole;
    // 2^63 is exactly representable as a double. Values at or above it saturate to INT64_MAX (1e19
    // becomes 9223372036854775807), values below -2^63 saturate to INT64_MIN, and -2^63 itself
    // takes the exact cast.
    if (signed_quantity >= kTwo63) {
      whole = std::numeric_limits<std::int64_t>::max();
    } else if (signed_quantity < -kTwo63) {
      whole = std::numeric_limits<std::int64_t>::min();
    } else {
      whole = static_cast<std::int64_t>(signed_quantity);
    }
    fmt::format_to(std::back_inserter(out), "{}", whole);
    return;
  }
  // Fractions and zero, e.g. 2.5 on SELL, written as -2.5.
  json::append_real_written(signed_quantity, out);
}

// An absent price passes; only a present NaN or infinity yields an error. The plain quantity
// arrives wrapped as a present optional.
std::optional<Error> refuse_non_finite(std::string_view field, std::optional<double> value) {
  if (!value || std::isfinite(*value)) return std::nullopt;
  return Error::Json(fmt::format("order {} {} is not a finite number", field, json::real_debug(*value)));
}

// Writes the key without escaping, so only the fixed literal keys in this file go through it.
void append_key(std::string_view key, std::string& out) {
  out.push_back('"');
  out.append(key);
  out.append("\":");
}

// Leaves a trailing comma. The last member, timeInForce, is written without this helper so that
// the object closes cleanly.
void append_text_member(std::string_view key, std::string_view value, std::string& out) {
  append_key(key, out);
  json::append_json_string(value, out);
  out.push_back(',');
}

}  // namespace

std::string precheck_line(std::string_view body) {
  simdjson::dom::parser parser;
  simdjson::dom::element root;
  double resulting_bp = 0;
  // An unparsable body, or one whose resultingBP is missing or not readable as a double, falls
  // back to the raw first 500 characters.
  if (parser.parse(body.data(), body.size()).get(root) || root["resultingBP"].get(resulting_bp)) {
    return fmt::format("[order] pre-check response: {}", first_chars(body, 500));
  }
  double effect = 0;
  // A missing or wrong-typed estimatedBPEffect is shown as 0 rather than dropping the line; PDT
  // below falls back to false the same way.
  if (root["estimatedBPEffect"].get(effect)) effect = 0;
  bool pdt = false;
  if (root["metrics"]["potentialDayTrader"].get(pdt)) pdt = false;
  return fmt::format("[order] pre-check: resultingBP={:.2f}, estimatedBPEffect={:.4f}, PDT={}", resulting_bp, effect,
                     pdt);
}

Result<std::string> order_body(const OrderTicket& t, std::string_view account_id, std::string_view request_id,
                               const std::optional<std::string>& route) {
  // All three checks run before anything is written or sent, so a refused ticket never reaches the
  // platform.
  if (auto refused = refuse_non_finite("quantity", t.quantity)) return *refused;
  if (auto refused = refuse_non_finite("limit price", t.limit_price)) return *refused;
  if (auto refused = refuse_non_finite("stop price", t.stop_price)) return *refused;

  // Only these exact type texts enable the prices; MARKET or any other text sends neither
  // limitPrice nor stopPrice.
  const bool limit_type = t.order_type == "LIMIT" || t.order_type == "STOP_LIMIT";
  const bool stop_type = t.order_type == "STOP_MARKET" || t.order_type == "STOP_LIMIT";

  // Written straight in the byte order of the keys, the order in which the
  // platform's own JSON writer puts them.
  std::string out;
  out.reserve(256 + t.symbol.size() + account_id.size() + request_id.size());
  out.push_back('{');
  append_text_member("accountId", account_id, out);
  // "accountId" sorts before "additionalParameters" ('c' < 'd'), and both sort before "legs",
  // which keeps the byte order when the route is present.
  if (route) {
    append_key("additionalParameters", out);
    out.append("{\"DXBRO_ROUTING\":");
    json::append_json_string(*route, out);
    out.append("},");
  }
  append_key("legs", out);
  out.append("[{");
  if (t.instrument_id) {
    // An instrument id that does not parse as a 64-bit integer is left out silently. A valid one
    // is written as a JSON number, not a string.
    if (auto id = parse_instrument_id(*t.instrument_id)) fmt::format_to(std::back_inserter(out), "\"instrumentId\":{},", *id);
  }
  append_text_member("positionEffect", t.position_effect.value_or("OPENING"), out);
  out.append("\"ratioQuantity\":1,");
  append_key("symbol", out);
  json::append_json_string(t.symbol, out);
  out.append("}],");
  // A limit price on a type that is not a limit type is dropped, even when the caller gave one.
  if (limit_type && t.limit_price) {
    append_key("limitPrice", out);
    json::append_real_written(*t.limit_price, out);
    out.push_back(',');
  }
  append_text_member("orderSide", t.side, out);
  append_text_member("orderType", t.order_type, out);
  append_key("quantity", out);
  append_quantity(t.quantity, t.side, out);
  out.push_back(',');
  append_text_member("requestId", request_id, out);
  // stopPrice sorts after requestId and before timeInForce, so it is written here rather than next
  // to limitPrice.
  if (stop_type && t.stop_price) {
    append_key("stopPrice", out);
    json::append_real_written(*t.stop_price, out);
    out.push_back(',');
  }
  append_key("timeInForce", out);
  json::append_json_string(t.time_in_force, out);
  out.push_back('}');
  return out;
}

Result<std::string> DxTradeBroker::place_order(std::string_view symbol, std::string_view side,
                                               std::string_view order_type, double quantity,
                                               std::optional<double> limit_price, std::optional<double> stop_price,
                                               std::string_view time_in_force,
                                               std::optional<std::string_view> position_effect,
                                               std::optional<std::string_view> instrument_id) {
  // With no account id known, an empty accountId is still sent.
  const std::string account = account_id->get().value_or("");
  const OrderTicket ticket{symbol,     side,          order_type,      quantity,     limit_price,
                           stop_price, time_in_force, position_effect, instrument_id};
  // Each call draws a fresh request id from the random source; a refused body returns before any
  // request is made.
  auto body = order_body(ticket, account, order_request_id(*random, tracking_id), route);
  if (!body) return std::move(body).error();

  // One body and one header list for both requests: cookies the pre-check
  // answer sets are not taken, so both carry the same Cookie.
  net::HttpRequest request{net::HttpMethod::Post, base_url + "/api/prospectiveMetrics/orders/single",
                           common_headers(*this), std::move(body).value()};
  write_stderr_line(fmt::format("[order] payload: {}", *request.body));
  write_stderr_line(fmt::format("[order] POST {} (pre-check)", request.url));
  // The pre-check outcome only feeds the log; a failed or negative pre-check never stops the
  // order.
  const net::HttpOutcome precheck = agent->send(request);
  if (precheck.succeeded()) {
    write_stderr_line(precheck_line(answer_text_or_empty(*precheck.response())));
  } else {
    write_stderr_line(fmt::format("[order] pre-check failed (continuing): {}", failure_text(precheck)));
  }

  // Only the URL changes, so the order carries the exact payload and headers the pre-check saw.
  request.url = base_url + "/api/orders/single";
  write_stderr_line(fmt::format("[order] POST {} (order)", request.url));
  return reply_text(agent->send(request));
}

}  // namespace qorvane::dxtrade
