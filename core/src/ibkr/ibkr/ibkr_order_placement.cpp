/*
 * Turns the terminal's order arguments into a tws::NewOrder and sends it under the client's next
 * order id. It also reads order ids as the screen gives them and cancels an order by watching the
 * cancel's reply stream. The cancel keeps one deadline across all messages. It passes over replies
 * about other orders and over non-final states until a confirming status, error 202 or a refusal
 * code arrives, or the stream ends or the time runs out.
 */
#include "ibkr/ibkr_order_placement.hpp"

#include <charconv>

#include <fmt/format.h>


namespace qorvane {
namespace {

// TWS's answers to a cancel: 202 confirms it (before or after the status);
// these say the order cannot be cancelled (not found, already done, not in
// a cancellable state, unknown id).
constexpr std::int32_t kOrderCanceled = 202;
constexpr std::int32_t kCannotCancel[] = {135, 161, 10147, 10148};

bool cannot_cancel(std::int32_t code) {
  for (std::int32_t c : kCannotCancel)
    if (c == code) return true;
  return false;
}

Error cancel_failed(std::string text) { return Error::Config(fmt::format("Failed to cancel order: {}", text)); }

}  // namespace

Result<tws::NewOrder> ibkr_new_order(std::string_view side, std::string_view order_type, double quantity,
                                     std::optional<double> limit_price, std::string_view time_in_force,
                                     std::string account) {
  tws::NewOrder order;
  // Any side other than exactly "BUY", lowercase "buy" included, is sent as SELL.
  order.action = side == "BUY" ? "BUY" : "SELL";
  order.total_quantity = quantity;
  if (order_type == "MARKET") {
    order.order_type = "MKT";
  } else if (order_type == "LIMIT") {
    // A LIMIT without a price fails before anything is sent, so no order id is taken for it.
    if (!limit_price) return Error::Config("Limit price required for LIMIT orders");
    order.order_type = "LMT";
    order.limit_price = limit_price;
  } else {
    return Error::Config(fmt::format("Unsupported order type: {}", order_type));
  }
  order.tif = time_in_force == "GTC" ? "GTC" : time_in_force == "IOC" ? "IOC" : "DAY";
  order.account = std::move(account);
  return order;
}

Result<std::string> submit_ibkr_order(tws::TwsClient& client, std::string_view symbol, const tws::NewOrder& order) {
  const std::int32_t id = client.next_order_id();
  if (auto sent = client.place_order(id, tws::us_stock(std::string(symbol)), order); !sent)
    return Error::Config(fmt::format("Failed to place order: {}", sent.error().message()));
  // The text names the bare TWS order id, not the chain id; shown_order_id maps a chain id such as
  // "2001:17" back to this "17".
  return fmt::format("Order {} submitted", id);
}

std::optional<std::int32_t> parse_ibkr_order_id(std::string_view text) {
  std::string_view digits = text;
  bool negative = false;
  // The sign is taken off before the digit check and put back only when it is '-', since
  // from_chars refuses a leading '+': "-5" gives -5 and "+5" gives 5.
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return std::nullopt;
  // The digits-only check rejects blanks, "1e3" and "0x10", which from_chars would otherwise read
  // in part.
  for (char c : digits)
    if (c < '0' || c > '9') return std::nullopt;
  // Read with the sign so that the most negative id still fits.
  std::string signed_digits = negative ? "-" : "";
  signed_digits.append(digits);
  std::int32_t id = 0;
  auto [end, ec] = std::from_chars(signed_digits.data(), signed_digits.data() + signed_digits.size(), id);
  // A value past 32 bits, such as "2147483648", makes from_chars report out of range and gives
  // nothing; "-2147483648" still fits.
  if (ec != std::errc() || end != signed_digits.data() + signed_digits.size()) return std::nullopt;
  return id;
}

Result<std::string> cancel_ibkr_order(tws::TwsClient& client, std::int32_t order_id, std::chrono::milliseconds wait) {
  auto sub = client.cancel_order(order_id);
  if (!sub) return cancel_failed(sub.error().message());
  // One deadline covers the whole wait, so messages about other orders or intermediate states do
  // not restart it.
  const auto deadline = tws::Clock::now() + wait;
  for (;;) {
    auto read = sub->next(deadline);
    switch (read.status) {
      case tws::Subscription::Status::Nothing:
        return cancel_failed(
            fmt::format("TWS did not confirm the cancel of order {} within {}", order_id, tws::wait_text(wait)));
      case tws::Subscription::Status::Ended:
        return cancel_failed(
            fmt::format("TWS did not confirm the cancel of order {} ({})", order_id, read.end_reason));
      case tws::Subscription::Status::Message: break;
    }
    if (const auto* status = read.get_if<tws::OrderStatus>()) {
      // A pending cancel and the other states pass; only the end state confirms.
      if (status->order_id == order_id && (status->status == "Cancelled" || status->status == "ApiCancelled"))
        return fmt::format("Order {} cancelled", order_id);
    } else if (const auto* error = read.get_if<tws::ErrorMessage>()) {
      // Errors about other ids are skipped. A code that is neither 202 nor a refusal falls
      // through, and the wait goes on.
      if (error->id != order_id) continue;
      if (error->code == kOrderCanceled) return fmt::format("Order {} cancelled", order_id);
      if (cannot_cancel(error->code)) return cancel_failed(fmt::format("error {}: {}", error->code, error->text));
    }
  }
}

}  // namespace qorvane
