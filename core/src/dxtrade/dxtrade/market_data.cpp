/*
 * Writes the JSON bodies of the market data subscriptions by hand and sends each as a PUT. A quote
 * subscription sends two PUTs: instruments, then marketdata. Every subscribe call, and the order
 * history request, returns success whatever the server answers. Outcomes only reach the debug log,
 * and the data itself arrives on the stream.
 */
#include "dxtrade/market_data.hpp"

#include <fmt/format.h>

#include "base/debug.hpp"
#include "dxtrade/common_headers.hpp"
#include "dxtrade/dxtrade_broker.hpp"
#include "dxtrade/rest_reply.hpp"
#include "json/text_escape.hpp"
#include "net/url.hpp"
#include "base/utf8.hpp"

namespace qorvane::dxtrade {
namespace {

// ["A","B"] becomes ["A","B"] with each string JSON-escaped. An empty list becomes [].
void append_symbols(const std::vector<std::string>& symbols, std::string& out) {
  out.push_back('[');
  for (std::size_t i = 0; i < symbols.size(); ++i) {
    if (i > 0) out.push_back(',');
    json::append_json_string(symbols[i], out);
  }
  out.push_back(']');
}

// Each symbol gives two objects, ORDER then COMPOSITE_REGIONAL. ["X"] becomes
// [{"modelFilter":"ORDER","symbol":"X"},{"modelFilter":"COMPOSITE_REGIONAL","symbol":"X"}].
void append_depth_items(const std::vector<std::string>& symbols, std::string& out) {
  out.push_back('[');
  for (std::size_t i = 0; i < symbols.size(); ++i) {
    if (i > 0) out.push_back(',');
    out.append("{\"modelFilter\":\"ORDER\",\"symbol\":");
    json::append_json_string(symbols[i], out);
    out.append("},{\"modelFilter\":\"COMPOSITE_REGIONAL\",\"symbol\":");
    json::append_json_string(symbols[i], out);
    out.push_back('}');
  }
  out.push_back(']');
}

// {"symbolsToAdd":[..],"symbolsToRemove":[..]}: the body of the quote,
// depth and time-and-sales subscriptions, each list written by `append`.
std::string add_remove_body(const std::vector<std::string>& add, const std::vector<std::string>& remove,
                            void (*append)(const std::vector<std::string>&, std::string&)) {
  // The same append writes both lists, so add and remove always share one item shape.
  std::string out = "{\"symbolsToAdd\":";
  append(add, out);
  out.append(",\"symbolsToRemove\":");
  append(remove, out);
  out.push_back('}');
  return out;
}

// One subscription PUT; its answer is only logged ("[tag] {what} response:
// {:.500}" or "[tag] {what} failed: {}"), and only with the debug switch on.
void put_subscription(DxTradeBroker& broker, std::string_view path, std::string body, std::string_view tag,
                      std::string_view what) {
  const std::string url = broker.base_url + std::string(path);
  // The URL and body are logged before the body is moved into the request below.
  debug_line([&] { return fmt::format("[{}] PUT {} body={}", tag, url, body); });
  const net::HttpOutcome outcome = broker.agent->put(url, common_headers(broker), std::move(body));
  // The request has already been sent. The debug switch only decides whether its answer is read
  // and logged.
  if (!debug_enabled()) return;
  if (outcome.succeeded()) {
    // Only the first 500 characters of the answer go to the log.
    write_debug_line(fmt::format("[{}] {} response: {}", tag, what,
                                 first_chars(answer_text_or_empty(*outcome.response()), 500)));
  } else {
    write_debug_line(fmt::format("[{}] {} failed: {}", tag, what, failure_text(outcome)));
  }
}

}  // namespace

std::string instrument_subscription_body(const std::vector<std::string>& symbols) {
  // ["A"] becomes {"instruments":["A"]}.
  std::string out = "{\"instruments\":";
  append_symbols(symbols, out);
  out.push_back('}');
  return out;
}

std::string quote_subscription_body(const std::vector<std::string>& symbols) {
  // Quotes are never removed this way. ["A"] gives {"symbolsToAdd":["A"],"symbolsToRemove":[]}.
  return add_remove_body(symbols, {}, append_symbols);
}

std::string depth_subscription_body(const std::vector<std::string>& add, const std::vector<std::string>& remove) {
  // Both lists get the doubled ORDER and COMPOSITE_REGIONAL items.
  return add_remove_body(add, remove, append_depth_items);
}

std::string time_and_sales_subscription_body(const std::vector<std::string>& add,
                                             const std::vector<std::string>& remove) {
  return add_remove_body(add, remove, append_symbols);
}

Result<void> DxTradeBroker::subscribe_quotes(const std::vector<std::string>& symbols) {
  // The instrument subscription goes first; its failure does not stop the
  // quote subscription.
  put_subscription(*this, "/api/instruments/subscribeInstrumentSymbols", instrument_subscription_body(symbols),
                   "instruments", "subscribe");
  // This PUT is sent even when the instrument PUT failed, and the result is success either way.
  put_subscription(*this, "/api/marketdata", quote_subscription_body(symbols), "quotes", "marketdata subscribe");
  return {};
}

Result<void> DxTradeBroker::subscribe_depth(const std::vector<std::string>& add,
                                            const std::vector<std::string>& remove) {
  put_subscription(*this, "/api/marketdepth", depth_subscription_body(add, remove), "depth", "marketdepth subscribe");
  return {};
}

Result<void> DxTradeBroker::subscribe_time_and_sales(const std::vector<std::string>& add,
                                                     const std::vector<std::string>& remove) {
  put_subscription(*this, "/api/timeandsale", time_and_sales_subscription_body(add, remove), "tas",
                   "timeandsale subscribe");
  return {};
}

Result<void> DxTradeBroker::request_order_history(std::int64_t from, std::int64_t to) {
  // Both bounds go into the query as decimal text.
  const std::string url = fmt::format("{}/api/orders/historyToOrders?from={}&to={}", base_url,
                                      net::percent_encode(std::to_string(from)), net::percent_encode(std::to_string(to)));
  debug_line([&] { return fmt::format("[orders] POST {}", url); });
  // A POST with no body, only the headers.
  const net::HttpOutcome outcome = agent->post(url, common_headers(*this));
  // The orders come back only on the stream, as ORDERS messages.
  if (outcome.succeeded()) {
    debug_line([] { return std::string("[orders] historyToOrders request accepted"); });
  } else {
    debug_line([&] { return fmt::format("[orders] historyToOrders failed: {}", failure_text(outcome)); });
  }
  // A failed request still reports success; the failure reaches only the debug log.
  return {};
}

}  // namespace qorvane::dxtrade
