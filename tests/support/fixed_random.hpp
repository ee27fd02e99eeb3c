// A random source for tests: hands out scripted UUIDs in turn (the last one
// again once they are used up) and counts the draws.
#pragma once

#include <cstddef>
#include <mutex>
#include <vector>

#include "dxtrade/request_id.hpp"

namespace qorvane::testing {

class FixedRandom : public dxtrade::RandomSource {
 public:
  FixedRandom() = default;
  explicit FixedRandom(std::vector<dxtrade::Uuid> uuids) : uuids_(std::move(uuids)) {}

  dxtrade::Uuid uuid_v4() override {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::size_t i = draws_++;
    if (uuids_.empty()) return dxtrade::Uuid{};
    return uuids_[i < uuids_.size() ? i : uuids_.size() - 1];
  }
  std::size_t draws() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return draws_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<dxtrade::Uuid> uuids_;
  std::size_t draws_ = 0;
};

// A UUID whose 128-bit value is `low` (the last eight bytes, big-endian).
inline dxtrade::Uuid uuid_of(std::uint64_t low, std::uint64_t high = 0) {
  dxtrade::Uuid u{};
  for (int i = 0; i < 8; ++i) {
    u[static_cast<std::size_t>(7 - i)] = static_cast<std::uint8_t>(high >> (8 * i));
    u[static_cast<std::size_t>(15 - i)] = static_cast<std::uint8_t>(low >> (8 * i));
  }
  return u;
}

}  // namespace qorvane::testing
