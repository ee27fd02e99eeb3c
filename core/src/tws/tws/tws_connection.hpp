// One open TWS connection after the handshake: the socket, the send lock,
// the order-id and request-id counters, and the routing tables the reader
// thread uses to hand each message, decoded once, to the subscriptions it
// belongs to.
// Shared by the client (which owns the reader thread), the reader thread
// and, weakly, the subscriptions.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tws/subscription.hpp"
#include "tws/tws_error.hpp"
#include "tws/tws_message.hpp"
#include "tws/tws_protocol.hpp"
#include "tws/tws_socket.hpp"

namespace qorvane::tws {

class Connection {
 public:
  Connection(TwsSocket socket, int server_version, std::int32_t client_id, std::int32_t first_order_id,
             std::chrono::milliseconds send_timeout);

  int server_version() const { return server_version_; }
  std::int32_t client_id() const { return client_id_; }
  std::int32_t take_order_id() { return next_order_id_.fetch_add(1); }
  std::int32_t take_request_id() { return next_request_id_.fetch_add(1); }

  // Sends one frame whole. Fails when the connection is closed; a failed
  // send closes it.
  TwsResult<void> send(std::string_view frame);

  // Registers a new subscription before its request goes out, so no reply
  // can arrive unrouted. Fails when the connection is closed, or for a
  // second order-update subscription.
  TwsResult<std::shared_ptr<Channel>> add(Subscription::Route route, std::int32_t id);
  void unregister(Subscription::Route route, std::int32_t id, const Channel* channel);

  // The reader thread's body: reads and routes until the socket ends.
  void read_loop();
  // Decodes one message by the server version and hands the reply to its
  // subscriptions (the reader thread's step; also for tests of routing).
  void route(TwsMessage message);
  // Ends the connection from our side: the reader's read returns.
  void close_by_client();
  bool closed() const;

 private:
  void close_locked(const TwsError& reason);
  // Refuses what needs the connection once it is closed, as the close was.
  TwsError not_connected_locked() const;
  struct Router;
  void route_unreadable_locked(const ReplyPtr& reply);
  // `client_id`: the API client whose order it is. TWS numbers orders per
  // client, and an open-orders answer also tells of other clients' orders:
  // only this client's reach the waiters on one of its order ids.
  void deliver_order_locked(std::int32_t order_id, std::int32_t client_id, const ReplyPtr& reply,
                            bool to_open_orders);
  void deliver_request_locked(std::int32_t request_id, const ReplyPtr& reply);
  void deliver_by_type_locked(const std::vector<std::shared_ptr<Channel>>& list, const ReplyPtr& reply);

  TwsSocket socket_;
  const int server_version_;
  const std::int32_t client_id_;
  const std::chrono::milliseconds send_timeout_;
  std::atomic<std::int32_t> next_order_id_;
  std::atomic<std::int32_t> next_request_id_{kFirstRequestId};

  // Lock order: send_mutex_, then routes_mutex_, then a Channel's own
  // lock. A send holds send_mutex_ for the whole write, so frames never
  // interleave, and takes routes_mutex_ inside it to see or record that
  // the connection closed; the reader holds routes_mutex_ while it pushes
  // to (or ends) channels. No socket write happens under routes_mutex_.
  std::mutex send_mutex_;

  // Guards everything below it: whether the connection is closed, and the
  // routing tables.
  mutable std::mutex routes_mutex_;
  bool closed_ = false;
  std::optional<TwsError> close_reason_;  // once closed: "connection closed: ..." and why
  std::unordered_map<std::int32_t, std::shared_ptr<Channel>> by_request_;
  std::unordered_multimap<std::int32_t, std::shared_ptr<Channel>> by_order_;
  std::vector<std::shared_ptr<Channel>> positions_;
  std::vector<std::shared_ptr<Channel>> open_orders_;
  std::vector<std::shared_ptr<Channel>> managed_accounts_;
  std::shared_ptr<Channel> order_updates_;
  // Execution id -> the order it filled, so a COMMISSION_REPORT (which
  // names only the execution) reaches the waiters on its order.
  struct ExecutedOrder {
    std::int32_t order_id = 0;
    std::int32_t client_id = 0;
  };
  std::unordered_map<std::string, ExecutedOrder> execution_orders_;
};

}  // namespace qorvane::tws
