// Building short-locate requests from update bodies and locate orders.
#include <chrono>

#include <gtest/gtest.h>

#include "dxtrade/ws/short_locate_request.hpp"

namespace qorvane::dxtrade {
namespace {

using S = ShortLocateStatus;

// The current time is cut to milliseconds and formatted by the function under test, so a fallback
// "now" time can be bracketed between two calls.
std::string now_text() {
  auto now = std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
  return locate_time_text(now.time_since_epoch().count());
}

// Only the exact upper-case words map; a lower-case word, a leading space, an empty word or a
// missing one all give Pending.
TEST(ShortLocateRequest, StatusWordsOfUpdates) {
  const std::pair<std::optional<std::string>, S> cases[] = {
      {"PENDING", S::Pending},   {"SUBMITTED", S::Pending},       {"PROCESSING", S::Pending},
      {"QUOTED", S::Quoted},     {"OFFER", S::Quoted},            {"AVAILABLE", S::Quoted},
      {"ACCEPTED", S::Accepted}, {"FILLED", S::Accepted},         {"CONFIRMED", S::Accepted},
      {"DECLINED", S::Declined}, {"REJECTED_BY_USER", S::Declined}, {"EXPIRED", S::Expired},
      {"TIMEOUT", S::Expired},   {"FAILED", S::Failed},           {"REJECTED", S::Failed},
      {"ERROR", S::Failed},      {"quoted", S::Pending},          {"", S::Pending},
      {" QUOTED", S::Pending},   {std::nullopt, S::Pending},
  };
  for (const auto& [word, status] : cases) {
    EXPECT_EQ(short_locate_status_from_update(word), status) << word.value_or("<none>");
  }
}

// Order states have their own words: DECLINED is not among them and gives Pending, and matching is
// case-sensitive here too.
TEST(ShortLocateRequest, StatesOfOrders) {
  const std::pair<std::string, S> cases[] = {
      {"PRICE_INQUIRED", S::Pending},       {"LOCATE_OFFER_RECEIVED", S::Quoted}, {"LOCATE_OFFER_ACCEPTED", S::Accepted},
      {"LOCATE_FILLED", S::Accepted},       {"REJECTED", S::Failed},              {"EXPIRED", S::Expired},
      {"", S::Pending},                     {"DECLINED", S::Pending},             {"locate_filled", S::Pending},
  };
  for (const auto& [state, status] : cases) EXPECT_EQ(short_locate_status_from_order(state), status) << state;
}

// Non-negative values drop their milliseconds, so 1999 gives :01. -1000 gives 23:59:59, but -1500
// and both int64 extremes give an empty text. Years past 9999 take five digits, year 0 prints as
// 0000, and the year before it as -001.
TEST(ShortLocateRequest, TimeTexts) {
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "1970-01-01T00:00:00Z"},        {1000, "1970-01-01T00:00:01Z"}, {1999, "1970-01-01T00:00:01Z"},
      {-1000, "1969-12-31T23:59:59Z"},    {-1500, ""},                    {1700000000123, "2023-11-14T22:13:20Z"},
      {INT64_MAX, ""},                    {INT64_MIN, ""},
      {253402300799000, "9999-12-31T23:59:59Z"},  {253402300800000, "10000-01-01T00:00:00Z"},
      {-62167219200000, "0000-01-01T00:00:00Z"},  {-62167219201000, "-001-12-31T23:59:59Z"},
  };
  for (const auto& [ms, text] : cases) EXPECT_EQ(locate_time_text(ms), text) << ms;
}

// A createdTime of 0 pins created_at to the epoch text, so expectations need no clock.
ShortLocateUpdateBody update_with_id() {
  ShortLocateUpdateBody b;
  b.id = "L1";
  b.createdTime = 0;
  return b;
}

TEST(ShortLocateRequest, FromUpdate) {
  ShortLocateUpdateBody b;
  // With neither id nor requestId there is no request; requestId is used without an id, but even
  // an empty id wins over it.
  EXPECT_FALSE(short_locate_from_update(b));
  b.requestId = "R1";
  EXPECT_EQ(short_locate_from_update(b)->id, "R1");
  b.id = "";
  EXPECT_EQ(short_locate_from_update(b)->id, "");

  b = update_with_id();
  b.quantity = 100;
  EXPECT_EQ(short_locate_from_update(b)->requested_quantity, 100);
  // requestedQuantity is preferred over quantity, and with neither the quantity is 0.
  b.requestedQuantity = 50;
  EXPECT_EQ(short_locate_from_update(b)->requested_quantity, 50);
  EXPECT_EQ(short_locate_from_update(update_with_id())->requested_quantity, 0);

  // An offer exists only with an offered quantity or a rate.
  b = update_with_id();
  b.totalCost = 5;
  b.expiresAt = "soon";
  b.expirationTime = 1000;
  EXPECT_FALSE(short_locate_from_update(b)->offer);

  b = update_with_id();
  b.rate = 0.02;
  b.quantity = 100;
  // Without a sent total, the total is rate times quantity: 0.02 × 100 = 2.0. ratePerShare
  // replaces rate, giving 0.03 × 100 = 3.0. Below, a sent totalCost of 7.5 is kept,
  // availableQuantity 80 replaces the offered quantity, expirationTime 1000 ms becomes a time
  // text, and expiresAt text wins over it.
  EXPECT_EQ(short_locate_from_update(b)->offer, (ShortLocateOffer{"", 100, 0.02, 2.0}));
  b.ratePerShare = 0.03;
  EXPECT_EQ(short_locate_from_update(b)->offer, (ShortLocateOffer{"", 100, 0.03, 3.0}));
  b.totalCost = 7.5;
  b.availableQuantity = 80;
  b.expirationTime = 1000;
  EXPECT_EQ(short_locate_from_update(b)->offer, (ShortLocateOffer{"1970-01-01T00:00:01Z", 80, 0.03, 7.5}));
  b.expiresAt = "2024-01-02T15:00:00Z";
  EXPECT_EQ(short_locate_from_update(b)->offer->expires_at, "2024-01-02T15:00:00Z");

  b = update_with_id();
  b.symbol = "GME";
  b.destination = "LOC1";
  b.status = "REJECTED_BY_USER";
  b.createdTime = 1999;
  b.message = "ignored";
  // The status comes through the update words, and the message is not carried over.
  ShortLocateRequest expected{"L1", "GME", "LOC1", "1970-01-01T00:00:01Z", std::nullopt, 0, S::Declined};
  EXPECT_EQ(*short_locate_from_update(b), expected);

  // An unformattable createdTime gives an empty created_at, while a missing one falls back to now;
  // the ISO texts of equal-width years sort in time order, so the string comparisons bracket it.
  b.createdTime = -1500;
  EXPECT_EQ(short_locate_from_update(b)->created_at, "");
  b.createdTime = -1000;
  EXPECT_EQ(short_locate_from_update(b)->created_at, "1969-12-31T23:59:59Z");
  b.createdTime.reset();
  std::string before = now_text();
  std::string created = short_locate_from_update(b)->created_at;
  std::string after = now_text();
  EXPECT_LE(before, created);
  EXPECT_LE(created, after);
}

TEST(ShortLocateRequest, FromOrder) {
  ShortLocateOrderWire w;
  w.orderId = 42;
  w.symbol = "GME";
  w.provider = "LOC1";
  w.requestedQuantity = 100;
  w.state = "LOCATE_OFFER_RECEIVED";
  w.createdTime = 1700000000123;
  w.offerPrice = 0.05;
  w.totalPrice = 9.0;  // kept as sent, never computed
  w.accountId = "A1";
  w.rejectReason = "ignored";
  // A numeric orderId becomes text, the state maps to Quoted, and without offerQuantity there is
  // no offer; accountId and rejectReason are not carried.
  ShortLocateRequest expected{"42", "GME", "LOC1", "2023-11-14T22:13:20Z", std::nullopt, 100, S::Quoted};
  EXPECT_EQ(short_locate_from_order(w), expected);

  w.offerQuantity = 50;
  // offerPrice becomes the rate and totalPrice is taken as the cost.
  EXPECT_EQ(short_locate_from_order(w).offer, (ShortLocateOffer{"", 50, 0.05, 9.0}));
  // expiresIn is formatted as a time in milliseconds, so 1000 gives the epoch plus one second, not
  // now plus one second.
  w.expiresIn = 1000;
  EXPECT_EQ(short_locate_from_order(w).offer->expires_at, "1970-01-01T00:00:01Z");

  w.orderId = -7;
  EXPECT_EQ(short_locate_from_order(w).id, "-7");

  // For orders, a createdTime of 0 or below falls back to now, unlike updates, where 0 gives the
  // epoch.
  for (std::int64_t created : {0, -5}) {
    w.createdTime = created;
    std::string before = now_text();
    std::string text = short_locate_from_order(w).created_at;
    EXPECT_LE(before, text);
    EXPECT_LE(text, now_text());
  }
}

}  // namespace
}  // namespace qorvane::dxtrade
