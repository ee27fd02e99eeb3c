// An unbounded queue between threads: any number of senders, one receiver.
// A send fails once the receiver is gone; the receiver learns when every
// sender is gone. Optionally signals a Waker on every send and on close.
//
// The values sit in one list that a receiver can take whole and give back
// empty (drain into a list of its own): a busy stream then hands its
// updates over without an allocation per value or per batch.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "base/waker.hpp"

namespace qorvane {

template <class T>
class Sender;
template <class T>
class Receiver;

namespace detail {

template <class T>
struct QueueCore {
  std::mutex mutex;
  std::condition_variable ready;
  // Queued values are items[head..]; the ones before head have been taken.
  std::vector<T> items;
  std::size_t head = 0;
  int senders = 1;
  bool receiver_alive = true;
  std::shared_ptr<Waker> waker;

  bool empty() const { return head == items.size(); }

  // The front value, moved out; the list starts again empty once all are
  // taken, and a long run of single takes does not keep the taken ones.
  T pop_front() {
    T value(std::move(items[head++]));
    if (head == items.size()) {
      items.clear();
      head = 0;
    } else if (head >= 1024 && head * 2 >= items.size()) {
      items.erase(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(head));
      head = 0;
    }
    return value;
  }

  // Every queued value into `out` (emptied first), whose storage the queue
  // keeps for the next sends.
  void take_all(std::vector<T>& out) {
    out.clear();
    if (head == 0) {
      out.swap(items);
    } else {
      out.assign(std::make_move_iterator(items.begin() + static_cast<std::ptrdiff_t>(head)),
                 std::make_move_iterator(items.end()));
      items.clear();
    }
    head = 0;
  }
};

}  // namespace detail

template <class T>
std::pair<Sender<T>, Receiver<T>> make_queue();

template <class T>
class Sender {
 public:
  Sender(const Sender& other) : core_(other.core_) { add_ref(); }
  Sender(Sender&& other) noexcept : core_(std::move(other.core_)) {}
  Sender& operator=(Sender other) noexcept {
    std::swap(core_, other.core_);
    return *this;
  }
  ~Sender() { release(); }

  // False when the receiver has been dropped; the value is then discarded.
  bool send(T value) {
    if (!core_) return false;
    std::shared_ptr<Waker> waker;
    {
      std::lock_guard<std::mutex> lock(core_->mutex);
      if (!core_->receiver_alive) return false;
      core_->items.push_back(std::move(value));
      waker = core_->waker;
    }
    core_->ready.notify_one();
    if (waker) waker->wake();
    return true;
  }

  // Sends every value of `values` in order under one lock, moving them out.
  // False (nothing sent) when the receiver has been dropped.
  template <class Range>
  bool send_all(Range& values) {
    if (!core_) return false;
    std::shared_ptr<Waker> waker;
    {
      std::lock_guard<std::mutex> lock(core_->mutex);
      if (!core_->receiver_alive) return false;
      for (auto& v : values) core_->items.push_back(std::move(v));
      waker = core_->waker;
    }
    core_->ready.notify_one();
    if (waker) waker->wake();
    return true;
  }

  // True while the receiving end still exists.
  bool receiver_alive() const {
    if (!core_) return false;
    std::lock_guard<std::mutex> lock(core_->mutex);
    return core_->receiver_alive;
  }

 private:
  friend std::pair<Sender<T>, Receiver<T>> make_queue<T>();
  explicit Sender(std::shared_ptr<detail::QueueCore<T>> core) : core_(std::move(core)) {}

  void add_ref() {
    if (!core_) return;
    std::lock_guard<std::mutex> lock(core_->mutex);
    ++core_->senders;
  }
  void release() {
    if (!core_) return;
    std::shared_ptr<Waker> waker;
    {
      std::lock_guard<std::mutex> lock(core_->mutex);
      if (--core_->senders == 0) waker = core_->waker;
    }
    core_->ready.notify_all();
    if (waker) waker->wake();
    core_.reset();
  }

  std::shared_ptr<detail::QueueCore<T>> core_;
};

// What a non-blocking receive found.
enum class RecvStatus { Value, Empty, Closed };

template <class T>
class Receiver {
 public:
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      close();
      core_ = std::move(other.core_);
    }
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() { close(); }

  // Takes one value if there is one. Closed: empty and every sender is gone.
  RecvStatus try_recv(T& out) {
    std::lock_guard<std::mutex> lock(core_->mutex);
    if (!core_->empty()) {
      out = core_->pop_front();
      return RecvStatus::Value;
    }
    return core_->senders == 0 ? RecvStatus::Closed : RecvStatus::Empty;
  }

  // Moves out everything queued so far, in order; `closed` tells whether
  // every sender is gone (after the returned values).
  std::vector<T> drain(bool& closed) {
    std::vector<T> out;
    drain(out, closed);
    return out;
  }

  // The same into `out`, whose earlier contents go; the queue keeps the
  // storage `out` had, so a receiver that drains into one list again and
  // again lets the senders fill that storage instead of growing new.
  void drain(std::vector<T>& out, bool& closed) {
    std::lock_guard<std::mutex> lock(core_->mutex);
    core_->take_all(out);
    closed = core_->senders == 0;
  }

  // Blocks until a value arrives; absent once every sender is gone and the queue is empty.
  std::optional<T> recv() {
    std::unique_lock<std::mutex> lock(core_->mutex);
    core_->ready.wait(lock, [&] { return !core_->empty() || core_->senders == 0; });
    if (core_->empty()) return std::nullopt;
    return std::optional<T>(core_->pop_front());
  }

  bool closed() const {
    std::lock_guard<std::mutex> lock(core_->mutex);
    return core_->empty() && core_->senders == 0;
  }

  // Signals `waker` on every later send and when the last sender goes.
  void set_waker(std::shared_ptr<Waker> waker) {
    bool pending;
    {
      std::lock_guard<std::mutex> lock(core_->mutex);
      core_->waker = waker;
      pending = !core_->empty() || core_->senders == 0;
    }
    if (pending && waker) waker->wake();
  }

 private:
  friend std::pair<Sender<T>, Receiver<T>> make_queue<T>();
  explicit Receiver(std::shared_ptr<detail::QueueCore<T>> core) : core_(std::move(core)) {}

  void close() {
    if (!core_) return;
    std::vector<T> dropped;  // destroyed outside the lock
    {
      std::lock_guard<std::mutex> lock(core_->mutex);
      core_->receiver_alive = false;
      core_->waker.reset();
      dropped.swap(core_->items);
      core_->head = 0;
    }
    core_.reset();
  }

  std::shared_ptr<detail::QueueCore<T>> core_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_queue() {
  auto core = std::make_shared<detail::QueueCore<T>>();
  return {Sender<T>(core), Receiver<T>(core)};
}

}  // namespace qorvane
