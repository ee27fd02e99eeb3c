// The request ids of dxTrade orders and position closes, "gwt-uid-{}-{}",
// as the platform's web application makes them, and the random source
// they are drawn from (replaceable, so tests can fix the ids).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace qorvane::dxtrade {

using Uuid = std::array<std::uint8_t, 16>;

class RandomSource {
 public:
  virtual ~RandomSource() = default;
  // A freshly drawn random (version 4) UUID; safe to call from any thread.
  virtual Uuid uuid_v4() = 0;
};

// The operating system's random numbers.
std::shared_ptr<RandomSource> system_random();

// The 36-character lower-case hyphenated form.
std::string uuid_text(const Uuid& uuid);

// 1000 plus the remainder of the UUID's 128-bit big-endian value by 9000:
// a whole number from 1000 to 9999.
int request_number(const Uuid& uuid);

// "gwt-uid-{number}-{tracking id}": one draw per order.
std::string order_request_id(RandomSource& random, std::string_view tracking_id);

// "gwt-uid-{number}-{uuid}": two separate draws per close.
std::string close_request_id(RandomSource& random);

}  // namespace qorvane::dxtrade
