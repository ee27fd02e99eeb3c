/*
 * Owns one TWS socket and routes each incoming message to the subscriptions waiting on it. A
 * subscription registers a channel with add under a route kind and leaves with unregister.
 * read_loop runs on the reader thread and hands frames to route, which finds channels under
 * routes_mutex_. A socket failure closes the connection, which ends every channel with one reason
 * and refuses later sends and registrations.
 */
#include "ibkr/tws/tws_connection.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "debug.hpp"
#include "ibkr/tws/tws_decoders.hpp"
#include "ibkr/tws/tws_protocol.hpp"

namespace qorvane::tws {
namespace {

// Bound on the execution-to-order map. When it is full it is emptied at once, so at 100000 entries
// the next execution leaves just one. Commission reports for forgotten executions then reach only
// the order-update stream.
constexpr std::size_t kMaxRememberedExecutions = 100000;

void remove_channel(std::vector<std::shared_ptr<Channel>>& list, const Channel* channel) {
  list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& c) { return c.get() == channel; }),
             list.end());
}

}  // namespace

Connection::Connection(TwsSocket socket, int server_version, std::int32_t first_order_id,
                       std::chrono::milliseconds send_timeout)
    : socket_(std::move(socket)),
      server_version_(server_version),
      send_timeout_(send_timeout),
      next_order_id_(first_order_id) {}

// send_mutex_ keeps frames from interleaving on the socket. routes_mutex_ is held only for the
// closed check, so the reader thread can route messages during a slow send. A failed send closes
// the connection for every user.
TwsResult<void> Connection::send(std::string_view frame) {
  std::lock_guard<std::mutex> send_lock(send_mutex_);
  {
    std::lock_guard<std::mutex> lock(routes_mutex_);
    if (closed_) return not_connected_locked();
  }
  auto sent = socket_.send_all(frame, send_timeout_);
  if (!sent) {
    std::lock_guard<std::mutex> lock(routes_mutex_);
    close_locked(sent.error());
    return std::move(sent).error();
  }
  return {};
}

// A request id maps to one channel, and a later add replaces it; an order id may have many
// channels. Only one order-update stream may be open at a time. Route::None registers nothing but
// still returns a channel.
TwsResult<std::shared_ptr<Channel>> Connection::add(Subscription::Route route, std::int32_t id) {
  using Route = Subscription::Route;
  auto channel = std::make_shared<Channel>();
  std::lock_guard<std::mutex> lock(routes_mutex_);
  if (closed_) return not_connected_locked();
  switch (route) {
    case Route::Request: by_request_[id] = channel; break;
    case Route::Order: by_order_.emplace(id, channel); break;
    case Route::Positions: positions_.push_back(channel); break;
    case Route::OpenOrders: open_orders_.push_back(channel); break;
    case Route::ManagedAccounts: managed_accounts_.push_back(channel); break;
    case Route::OrderUpdates:
      if (order_updates_)
        return TwsError(Failure::Other, "the order-update stream of this connection is already open");
      order_updates_ = channel;
      break;
    case Route::None: break;
  }
  return channel;
}

// Removes a channel only when it is the one registered, so a subscription that ends late cannot
// remove a newer one added under the same id. For orders, only the first match is removed.
void Connection::unregister(Subscription::Route route, std::int32_t id, const Channel* channel) {
  using Route = Subscription::Route;
  std::lock_guard<std::mutex> lock(routes_mutex_);
  switch (route) {
    case Route::Request:
      if (auto it = by_request_.find(id); it != by_request_.end() && it->second.get() == channel) by_request_.erase(it);
      break;
    case Route::Order: {
      auto [first, last] = by_order_.equal_range(id);
      for (auto it = first; it != last; ++it) {
        if (it->second.get() == channel) {
          by_order_.erase(it);
          break;
        }
      }
      break;
    }
    case Route::Positions: remove_channel(positions_, channel); break;
    case Route::OpenOrders: remove_channel(open_orders_, channel); break;
    case Route::ManagedAccounts: remove_channel(managed_accounts_, channel); break;
    case Route::OrderUpdates:
      if (order_updates_.get() == channel) order_updates_.reset();
      break;
    case Route::None: break;
  }
}

void Connection::read_loop() {
  for (;;) {
    auto message = read_frame(socket_, std::nullopt);
    if (message) {
      route(std::move(message).value());
      continue;
    }
    // A frame whose fields are cut off is one bad message; anything else
    // (the socket failing, a length that cannot be a frame) ends the stream.
    if (message.error().kind() == Failure::Malformed) {
      debug_line([&] { return fmt::format("[ibkr] skipped a TWS frame: {}", message.error().message()); });
      continue;
    }
    socket_.shutdown();
    std::lock_guard<std::mutex> lock(routes_mutex_);
    close_locked(message.error());
    return;
  }
}

void Connection::close_by_client() {
  {
    std::lock_guard<std::mutex> lock(routes_mutex_);
    close_locked(TwsError(Failure::Cancelled, "the client closed the connection"));
  }
  socket_.shutdown();
}

bool Connection::closed() const {
  std::lock_guard<std::mutex> lock(routes_mutex_);
  return closed_;
}

// Called only once closed_ is set, which is when close_reason_ holds a value. The kind of the
// close reason carries over, so after a Reset close later sends fail as Reset.
TwsError Connection::not_connected_locked() const {
  return TwsError(close_reason_->kind(), "not connected: " + close_reason_->message());
}

// Runs once, and the first reason is kept. Each channel is ended before the lists are cleared, so
// later messages find no route and are skipped.
void Connection::close_locked(const TwsError& reason) {
  if (closed_) return;
  closed_ = true;
  close_reason_ = TwsError(reason.kind(), "connection closed: " + reason.message());
  auto end = [&](const std::shared_ptr<Channel>& c) { c->end(*close_reason_); };
  for (auto& [id, c] : by_request_) end(c);
  for (auto& [id, c] : by_order_) end(c);
  for (auto& c : positions_) end(c);
  for (auto& c : open_orders_) end(c);
  for (auto& c : managed_accounts_) end(c);
  if (order_updates_) end(order_updates_);
  by_request_.clear();
  by_order_.clear();
  positions_.clear();
  open_orders_.clear();
  managed_accounts_.clear();
  order_updates_.reset();
  socket_.shutdown();
}

void Connection::deliver(const std::vector<std::shared_ptr<Channel>>& list, const TwsMessage& m) {
  for (const auto& c : list) c->push(m);
}

// The order-update stream gets the message first, then each subscription on this order id, then,
// when asked, every open-orders request.
void Connection::deliver_order_message(std::int32_t order_id, const TwsMessage& m, bool to_open_orders) {
  if (order_updates_) order_updates_->push(m);
  auto [first, last] = by_order_.equal_range(order_id);
  for (auto it = first; it != last; ++it) it->second->push(m);
  if (to_open_orders) deliver(open_orders_, m);
}

void Connection::route(TwsMessage m) {
  const int id = m.id();
  auto skipped = [&](std::string_view why) {
    debug_line([&] { return fmt::format("[ibkr] skipped TWS message ({}): {}", why, render_message(m)); });
  };
  // Handled before taking routes_mutex_, because the counter is atomic. The compare-exchange loop
  // only raises it: with 10 stored, 7 leaves 10 and 15 sets 15. A failed exchange reloads current,
  // so a larger value stored meanwhile ends the loop.
  if (id == in::kNextValidId) {
    // TWS also answers REQ_IDS with it; the counter only moves forward.
    if (auto next = decode_next_valid_id(m)) {
      std::int32_t current = next_order_id_.load();
      while (*next > current && !next_order_id_.compare_exchange_weak(current, *next)) {
      }
    } else {
      skipped(next.error().message());
    }
    return;
  }
  std::lock_guard<std::mutex> lock(routes_mutex_);
  switch (id) {
    case in::kManagedAccts: return managed_accounts_.empty() ? skipped("no request") : deliver(managed_accounts_, m);
    case in::kPositionData:
    case in::kPositionEnd: return positions_.empty() ? skipped("no request") : deliver(positions_, m);
    case in::kOpenOrderEnd: return open_orders_.empty() ? skipped("no request") : deliver(open_orders_, m);
    case in::kCommissionReport: {
      auto report = decode_commission_report(m);
      if (!report) return skipped(report.error().message());
      // A commission report carries an execution id, not an order id. A remembered execution maps
      // it to its order; otherwise it goes only to the order-update stream.
      if (auto it = execution_orders_.find(report->exec_id); it != execution_orders_.end())
        return deliver_order_message(it->second, m, false);
      if (order_updates_) order_updates_->push(m);
      return;
    }
    case in::kErrMsg: {
      auto error = decode_error(m, server_version_);
      if (!error) return skipped(error.error().message());
      // Notices about the connection (market data farms and the like)
      // concern no request and never end one.
      if (error->id < 0) {
        debug_line([&] { return fmt::format("[ibkr] TWS notice {}: {}", error->code, error->text); });
        return;
      }
      if (auto it = by_request_.find(error->id); it != by_request_.end()) return it->second->push(m);
      // A nonnegative id below kFirstRequestId is taken as an order id and goes to that order's
      // subscribers and to the open-orders requests.
      if (error->id < kFirstRequestId) return deliver_order_message(error->id, m, true);
      return skipped("error for a request no longer open");
    }
    default: break;
  }
  auto key = message_key(m, server_version_);
  if (!key) return skipped(key.error().message());
  if (key->kind == MessageKey::Kind::Order) {
    if (id == in::kExecutionData) {
      if (auto e = decode_execution(m, server_version_)) {
        if (execution_orders_.size() >= kMaxRememberedExecutions) execution_orders_.clear();
        execution_orders_[e->exec_id] = e->order_id;
      } else {
        return skipped(e.error().message());
      }
    }
    // Order-status and open-order messages also reach open-orders requests, while executions reach
    // only the order's own subscribers and the order-update stream.
    return deliver_order_message(key->id, m, id == in::kOrderStatus || id == in::kOpenOrder);
  }
  if (key->kind == MessageKey::Kind::Request) {
    if (auto it = by_request_.find(key->id); it != by_request_.end()) return it->second->push(m);
    return skipped("reply for a request no longer open");
  }
  skipped("no route for this message type");
}

}  // namespace qorvane::tws
