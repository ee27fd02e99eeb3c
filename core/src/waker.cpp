/*
 * Wraps a non-blocking eventfd: each wake adds one to its counter and clear reads it back to zero,
 * so the descriptor is readable while a wake is pending.
 */
#include "waker.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace qorvane {

Waker::Waker() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

Waker::~Waker() {
  if (fd_ >= 0) ::close(fd_);
}

void Waker::wake() {
  // If eventfd failed, fd_ is -1 and wake and clear do nothing.
  if (fd_ < 0) return;
  std::uint64_t one = 1;
  [[maybe_unused]] auto n = ::write(fd_, &one, sizeof one);
}

void Waker::clear() {
  if (fd_ < 0) return;
  std::uint64_t value;
  [[maybe_unused]] auto n = ::read(fd_, &value, sizeof value);
}

}  // namespace qorvane
