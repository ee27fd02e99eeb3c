// The short-locate records of the dxTrade stream: the locate destinations,
// the locate orders ("SHORT_LOCATE_ORDER") and the update bodies of the
// four short-locate update types.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/record_reader.hpp"

namespace qorvane::dxtrade {

// Read from a "SHORT_LOCATE_DESTINATIONS" body; the codes reach the state in the order the server
// lists them.
struct ShortLocateDestinationsBody {
  std::vector<std::string> destinationCodes;

  bool operator==(const ShortLocateDestinationsBody&) const = default;
};

// Only orderId is required; the server leaves out what it has not filled in
// yet, which then reads as empty or zero (but a null is refused).
struct ShortLocateOrderWire {
  // The one field whose absence fails the read.
  std::int64_t orderId = 0;
  std::string accountId;
  std::string accountCode;
  std::int64_t createdTime = 0;
  std::string state;
  std::string symbol;
  std::int64_t requestedQuantity = 0;
  std::int64_t offerQuantity = 0;
  std::int64_t filledQuantity = 0;
  double offerPrice = 0.0;
  double fillPrice = 0.0;
  double totalPrice = 0.0;
  std::string provider;
  std::int64_t expiresIn = 0;
  // Kept optional, unlike the other text fields, so a missing reason stays apart from an empty
  // one.
  std::optional<std::string> rejectReason;

  bool operator==(const ShortLocateOrderWire&) const = default;
};

// Every field is optional because the four update types each send a different subset; the request
// builder refuses a body that has neither id nor requestId.
struct ShortLocateUpdateBody {
  std::optional<std::string> id;
  std::optional<std::string> requestId;
  std::optional<std::string> symbol;
  std::optional<std::int64_t> requestedQuantity;
  std::optional<std::int64_t> quantity;
  std::optional<std::string> destination;
  std::optional<std::string> status;
  std::optional<std::int64_t> availableQuantity;
  std::optional<double> rate;
  std::optional<double> ratePerShare;
  std::optional<double> totalCost;
  std::optional<std::string> expiresAt;
  std::optional<std::int64_t> expirationTime;
  std::optional<std::int64_t> createdTime;
  std::optional<std::string> message;

  bool operator==(const ShortLocateUpdateBody&) const = default;
};

}  // namespace qorvane::dxtrade

namespace qorvane::json {

// Tells the json record reader each member's wire key and kind; every key here equals the member's
// name.
template <>
struct RecordSpec<dxtrade::ShortLocateDestinationsBody> {
  using R = dxtrade::ShortLocateDestinationsBody;
  static constexpr std::string_view name = "ShortLocateDestinationsBody";
  static constexpr std::array fields = {
      field<&R::destinationCodes, kind::List<kind::Text>>("destinationCodes"),
  };
};

// Because orderId is Missing::Required, one order without it fails the whole list it came in, and
// parse_stream_message then gives Raw for that message.
template <>
struct RecordSpec<dxtrade::ShortLocateOrderWire> {
  using R = dxtrade::ShortLocateOrderWire;
  static constexpr std::string_view name = "ShortLocateOrderWire";
  // Plain (non-Opt) kinds leave the member at its default when the key is absent, as the struct's
  // comment says.
  static constexpr std::array fields = {
      field<&R::orderId, kind::Int64>("orderId", Missing::Required),
      field<&R::accountId, kind::Text>("accountId"),
      field<&R::accountCode, kind::Text>("accountCode"),
      field<&R::createdTime, kind::Int64>("createdTime"),
      field<&R::state, kind::Text>("state"),
      field<&R::symbol, kind::Text>("symbol"),
      field<&R::requestedQuantity, kind::Int64>("requestedQuantity"),
      field<&R::offerQuantity, kind::Int64>("offerQuantity"),
      field<&R::filledQuantity, kind::Int64>("filledQuantity"),
      field<&R::offerPrice, kind::Real>("offerPrice"),
      field<&R::fillPrice, kind::Real>("fillPrice"),
      field<&R::totalPrice, kind::Real>("totalPrice"),
      field<&R::provider, kind::Text>("provider"),
      field<&R::expiresIn, kind::Int64>("expiresIn"),
      field<&R::rejectReason, kind::OptText>("rejectReason"),
  };
};

// Opt kinds keep an absent key as nullopt, matching the optional members one for one.
template <>
struct RecordSpec<dxtrade::ShortLocateUpdateBody> {
  using R = dxtrade::ShortLocateUpdateBody;
  static constexpr std::string_view name = "ShortLocateUpdateBody";
  // expiresAt is kept as text and expirationTime as a number; both are read when present, and
  // neither replaces the other here.
  static constexpr std::array fields = {
      field<&R::id, kind::OptText>("id"),
      field<&R::requestId, kind::OptText>("requestId"),
      field<&R::symbol, kind::OptText>("symbol"),
      field<&R::requestedQuantity, kind::OptInt64>("requestedQuantity"),
      field<&R::quantity, kind::OptInt64>("quantity"),
      field<&R::destination, kind::OptText>("destination"),
      field<&R::status, kind::OptText>("status"),
      field<&R::availableQuantity, kind::OptInt64>("availableQuantity"),
      field<&R::rate, kind::OptReal>("rate"),
      field<&R::ratePerShare, kind::OptReal>("ratePerShare"),
      field<&R::totalCost, kind::OptReal>("totalCost"),
      field<&R::expiresAt, kind::OptText>("expiresAt"),
      field<&R::expirationTime, kind::OptInt64>("expirationTime"),
      field<&R::createdTime, kind::OptInt64>("createdTime"),
      field<&R::message, kind::OptText>("message"),
  };
};

}  // namespace qorvane::json
