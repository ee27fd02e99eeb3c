// The stream of decoded replies that one request, or the connection's
// order updates, receives from the TWS client's reader thread: a blocking
// read with a timeout, a non-blocking poll, cancel, and an end that tells
// why (the connection closed, or the subscription was cancelled).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "tws/tws_error.hpp"
#include "tws/tws_reply.hpp"
#include "tws/tws_time.hpp"

namespace qorvane::tws {

class Channel;
class Connection;

class Subscription {
 public:
  enum class Status {
    Message,  // `reply` holds the next reply
    Nothing,  // none arrived in time (or none queued, for poll)
    Ended,    // no reply will come; `end_reason` says why
  };
  struct Read {
    Status status = Status::Nothing;
    ReplyPtr reply;
    // Ended: why, in words and as a kind (the connection's close, or
    // Cancelled). A read_until that ran out of time also says so here, as
    // TimedOut, with Nothing.
    std::string end_reason;
    Failure end_kind = Failure::Other;

    // The reply's record T, or null (no reply, or another record).
    template <class T>
    const T* get_if() const {
      return reply ? reply->get_if<T>() : nullptr;
    }
  };

  // How the connection finds the subscription when it goes away.
  enum class Route { None, Request, Order, Positions, OpenOrders, ManagedAccounts, OrderUpdates };

  Subscription() = default;
  Subscription(std::shared_ptr<Channel> channel, std::weak_ptr<Connection> connection, Route route,
               std::int32_t id, std::string cancel_frame);
  Subscription(Subscription&& other) noexcept;
  Subscription& operator=(Subscription&& other) noexcept;
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  // Cancels.
  ~Subscription();

  // Waits until `deadline` for the next reply or the end; a reply already
  // queued is taken even when the time is up.
  Read next(Clock::time_point deadline);
  // Waits at most `timeout`.
  Read next(std::chrono::milliseconds timeout) { return next(Clock::now() + timeout); }
  // Waits as long as it takes.
  Read next();
  // Takes a queued reply without waiting.
  Read poll();

  // Reads the replies of a request that ends with the record End (the
  // end of a list, or its one answer), all within `wait`, handing every
  // other reply to `take`, which ends the read early by returning false.
  // A Message holds the reply that ended it: End's, or the one `take`
  // turned down. Nothing means the wait ran out ("timed out after 10 s
  // waiting for POSITION_END"); Ended, that the subscription ended first.
  template <class End, class Take>
  Read read_until(std::chrono::milliseconds wait, Take&& take) {
    return read_until(wait, End::kName, [](const Reply& r) { return r.get_if<End>() != nullptr; },
                      std::function<bool(const ReplyPtr&)>(std::forward<Take>(take)));
  }
  // Stops the routing to this subscription and tells TWS when the request
  // has a cancel message (positions, account summary, P&L) and the
  // connection is still up. Later reads end with "cancelled". Idempotent.
  void cancel();

  // The request id, or the order id of an order wait.
  std::int32_t id() const { return id_; }
  explicit operator bool() const { return channel_ != nullptr; }

 private:
  Read read_until(std::chrono::milliseconds wait, std::string_view end_name, bool (*is_end)(const Reply&),
                  const std::function<bool(const ReplyPtr&)>& take);

  std::shared_ptr<Channel> channel_;
  std::weak_ptr<Connection> connection_;
  Route route_ = Route::None;
  std::int32_t id_ = 0;
  std::string cancel_frame_;
};

// The queue between the reader thread, which fills it, and one
// Subscription, which drains it. It guards its replies and its end with
// its own lock, taken last of the TWS client's locks: the reader pushes
// and ends channels while it holds the connection's routes lock.
class Channel {
 public:
  void push(ReplyPtr reply);
  // No more replies; those queued are still read first.
  void end(TwsError reason);

  // The next reply, or the end once every reply is taken: by `deadline`,
  // as long as it takes without one, or only what is queued (poll).
  Subscription::Read next(std::optional<Clock::time_point> deadline);
  Subscription::Read poll();

 private:
  Subscription::Read take_locked();

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<ReplyPtr> items_;
  bool ended_ = false;
  std::optional<TwsError> end_reason_;
};

}  // namespace qorvane::tws
