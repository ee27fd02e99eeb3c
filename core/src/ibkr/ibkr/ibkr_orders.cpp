#include "ibkr/ibkr_orders.hpp"

#include <clocale>
#include <cwctype>
#include <locale.h>

#include <fmt/format.h>

#include "base/debug.hpp"
#include "base/utf8.hpp"
#include "ibkr/ibkr_order_key.hpp"
#include "ibkr/order_pairs.hpp"

namespace qorvane {
namespace {

// Upper case of UTF-8 text: ASCII directly, other letters by the C.UTF-8
// locale's mapping (statuses are ASCII in practice). Bytes that do not
// form a well-formed character are kept as they are, one by one: an
// overlong form decoded would turn into another character, a NUL or an
// ESC in the row and the journal.
std::string to_upper(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  static const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  for (std::size_t i = 0; i < text.size();) {
    const std::optional<Utf8Char> ch = decode_utf8_at(text, i);
    if (!ch) {
      // Not a character: the byte goes on as TWS sent it.
      out.push_back(text[i]);
      ++i;
      continue;
    }
    const char32_t cp = ch->code_point;
    if (cp < 0x80) {
      out.push_back(cp >= 'a' && cp <= 'z' ? static_cast<char>(cp - 'a' + 'A') : static_cast<char>(cp));
    } else if (utf8) {
      append_utf8(out, static_cast<char32_t>(::towupper_l(static_cast<wint_t>(cp), utf8)));
    } else {
      out.append(text.substr(i, ch->length));
    }
    i += ch->length;
  }
  return out;
}

std::string order_type_text(const std::string& type) {
  if (type == "MKT") return "MARKET";
  if (type == "LMT") return "LIMIT";
  if (type == "STP") return "STOP";
  if (type == "STP LMT") return "STOP_LIMIT";
  return type;
}

std::string tif_text(const std::string& tif) {
  if (tif == "GTC" || tif == "IOC" || tif == "GTD") return tif;
  return "DAY";
}

}  // namespace

std::string ibkr_status_text(std::string_view status) {
  if (status == "ApiPending" || status == "PendingSubmit" || status == "PreSubmitted") return "PENDING";
  if (status == "Submitted") return "WORKING";
  if (status == "Filled") return "FILLED";
  if (status == "Cancelled" || status == "ApiCancelled") return "CANCELLED";
  if (status == "Inactive") return "REJECTED";
  return to_upper(status);
}

Order order_from_ibkr(const tws::OpenOrder& open, const tws::OrderStatus* status) {
  Order o;
  o.account = open.order.account;
  o.orderId = std::to_string(open.order.order_id);
  o.orderChainId = ibkr_order_chain_id(IbkrOrderKey::of(open));
  o.type = order_type_text(open.order.order_type);
  o.instrument = open.contract.symbol;
  o.side = open.order.action == "BUY" ? "BUY" : "SELL";
  o.tif = tif_text(open.order.tif);
  o.timeInForce = o.tif;
  o.quantity = open.order.total_quantity;
  o.limitPrice = open.order.limit_price;
  if (status) {
    o.status = ibkr_status_text(status->status);
    o.filledQuantity = status->filled;
    o.remainingQuantity = status->remaining;
    if (status->avg_fill_price > 0.0) o.averagePrice = status->avg_fill_price;
  } else {
    o.status = ibkr_status_text(open.state.status);
  }
  return o;
}

Result<std::vector<IbkrOpenOrder>> fetch_ibkr_open_order_records(tws::TwsClient& client, const IbkrTiming& timing) {
  auto failed = [](const std::string& text) {
    write_stderr_line(fmt::format("[ibkr] failed to fetch open orders: {}", text));
    return Error::Config(fmt::format("Failed to fetch open orders: {}", text));
  };
  auto sub = client.req_all_open_orders();
  if (!sub) return failed(sub.error().message());
  OrderPairs pairs;
  std::vector<std::shared_ptr<const tws::OpenOrder>> listed;
  const auto read = sub->read_until<tws::OpenOrderEnd>(timing.open_orders, [&](const tws::ReplyPtr& reply) {
    // Every OPEN_ORDER is an entry, even one whose id came before; notices
    // and other messages are passed over.
    if (auto taken = pairs.take(reply); taken.what == OrderPairs::Taken::What::OpenOrder)
      listed.push_back(std::move(taken.open));
    return true;
  });
  if (read.status != tws::Subscription::Status::Message) return failed(read.end_reason);
  // Each open order with its latest status, whichever came first.
  std::vector<IbkrOpenOrder> fetched;
  fetched.reserve(listed.size());
  for (auto& open : listed) {
    const tws::OrderStatus* status = pairs.status_of(IbkrOrderKey::of(*open));
    fetched.push_back(IbkrOpenOrder{std::move(open), status ? std::optional(*status) : std::nullopt});
  }
  return fetched;
}

std::vector<Order> ibkr_orders(const std::vector<IbkrOpenOrder>& fetched) {
  std::vector<Order> orders;
  orders.reserve(fetched.size());
  for (const auto& f : fetched)
    orders.push_back(order_from_ibkr(*f.open, f.status ? &*f.status : nullptr));
  return orders;
}

Result<std::vector<Order>> fetch_ibkr_open_orders(tws::TwsClient& client, const IbkrTiming& timing) {
  auto fetched = fetch_ibkr_open_order_records(client, timing);
  if (!fetched) return std::move(fetched).error();
  return ibkr_orders(*fetched);
}

}  // namespace qorvane
