/*
 * Builds the JSON request bodies for instrument, quote, depth and time-and-sales subscriptions by
 * appending to one string. Each symbol is escaped by append_json_string. Depth asks for two model
 * filters per symbol; the other bodies list symbols plainly.
 */
#include "dxtrade/market_data.hpp"

#include "json/text_escape.hpp"

namespace qorvane::dxtrade {
namespace {

// An empty list gives "[]"; for example, {"A","B"} gives ["A","B"].
void append_symbols(const std::vector<std::string>& symbols, std::string& out) {
  out.push_back('[');
  for (std::size_t i = 0; i < symbols.size(); ++i) {
    if (i > 0) out.push_back(',');
    json::append_json_string(symbols[i], out);
  }
  out.push_back(']');
}

// Each symbol yields two objects, ORDER then COMPOSITE_REGIONAL, so n symbols give 2n items and an
// empty list gives "[]".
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

}  // namespace

std::string instrument_subscription_body(const std::vector<std::string>& symbols) {
  std::string out = "{\"instruments\":";
  append_symbols(symbols, out);
  out.push_back('}');
  return out;
}

std::string quote_subscription_body(const std::vector<std::string>& symbols) {
  std::string out = "{\"symbolsToAdd\":";
  append_symbols(symbols, out);
  // Quotes can only be added through this body: its remove list is always empty.
  out.append(",\"symbolsToRemove\":[]}");
  return out;
}

std::string depth_subscription_body(const std::vector<std::string>& add, const std::vector<std::string>& remove) {
  std::string out = "{\"symbolsToAdd\":";
  append_depth_items(add, out);
  out.append(",\"symbolsToRemove\":");
  append_depth_items(remove, out);
  out.push_back('}');
  return out;
}

std::string time_and_sales_subscription_body(const std::vector<std::string>& add,
                                             const std::vector<std::string>& remove) {
  std::string out = "{\"symbolsToAdd\":";
  append_symbols(add, out);
  out.append(",\"symbolsToRemove\":");
  append_symbols(remove, out);
  out.push_back('}');
  return out;
}

}  // namespace qorvane::dxtrade
