#include "tws/tws_connection.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/debug.hpp"
#include "tws/tws_decoders.hpp"
#include "tws/tws_protocol.hpp"

namespace qorvane::tws {
namespace {

constexpr std::size_t kMaxRememberedExecutions = 100000;

void skip(const TwsMessage& m, std::string_view why) {
  debug_line([&] { return fmt::format("[ibkr] skipped TWS message ({}): {}", why, render_message(m)); });
}

void remove_channel(std::vector<std::shared_ptr<Channel>>& list, const Channel* channel) {
  list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& c) { return c.get() == channel; }),
             list.end());
}

}  // namespace

Connection::Connection(TwsSocket socket, int server_version, std::int32_t client_id, std::int32_t first_order_id,
                       std::chrono::milliseconds send_timeout)
    : socket_(std::move(socket)),
      server_version_(server_version),
      client_id_(client_id),
      send_timeout_(send_timeout),
      next_order_id_(first_order_id) {}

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

TwsError Connection::not_connected_locked() const {
  return TwsError(close_reason_->kind(), "not connected: " + close_reason_->message());
}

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

// Where each record goes: by type (managed accounts, positions, the end of
// the open orders), by request id, or by order id (to the order-update
// stream, a cancel waiting on the order and, for its open order and
// status, the open-orders requests). The order-update stream also gets the
// end of every open-orders answer, before the request does, so that its
// reader can tell which of its messages that answer held.
struct Connection::Router {
  Connection& c;
  const ReplyPtr& reply;

  void operator()(const ManagedAccounts&) const { c.deliver_by_type_locked(c.managed_accounts_, reply); }
  void operator()(const PositionData&) const { c.deliver_by_type_locked(c.positions_, reply); }
  void operator()(const PositionEnd&) const { c.deliver_by_type_locked(c.positions_, reply); }
  void operator()(const OpenOrderEnd&) const {
    if (c.order_updates_) c.order_updates_->push(reply);
    c.deliver_by_type_locked(c.open_orders_, reply);
  }
  void operator()(const OrderStatus& s) const { c.deliver_order_locked(s.order_id, s.client_id, reply, true); }
  void operator()(const OpenOrder& o) const { c.deliver_order_locked(o.order_id(), o.order.client_id, reply, true); }
  void operator()(const Execution& e) const {
    if (c.execution_orders_.size() >= kMaxRememberedExecutions) c.execution_orders_.clear();
    c.execution_orders_[e.exec_id] = {e.order_id, e.client_id};
    c.deliver_order_locked(e.order_id, e.client_id, reply, false);
  }
  void operator()(const CommissionReport& r) const {
    if (auto it = c.execution_orders_.find(r.exec_id); it != c.execution_orders_.end())
      return c.deliver_order_locked(it->second.order_id, it->second.client_id, reply, false);
    if (c.order_updates_) c.order_updates_->push(reply);
  }
  void operator()(const ErrorMessage& e) const {
    // Notices about the connection (market data farms and the like)
    // concern no request and never end one.
    if (e.id < 0) {
      debug_line([&] { return fmt::format("[ibkr] TWS notice {}: {}", e.code, e.text); });
      return;
    }
    if (auto it = c.by_request_.find(e.id); it != c.by_request_.end()) return it->second->push(reply);
    // TWS's errors for an order id are about this client's order of that id.
    if (e.id < kFirstRequestId) return c.deliver_order_locked(e.id, c.client_id_, reply, true);
    skip(reply->message_, "error for a request no longer open");
  }
  void operator()(const AccountSummaryValue& v) const { c.deliver_request_locked(v.req_id, reply); }
  void operator()(const AccountSummaryEnd& e) const { c.deliver_request_locked(e.req_id, reply); }
  void operator()(const Pnl& p) const { c.deliver_request_locked(p.req_id, reply); }
  void operator()(const SymbolSamples& s) const { c.deliver_request_locked(s.req_id, reply); }
  void operator()(const ContractDetails& d) const { c.deliver_request_locked(d.req_id, reply); }
  void operator()(const ContractDataEnd& e) const { c.deliver_request_locked(e.req_id, reply); }
  void operator()(const NextValidId&) const {}  // taken before routing
  void operator()(const Unreadable&) const { c.route_unreadable_locked(reply); }
};

void Connection::route(TwsMessage m) {
  const ReplyPtr reply = Reply::decode(m, server_version_);
  if (!reply) return skip(m, "no route for this message type");
  if (const auto* next = reply->get_if<NextValidId>()) {
    // TWS also answers REQ_IDS with it; the counter only moves forward.
    std::int32_t current = next_order_id_.load();
    while (next->order_id > current && !next_order_id_.compare_exchange_weak(current, next->order_id)) {
    }
    return;
  }
  std::lock_guard<std::mutex> lock(routes_mutex_);
  reply->visit(Router{*this, reply});
}

// A message whose fields do not read still reaches the request or order
// its key names, so a waiter learns its answer is broken; those that only
// the reader itself reads (errors, executions, commissions, the next valid
// id) are skipped.
void Connection::route_unreadable_locked(const ReplyPtr& reply) {
  const TwsMessage& m = reply->message_;
  const auto& unreadable = *reply->get_if<Unreadable>();
  switch (m.id()) {
    case in::kManagedAccts: return deliver_by_type_locked(managed_accounts_, reply);
    case in::kPositionData: return deliver_by_type_locked(positions_, reply);
    case in::kNextValidId:
    case in::kErrMsg:
    case in::kExecutionData:
    case in::kCommissionReport: return skip(m, unreadable.error);
    default: break;
  }
  auto key = message_key(m, server_version_);
  if (!key) return skip(m, key.error().message());
  // Whose order it is did not read: the waiter on that id of ours learns its answer is broken.
  if (key->kind == MessageKey::Kind::Order) return deliver_order_locked(key->id, client_id_, reply, true);
  if (key->kind == MessageKey::Kind::Request) return deliver_request_locked(key->id, reply);
  skip(m, "no route for this message type");
}

void Connection::deliver_by_type_locked(const std::vector<std::shared_ptr<Channel>>& list, const ReplyPtr& reply) {
  if (list.empty()) return skip(reply->message_, "no request");
  for (const auto& c : list) c->push(reply);
}

void Connection::deliver_request_locked(std::int32_t request_id, const ReplyPtr& reply) {
  if (auto it = by_request_.find(request_id); it != by_request_.end()) return it->second->push(reply);
  skip(reply->message_, "reply for a request no longer open");
}

void Connection::deliver_order_locked(std::int32_t order_id, std::int32_t client_id, const ReplyPtr& reply,
                                      bool to_open_orders) {
  if (order_updates_) order_updates_->push(reply);
  if (client_id == client_id_) {
    auto [first, last] = by_order_.equal_range(order_id);
    for (auto it = first; it != last; ++it) it->second->push(reply);
  }
  if (to_open_orders)
    for (const auto& c : open_orders_) c->push(reply);
}

}  // namespace qorvane::tws
