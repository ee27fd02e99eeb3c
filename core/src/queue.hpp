// An unbounded queue between threads: any number of senders, one receiver.
// A send fails once the receiver is gone; the receiver learns when every
// sender is gone. Optionally signals a Waker on every send and on close.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "waker.hpp"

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
  std::deque<T> items;
  int senders = 1;
  bool receiver_alive = true;
  std::shared_ptr<Waker> waker;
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
    if (!core_->items.empty()) {
      out = std::move(core_->items.front());
      core_->items.pop_front();
      return RecvStatus::Value;
    }
    return core_->senders == 0 ? RecvStatus::Closed : RecvStatus::Empty;
  }

  // Moves out everything queued so far, in order; `closed` tells whether
  // every sender is gone (after the returned values).
  std::deque<T> drain(bool& closed) {
    std::deque<T> out;
    std::lock_guard<std::mutex> lock(core_->mutex);
    out.swap(core_->items);
    closed = core_->senders == 0;
    return out;
  }

  // Blocks until a value arrives; absent once every sender is gone and the queue is empty.
  std::optional<T> recv() {
    std::unique_lock<std::mutex> lock(core_->mutex);
    core_->ready.wait(lock, [&] { return !core_->items.empty() || core_->senders == 0; });
    return pop_locked();
  }

  bool closed() const {
    std::lock_guard<std::mutex> lock(core_->mutex);
    return core_->items.empty() && core_->senders == 0;
  }

  // Signals `waker` on every later send and when the last sender goes.
  void set_waker(std::shared_ptr<Waker> waker) {
    bool pending;
    {
      std::lock_guard<std::mutex> lock(core_->mutex);
      core_->waker = waker;
      pending = !core_->items.empty() || core_->senders == 0;
    }
    if (pending && waker) waker->wake();
  }

 private:
  friend std::pair<Sender<T>, Receiver<T>> make_queue<T>();
  explicit Receiver(std::shared_ptr<detail::QueueCore<T>> core) : core_(std::move(core)) {}

  std::optional<T> pop_locked() {
    if (core_->items.empty()) return std::nullopt;
    std::optional<T> v(std::move(core_->items.front()));
    core_->items.pop_front();
    return v;
  }

  void close() {
    if (!core_) return;
    std::deque<T> dropped;  // destroyed outside the lock
    {
      std::lock_guard<std::mutex> lock(core_->mutex);
      core_->receiver_alive = false;
      core_->waker.reset();
      dropped.swap(core_->items);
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
