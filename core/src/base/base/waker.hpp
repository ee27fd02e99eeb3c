// A file descriptor that queues signal when something arrives, so that the
// UI thread's console wait (poll) also ends on a broker event.
#pragma once

#include <atomic>

namespace qorvane {

class Waker {
 public:
  Waker();
  ~Waker();
  Waker(const Waker&) = delete;
  Waker& operator=(const Waker&) = delete;

  // Readable while a wake is pending.
  int fd() const { return fd_; }
  // Safe from any thread. While a wake is pending, further wakes make no
  // system call (a busy stream signals once per drain, not per update).
  void wake();
  // Clears pending wakes; called by the waiting thread before it drains.
  void clear();

 private:
  int fd_ = -1;
  std::atomic<bool> pending_{false};
};

}  // namespace qorvane
