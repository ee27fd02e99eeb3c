// The order and order-leg records that both brokers produce, with their JSON
// read forms (stream and REST) and the written form the order journal stores.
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

struct OrderLeg {
  std::optional<std::string> instrument;
  std::optional<std::string> positionEffect;
  std::optional<double> price;
  std::optional<double> legRatio;
  std::optional<double> quantity;
  std::optional<double> filledQuantity;
  std::optional<double> remainingQuantity;
  std::optional<double> averagePrice;

  bool operator==(const OrderLeg&) const = default;
};

// Field names follow the brokers' JSON keys. The declared order is the
// element order of the array form and the key order of the written form.
struct Order {
  std::optional<std::string> account;
  std::optional<std::string> orderId;
  std::optional<std::string> orderCode;
  std::optional<std::int64_t> version;
  std::optional<std::string> clientOrderId;
  std::optional<std::string> actionCode;
  std::optional<std::int64_t> legCount;
  std::optional<std::string> type;
  std::optional<std::string> instrument;
  std::optional<std::string> status;
  std::optional<bool> finalStatus;
  std::optional<std::string> side;
  std::optional<std::string> tif;
  std::optional<std::vector<OrderLeg>> legs;
  std::optional<std::string> issueTime;
  std::optional<std::string> transactionTime;
  std::optional<std::string> orderChainId;
  std::optional<double> quantity;
  std::optional<double> limitPrice;
  std::optional<double> averagePrice;
  std::optional<double> filledQuantity;
  std::optional<double> remainingQuantity;
  std::optional<std::string> rejectReason;
  std::optional<std::string> timeInForce;
  // Read only: never written.
  std::optional<json::KeptJson> instruments;
  std::optional<std::int64_t> createdTime;
  std::optional<std::int64_t> modifiedTime;
  std::optional<std::int64_t> lastFillTime;

  bool operator==(const Order&) const = default;
};

namespace json {

template <>
struct RecordSpec<OrderLeg> {
  static constexpr std::string_view name = "OrderLeg";
  static constexpr std::array fields = {
      field<&OrderLeg::instrument, kind::OptText>("instrument"),
      field<&OrderLeg::positionEffect, kind::OptText>("positionEffect"),
      field<&OrderLeg::price, kind::LenientReal>("price"),
      field<&OrderLeg::legRatio, kind::LenientReal>("legRatio"),
      field<&OrderLeg::quantity, kind::LenientReal>("quantity"),
      field<&OrderLeg::filledQuantity, kind::LenientReal>("filledQuantity"),
      field<&OrderLeg::remainingQuantity, kind::LenientReal>("remainingQuantity"),
      field<&OrderLeg::averagePrice, kind::LenientReal>("averagePrice"),
  };
};

template <>
struct RecordSpec<Order> {
  static constexpr std::string_view name = "Order";
  static constexpr std::array fields = {
      field<&Order::account, kind::OptText>("account"),
      field<&Order::orderId, kind::TextOrNumber>("orderId"),
      field<&Order::orderCode, kind::OptText>("orderCode"),
      field<&Order::version, kind::OptInt64>("version"),
      field<&Order::clientOrderId, kind::OptText>("clientOrderId"),
      field<&Order::actionCode, kind::OptText>("actionCode"),
      field<&Order::legCount, kind::OptInt64>("legCount"),
      field<&Order::type, kind::OptText>("type"),
      field<&Order::instrument, kind::OptText>("instrument"),
      field<&Order::status, kind::OptText>("status"),
      field<&Order::finalStatus, kind::OptBool>("finalStatus"),
      field<&Order::side, kind::OptText>("side"),
      field<&Order::tif, kind::OptText>("tif"),
      field<&Order::legs, kind::OptList<kind::Record<OrderLeg>>>("legs"),
      field<&Order::issueTime, kind::OptText>("issueTime"),
      field<&Order::transactionTime, kind::OptText>("transactionTime"),
      field<&Order::orderChainId, kind::TextOrNumber>("orderChainId"),
      field<&Order::quantity, kind::LenientReal>("quantity"),
      field<&Order::limitPrice, kind::LenientReal>("limitPrice"),
      field<&Order::averagePrice, kind::LenientReal>("averagePrice"),
      field<&Order::filledQuantity, kind::LenientReal>("filledQuantity"),
      field<&Order::remainingQuantity, kind::LenientReal>("remainingQuantity"),
      field<&Order::rejectReason, kind::OptText>("rejectReason"),
      field<&Order::timeInForce, kind::OptText>("timeInForce"),
      field<&Order::instruments, kind::OptValue>("instruments"),
      field<&Order::createdTime, kind::OptInt64>("createdTime"),
      field<&Order::modifiedTime, kind::OptInt64>("modifiedTime"),
      field<&Order::lastFillTime, kind::OptInt64>("lastFillTime"),
  };
};

}  // namespace json

// One order from a parsed JSON value (object or array form).
Result<Order> deserialize_order(simdjson::dom::element value);
// A JSON array of orders; the first failing element fails the whole list.
Result<std::vector<Order>> deserialize_orders(simdjson::dom::element value);
// The value of an order's `legs`: absent for null.
Result<std::optional<std::vector<OrderLeg>>> deserialize_order_leg(simdjson::dom::element value);

// The journal's written form: one compact JSON object with the 24 written
// members in declared order, absent values as null.
std::string write_order_json(const Order& order);
// Appends the written form to `out` (no allocation beyond growing `out`).
void append_order_json(const Order& order, std::string& out);

}  // namespace qorvane
