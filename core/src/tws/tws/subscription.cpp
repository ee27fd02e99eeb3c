/*
 * Implements the queue that the reader thread fills and a Subscription drains, and the
 * Subscription's moves, reads and cancel. The reader calls push and end on a Channel. The
 * Subscription's next, poll and read_until take the same lock, wait on the same condition variable
 * and take one reply at a time, with queued replies always read before the end. A Subscription
 * without a channel reads as Ended with "no subscription". Cancel unregisters the route from the
 * connection if it is still alive, sends the cancel frame when there is one, and ends the channel;
 * the destructor and move assignment both cancel first.
 */
#include "tws/subscription.hpp"

#include <fmt/format.h>

#include "tws/tws_connection.hpp"

namespace qorvane::tws {

// A reply pushed after the end is dropped, so nothing can follow the Ended read. The notify comes
// after the lock is released.
void Channel::push(ReplyPtr reply) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (ended_) return;
    items_.push_back(std::move(reply));
  }
  ready_.notify_all();
}

// Only the first end counts. A cancel after the connection has closed keeps the close's reason for
// every later read.
void Channel::end(TwsError reason) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (ended_) return;
    ended_ = true;
    end_reason_ = std::move(reason);
  }
  ready_.notify_all();
}

Subscription::Subscription(std::shared_ptr<Channel> channel, std::weak_ptr<Connection> connection, Route route,
                           std::int32_t id, std::string cancel_frame)
    : channel_(std::move(channel)),
      connection_(std::move(connection)),
      route_(route),
      id_(id),
      cancel_frame_(std::move(cancel_frame)) {}

// The moved-from route becomes None and its channel null, so its destructor's cancel does nothing.
Subscription::Subscription(Subscription&& other) noexcept
    : channel_(std::move(other.channel_)),
      connection_(std::move(other.connection_)),
      route_(std::exchange(other.route_, Route::None)),
      id_(other.id_),
      cancel_frame_(std::move(other.cancel_frame_)) {}

Subscription& Subscription::operator=(Subscription&& other) noexcept {
  if (this != &other) {
    // The subscription being overwritten is cancelled first; otherwise its route would stay
    // registered with the connection.
    cancel();
    channel_ = std::move(other.channel_);
    connection_ = std::move(other.connection_);
    route_ = std::exchange(other.route_, Route::None);
    id_ = other.id_;
    cancel_frame_ = std::move(other.cancel_frame_);
  }
  return *this;
}

Subscription::~Subscription() { cancel(); }

// The caller holds mutex_. Queued replies come before the end; with neither, status stays Nothing.
// end_reason_ is always set when ended_ is, because end sets both under the lock.
Subscription::Read Channel::take_locked() {
  Subscription::Read r;
  if (!items_.empty()) {
    r.status = Subscription::Status::Message;
    r.reply = std::move(items_.front());
    items_.pop_front();
  } else if (ended_) {
    r.status = Subscription::Status::Ended;
    r.end_reason = end_reason_->message();
    r.end_kind = end_reason_->kind();
  }
  return r;
}

Subscription::Read Channel::next(std::optional<Clock::time_point> deadline) {
  std::unique_lock<std::mutex> lock(mutex_);
  auto ready = [&] { return !items_.empty() || ended_; };
  // On a timeout the predicate may still be false, and take_locked then returns Nothing.
  if (deadline)
    ready_.wait_until(lock, *deadline, ready);
  else
    ready_.wait(lock, ready);
  return take_locked();
}

Subscription::Read Channel::poll() {
  std::lock_guard<std::mutex> lock(mutex_);
  return take_locked();
}

namespace {

Subscription::Read no_subscription() {
  return Subscription::Read{Subscription::Status::Ended, {}, "no subscription", Failure::Cancelled};
}

}  // namespace

Subscription::Read Subscription::next(Clock::time_point deadline) {
  return channel_ ? channel_->next(deadline) : no_subscription();
}

Subscription::Read Subscription::next() { return channel_ ? channel_->next(std::nullopt) : no_subscription(); }

Subscription::Read Subscription::poll() { return channel_ ? channel_->poll() : no_subscription(); }

// The deadline is fixed once, so every reply shares `wait`. With a 10 s wait, if three replies
// arrive in 4 s and then none, the fourth next returns Nothing at 10 s and is reported as
// TimedOut.
Subscription::Read Subscription::read_until(std::chrono::milliseconds wait, std::string_view end_name,
                                              bool (*is_end)(const Reply&),
                                              const std::function<bool(const ReplyPtr&)>& take) {
  const auto deadline = Clock::now() + wait;
  for (;;) {
    Read read = next(deadline);
    if (read.status == Status::Nothing) {
      read.end_reason = fmt::format("timed out after {} waiting for {}", wait_text(wait), end_name);
      read.end_kind = Failure::TimedOut;
    }
    // Stops on anything but a message, on the End record, or when `take` turns the reply down;
    // otherwise it reads on.
    if (read.status != Status::Message || is_end(*read.reply) || !take(read.reply)) return read;
  }
}

void Subscription::cancel() {
  // An empty or already cancelled subscription returns here, which makes cancel idempotent. The
  // route is cleared before anything else, so a second call returns early.
  if (!channel_ || route_ == Route::None) return;
  const Route route = std::exchange(route_, Route::None);
  if (auto connection = connection_.lock()) {
    connection->unregister(route, id_, channel_.get());
    if (!cancel_frame_.empty()) (void)connection->send(cancel_frame_);
  }
  // If the connection has already ended the channel, this does nothing and the earlier reason
  // stays.
  channel_->end(TwsError(Failure::Cancelled, "cancelled"));
}

}  // namespace qorvane::tws
