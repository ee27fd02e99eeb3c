/*
 * Turns the stream's short-locate records into ShortLocateRequest: one path starts from an update
 * body whose fields are all optional, the other from an order wire with plain values. Both map the
 * platform's status text to ShortLocateStatus, build an offer only when offer data is present, and
 * write times as text through locate_time_text, falling back to the current clock when no creation
 * time came.
 */
#include "dxtrade/ws/short_locate_request.hpp"

#include <chrono>
#include <string_view>

#include "trading/records/field_readers.hpp"

namespace qorvane::dxtrade {
namespace {

// Wall clock cut to whole milliseconds since the epoch, so it is formatted the same way as a sent
// timestamp.
std::string now_text() {
  auto now = std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
  return locate_time_text(now.time_since_epoch().count());
}

}  // namespace

std::string locate_time_text(std::int64_t milliseconds) { return epoch_ms_to_iso(milliseconds); }

// A missing status and any text not listed below both count as Pending, so an unknown status never
// fails or drops a request.
ShortLocateStatus short_locate_status_from_update(const std::optional<std::string>& status) {
  if (!status) return ShortLocateStatus::Pending;
  std::string_view s = *status;
  if (s == "PENDING" || s == "SUBMITTED" || s == "PROCESSING") return ShortLocateStatus::Pending;
  if (s == "QUOTED" || s == "OFFER" || s == "AVAILABLE") return ShortLocateStatus::Quoted;
  if (s == "ACCEPTED" || s == "FILLED" || s == "CONFIRMED") return ShortLocateStatus::Accepted;
  if (s == "DECLINED" || s == "REJECTED_BY_USER") return ShortLocateStatus::Declined;
  if (s == "EXPIRED" || s == "TIMEOUT") return ShortLocateStatus::Expired;
  if (s == "FAILED" || s == "REJECTED" || s == "ERROR") return ShortLocateStatus::Failed;
  return ShortLocateStatus::Pending;
}

ShortLocateStatus short_locate_status_from_order(const std::string& state) {
  if (state == "LOCATE_OFFER_RECEIVED") return ShortLocateStatus::Quoted;
  if (state == "LOCATE_OFFER_ACCEPTED" || state == "LOCATE_FILLED") return ShortLocateStatus::Accepted;
  if (state == "REJECTED") return ShortLocateStatus::Failed;
  if (state == "EXPIRED") return ShortLocateStatus::Expired;
  return ShortLocateStatus::Pending;  // "PRICE_INQUIRED" and anything unknown
}

// The id comes from id, else requestId; with neither the request has no key and nullopt is
// returned.
std::optional<ShortLocateRequest> short_locate_from_update(ShortLocateUpdateBody b) {
  ShortLocateRequest r;
  if (b.id) {
    r.id = std::move(*b.id);
  } else if (b.requestId) {
    r.id = std::move(*b.requestId);
  } else {
    return std::nullopt;
  }
  if (b.symbol) r.symbol = std::move(*b.symbol);
  if (b.destination) r.destination = std::move(*b.destination);
  // requestedQuantity wins over quantity; with neither the quantity is 0.
  r.requested_quantity = b.requestedQuantity ? *b.requestedQuantity : b.quantity ? *b.quantity : 0;
  r.status = short_locate_status_from_update(b.status);
  // Any one of availableQuantity, rate or ratePerShare makes an offer; e.g. 100 requested,
  // ratePerShare 0.05, no availableQuantity or totalCost gives quantity 100 and total 5.0.
  if (b.availableQuantity || b.rate || b.ratePerShare) {
    ShortLocateOffer offer;
    offer.quantity = b.availableQuantity ? *b.availableQuantity : r.requested_quantity;
    offer.price_per_share = b.ratePerShare ? *b.ratePerShare : b.rate ? *b.rate : 0.0;
    offer.total_cost = b.totalCost ? *b.totalCost : static_cast<double>(offer.quantity) * offer.price_per_share;
    // The text expiresAt wins over the numeric expirationTime; with neither, expires_at keeps its
    // default.
    if (b.expiresAt) {
      offer.expires_at = std::move(*b.expiresAt);
    } else if (b.expirationTime) {
      offer.expires_at = locate_time_text(*b.expirationTime);
    }
    r.offer = std::move(offer);
  }
  r.created_at = b.createdTime ? locate_time_text(*b.createdTime) : now_text();
  return r;
}

ShortLocateRequest short_locate_from_order(ShortLocateOrderWire w) {
  ShortLocateRequest r;
  // The numeric orderId becomes text, so both paths give a text id.
  r.id = std::to_string(w.orderId);
  r.symbol = std::move(w.symbol);
  r.destination = std::move(w.provider);
  r.requested_quantity = w.requestedQuantity;
  r.status = short_locate_status_from_order(w.state);
  // An offerQuantity of 0 or less means no offer; price and total are taken as sent, not
  // recomputed.
  if (w.offerQuantity > 0) {
    ShortLocateOffer offer;
    offer.quantity = w.offerQuantity;
    offer.price_per_share = w.offerPrice;
    offer.total_cost = w.totalPrice;
    // expiresIn carries an instant in epoch milliseconds, like createdTime.
    if (w.expiresIn > 0) offer.expires_at = locate_time_text(w.expiresIn);
    r.offer = std::move(offer);
  }
  // A createdTime of 0 or less counts as not given, and the current time is used instead.
  r.created_at = w.createdTime > 0 ? locate_time_text(w.createdTime) : now_text();
  return r;
}

}  // namespace qorvane::dxtrade
