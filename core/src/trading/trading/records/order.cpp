/*
 * Reads orders and order legs from parsed JSON through the shared record reader, and writes an
 * order back as compact JSON text. The writer appends to a caller's buffer one key at a time,
 * choosing the value form by the optional's type: an absent value becomes null, texts are escaped,
 * and reals go through the shared real writer. The journal calls append_order_json with one reused
 * buffer, while write_order_json fills a fresh string.
 */
#include "trading/records/order.hpp"

#include "json/number_text.hpp"
#include "json/text_escape.hpp"

namespace qorvane {

Result<Order> deserialize_order(simdjson::dom::element value) { return json::read<Order>(value); }

Result<std::vector<Order>> deserialize_orders(simdjson::dom::element value) {
  return json::read_as<json::kind::List<json::kind::Record<Order>>>(value);
}

Result<std::optional<std::vector<OrderLeg>>> deserialize_order_leg(simdjson::dom::element value) {
  return json::read_as<json::kind::OptList<json::kind::Record<OrderLeg>>>(value);
}

namespace {

// out must not be empty. The comma is skipped only right after an opening brace, so the first key
// of the order and of each leg gets none.
void put_key(const char* key, std::string& out) {
  if (out.back() != '{') out.push_back(',');
  out.push_back('"');
  out.append(key);
  out.append("\":");
}

void put(const char* key, const std::optional<std::string>& v, std::string& out) {
  put_key(key, out);
  if (v) {
    json::append_json_string(*v, out);
  } else {
    out.append("null");
  }
}

void put(const char* key, const std::optional<double>& v, std::string& out) {
  put_key(key, out);
  if (v) {
    json::append_real_written(*v, out);
  } else {
    out.append("null");
  }
}

void put(const char* key, const std::optional<std::int64_t>& v, std::string& out) {
  put_key(key, out);
  // std::to_string writes every digit of a 64-bit value, so large ids and versions are not
  // rounded.
  out.append(v ? std::to_string(*v) : "null");
}

void put(const char* key, const std::optional<bool>& v, std::string& out) {
  put_key(key, out);
  // There are three states: absent gives null, otherwise true or false.
  out.append(!v ? "null" : *v ? "true" : "false");
}

// Each leg opens its own brace, so put_key leaves the comma off its first key just as it does for
// the order.
void put_leg(const OrderLeg& leg, std::string& out) {
  out.push_back('{');
  put("instrument", leg.instrument, out);
  put("positionEffect", leg.positionEffect, out);
  put("price", leg.price, out);
  put("legRatio", leg.legRatio, out);
  put("quantity", leg.quantity, out);
  put("filledQuantity", leg.filledQuantity, out);
  put("remainingQuantity", leg.remainingQuantity, out);
  put("averagePrice", leg.averagePrice, out);
  out.push_back('}');
}

}  // namespace

void append_order_json(const Order& o, std::string& out) {
  // Keys are plain ASCII, so the only '{' that can precede a key is the
  // object's own opening brace; put_key relies on that for its commas.
  out.push_back('{');
  put("account", o.account, out);
  put("orderId", o.orderId, out);
  put("orderCode", o.orderCode, out);
  put("version", o.version, out);
  put("clientOrderId", o.clientOrderId, out);
  put("actionCode", o.actionCode, out);
  put("legCount", o.legCount, out);
  put("type", o.type, out);
  put("instrument", o.instrument, out);
  put("status", o.status, out);
  put("finalStatus", o.finalStatus, out);
  put("side", o.side, out);
  put("tif", o.tif, out);
  // legs is written by hand: null when absent, otherwise an array with commas between the leg
  // objects, or [] for an empty list.
  put_key("legs", out);
  if (!o.legs) {
    out.append("null");
  } else {
    out.push_back('[');
    for (std::size_t i = 0; i < o.legs->size(); ++i) {
      if (i) out.push_back(',');
      put_leg((*o.legs)[i], out);
    }
    out.push_back(']');
  }
  put("issueTime", o.issueTime, out);
  put("transactionTime", o.transactionTime, out);
  put("orderChainId", o.orderChainId, out);
  put("quantity", o.quantity, out);
  put("limitPrice", o.limitPrice, out);
  put("averagePrice", o.averagePrice, out);
  put("filledQuantity", o.filledQuantity, out);
  put("remainingQuantity", o.remainingQuantity, out);
  put("rejectReason", o.rejectReason, out);
  put("timeInForce", o.timeInForce, out);
  out.push_back('}');
}

std::string write_order_json(const Order& order) {
  std::string out;
  // 512 bytes is only a starting size; a longer order grows the string.
  out.reserve(512);
  append_order_json(order, out);
  return out;
}

}  // namespace qorvane
