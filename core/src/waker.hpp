// A file descriptor that queues signal when something arrives, so that the
// UI thread's console wait (poll) also ends on a broker event.
#pragma once

namespace qorvane {

class Waker {
 public:
  Waker();
  ~Waker();
  Waker(const Waker&) = delete;
  Waker& operator=(const Waker&) = delete;

  // Readable while a wake is pending.
  int fd() const { return fd_; }
  // Safe from any thread.
  void wake();
  // Clears pending wakes; called by the waiting thread before it drains.
  void clear();

 private:
  int fd_ = -1;
};

}  // namespace qorvane
