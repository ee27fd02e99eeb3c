/*
 * Makes the request ids of dxTrade orders and position closes from random version-4 UUIDs.
 * system_random hands out one shared SystemRandom, which fills UUIDs from getrandom.
 * request_number folds a UUID into a number from 1000 to 9999, and the two id functions format
 * that number with a tracking id or a second UUID's text.
 */
#include "dxtrade/request_id.hpp"

#include <sys/random.h>

#include <cerrno>
#include <random>

#include <fmt/format.h>

namespace qorvane::dxtrade {
namespace {

class SystemRandom final : public RandomSource {
 public:
  Uuid uuid_v4() override {
    Uuid uuid{};
    fill(uuid);
    uuid[6] = static_cast<std::uint8_t>((uuid[6] & 0x0F) | 0x40);  // version 4
    uuid[8] = static_cast<std::uint8_t>((uuid[8] & 0x3F) | 0x80);  // RFC 4122 variant
    return uuid;
  }

 private:
  static void fill(Uuid& uuid) {
    std::size_t done = 0;
    // getrandom may return fewer bytes than asked or be interrupted, so it is called until all 16
    // bytes are filled; EINTR simply retries.
    while (done < uuid.size()) {
      ssize_t n = getrandom(uuid.data() + done, uuid.size() - done, 0);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
      } else if (n < 0 && errno != EINTR) {
        // No getrandom (a very old kernel): the library's device source.
        std::random_device device;
        // Overwrites all 16 bytes, including any getrandom already filled.
        for (auto& byte : uuid) byte = static_cast<std::uint8_t>(device());
        return;
      }
    }
  }
};

}  // namespace

std::shared_ptr<RandomSource> system_random() {
  // A function-local static is initialised once, even under concurrent first calls, and every
  // caller shares that one instance.
  static const std::shared_ptr<RandomSource> source = std::make_shared<SystemRandom>();
  return source;
}

std::string uuid_text(const Uuid& u) {
  return fmt::format("{:02x}{:02x}{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}{:02x}{:02x}{:02x}{:02x}",
                     u[0], u[1], u[2], u[3], u[4], u[5], u[6], u[7], u[8], u[9], u[10], u[11], u[12], u[13], u[14],
                     u[15]);
}

int request_number(const Uuid& uuid) {
  unsigned __int128 value = 0;
  // Big-endian: byte 0 ends up as the most significant of the 128 bits.
  for (std::uint8_t byte : uuid) value = value << 8 | byte;
  // The remainder lies in 0..8999; a UUID whose value is 9001 gives 1000 + 1 = 1001.
  return 1000 + static_cast<int>(value % 9000);
}

std::string order_request_id(RandomSource& random, std::string_view tracking_id) {
  return fmt::format("gwt-uid-{}-{}", request_number(random.uuid_v4()), tracking_id);
}

std::string close_request_id(RandomSource& random) {
  const int number = request_number(random.uuid_v4());
  // The number comes from the first draw and the text from a second one, so the two parts are
  // unrelated.
  return fmt::format("gwt-uid-{}-{}", number, uuid_text(random.uuid_v4()));
}

}  // namespace qorvane::dxtrade
