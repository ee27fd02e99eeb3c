// Request ids: the four-digit number from a UUID's 128-bit value, the UUID
// text, and the system source's version-4 UUIDs.
#include "dxtrade/request_id.hpp"

#include <regex>
#include <set>

#include <gtest/gtest.h>

#include "support/fixed_random.hpp"

namespace qorvane::dxtrade {
namespace {

using testing::FixedRandom;
using testing::uuid_of;

TEST(RequestId, NumberIsThousandPlusTheValueModuloNineThousand) {
  struct Case {
    Uuid uuid;
    int number;
  } cases[] = {
      {uuid_of(0), 1000},
      {uuid_of(8999), 9999},
      {uuid_of(9000), 1000},
      {uuid_of(123456), 1000 + 123456 % 9000},
      // 2^64 mod 9000 = 3616: the high half counts too (big-endian 128 bits).
      {uuid_of(0, 1), 1000 + 3616},
      {uuid_of(~0ull, ~0ull), 1000 + 7455},  // (2^128 - 1) mod 9000
  };
  for (const auto& c : cases) EXPECT_EQ(request_number(c.uuid), c.number);
}

TEST(RequestId, OrderIdsCarryTheTrackingIdAndCloseIdsASecondUuid) {
  FixedRandom random({uuid_of(42), uuid_of(7), uuid_of(0x0123456789abcdefull, 0xfedcba9876543210ull), uuid_of(0)});
  EXPECT_EQ(order_request_id(random, "trk-1"), "gwt-uid-1042-trk-1");
  EXPECT_EQ(close_request_id(random), "gwt-uid-1007-fedcba98-7654-3210-0123-456789abcdef");
  EXPECT_EQ(random.draws(), 3u);
  EXPECT_EQ(order_request_id(random, ""), "gwt-uid-1000-");  // empty tracking id ends with the hyphen
}

TEST(RequestId, SystemSourceDrawsVersionFourUuids) {
  auto random = system_random();
  const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const Uuid uuid = random->uuid_v4();
    const std::string text = uuid_text(uuid);
    EXPECT_TRUE(std::regex_match(text, form)) << text;
    const int number = request_number(uuid);
    EXPECT_GE(number, 1000);
    EXPECT_LE(number, 9999);
    seen.insert(text);
  }
  EXPECT_EQ(seen.size(), 200u);
}

}  // namespace
}  // namespace qorvane::dxtrade
