// A short-locate request (or offer) as the account state keeps it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qorvane {

enum class ShortLocateStatus : std::uint8_t { Pending, Quoted, Accepted, Declined, Expired, Failed };

// "Pending", "Quoted", ... as diagnostic lines print the status.
std::string_view short_locate_status_name(ShortLocateStatus status);

struct ShortLocateOffer {
  std::string expires_at;
  std::int64_t quantity = 0;
  double price_per_share = 0.0;
  double total_cost = 0.0;

  bool operator==(const ShortLocateOffer&) const = default;
};

struct ShortLocateRequest {
  std::string id;  // requests with equal ids replace each other
  std::string symbol;
  std::string destination;
  std::string created_at;  // "%Y-%m-%dT%H:%M:%SZ" in UTC, or empty
  std::optional<ShortLocateOffer> offer;
  std::int64_t requested_quantity = 0;
  ShortLocateStatus status = ShortLocateStatus::Pending;

  bool operator==(const ShortLocateRequest&) const = default;
};

}  // namespace qorvane
