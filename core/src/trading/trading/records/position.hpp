// An open position and the key by which dxTrade identifies it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include "json/kept_json.hpp"
#include <simdjson.h>

#include "base/error.hpp"
#include "json/record_reader.hpp"

namespace qorvane {

// Both members are optional, and the defaulted == compares them member by member, so two keys with
// both members absent compare equal.
struct PositionKey {
  std::optional<std::string> instrumentId;
  std::optional<std::string> positionCode;

  bool operator==(const PositionKey&) const = default;
};

// The numbers here are read with kind OptReal, not the LenientReal kind the order records use; the
// two times are 64-bit integers.
struct Position {
  std::optional<std::string> uid;
  std::optional<std::string> accountId;
  std::optional<PositionKey> positionKey;
  std::optional<double> quantity;  // negative for a short position
  std::optional<double> cost;
  std::optional<double> costBasis;
  std::optional<double> openCost;
  std::optional<double> marginRate;
  std::optional<std::int64_t> time;
  std::optional<std::int64_t> modifiedTime;
  std::optional<std::string> userLogin;
  // takeProfit and stopLoss are kept as JSON values read with kind OptValue; this file gives them
  // no field layout of their own.
  std::optional<json::KeptJson> takeProfit;
  std::optional<json::KeptJson> stopLoss;
  std::optional<std::string> symbol;

  bool operator==(const Position&) const = default;
};

namespace json {

template <>
struct RecordSpec<PositionKey> {
  static constexpr std::string_view name = "PositionKey";
  // instrumentId is read with kind TextOrNumber and positionCode with OptText; each key is spelled
  // as its member.
  static constexpr std::array fields = {
      field<&PositionKey::instrumentId, kind::TextOrNumber>("instrumentId"),
      field<&PositionKey::positionCode, kind::OptText>("positionCode"),
  };
};

template <>
struct RecordSpec<Position> {
  static constexpr std::string_view name = "Position";
  // There is one entry per member, in the struct's declaration order, with each JSON key spelled
  // as its member; positionKey is read with kind OptRecord<PositionKey>, so it uses the table
  // above.
  static constexpr std::array fields = {
      field<&Position::uid, kind::OptText>("uid"),
      field<&Position::accountId, kind::OptText>("accountId"),
      field<&Position::positionKey, kind::OptRecord<PositionKey>>("positionKey"),
      field<&Position::quantity, kind::OptReal>("quantity"),
      field<&Position::cost, kind::OptReal>("cost"),
      field<&Position::costBasis, kind::OptReal>("costBasis"),
      field<&Position::openCost, kind::OptReal>("openCost"),
      field<&Position::marginRate, kind::OptReal>("marginRate"),
      field<&Position::time, kind::OptInt64>("time"),
      field<&Position::modifiedTime, kind::OptInt64>("modifiedTime"),
      field<&Position::userLogin, kind::OptText>("userLogin"),
      field<&Position::takeProfit, kind::OptValue>("takeProfit"),
      field<&Position::stopLoss, kind::OptValue>("stopLoss"),
      field<&Position::symbol, kind::OptText>("symbol"),
  };
};

}  // namespace json

// Defined as json::read<Position> over the table above; a failed read comes back as the Result's
// error.
Result<Position> deserialize_position(simdjson::dom::element value);
// The value of a position's `positionKey`: absent for null.
Result<std::optional<PositionKey>> deserialize_position_key(simdjson::dom::element value);

}  // namespace qorvane
