// The trade prints of the dxTrade stream: one "TIME_AND_SALE" group per
// symbol with its prints.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/record_reader.hpp"

namespace qorvane::dxtrade {

// Unlike the ladder's sizes, a print's size is a real.
struct TimeAndSaleEntryWire {
  // The print's time in a required 64-bit integer field; exchangeCode and type below may be absent
  // and then stay empty optionals.
  std::int64_t time = 0;
  std::optional<std::string> exchangeCode;
  double price = 0.0;
  double size = 0.0;
  std::optional<std::string> type;

  // Defaulted member-wise equality, so price and size are compared as exact doubles.
  bool operator==(const TimeAndSaleEntryWire&) const = default;
};

// One symbol's group: the symbol's name and its prints in the order the list gives them.
struct TimeAndSaleSymbolWire {
  std::string symbol;
  std::vector<TimeAndSaleEntryWire> list;

  bool operator==(const TimeAndSaleSymbolWire&) const = default;
};

}  // namespace qorvane::dxtrade

namespace qorvane::json {

// Reading a print fails unless time, price and size are all present (Missing::Required).
template <>
struct RecordSpec<dxtrade::TimeAndSaleEntryWire> {
  using R = dxtrade::TimeAndSaleEntryWire;
  static constexpr std::string_view name = "TimeAndSaleEntryWire";
  static constexpr std::array fields = {
      field<&R::time, kind::Int64>("time", Missing::Required),
      field<&R::exchangeCode, kind::OptText>("exchangeCode"),
      field<&R::price, kind::Real>("price", Missing::Required),
      field<&R::size, kind::Real>("size", Missing::Required),
      field<&R::type, kind::OptText>("type"),
  };
};

// Only symbol is marked required here; list is given no Missing rule, and each of its items is
// read by the TimeAndSaleEntryWire spec above.
template <>
struct RecordSpec<dxtrade::TimeAndSaleSymbolWire> {
  using R = dxtrade::TimeAndSaleSymbolWire;
  static constexpr std::string_view name = "TimeAndSaleSymbolWire";
  static constexpr std::array fields = {
      field<&R::symbol, kind::Text>("symbol", Missing::Required),
      field<&R::list, kind::List<kind::Record<dxtrade::TimeAndSaleEntryWire>>>("list"),
  };
};

}  // namespace qorvane::json
