// The price entries of the dxTrade stream: one "QUOTE", "TRADE" or
// "SUMMARY" entry each, read as the server sends them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "json/record_reader.hpp"

namespace qorvane::dxtrade {

// Every member is optional, so each key of a quote may be absent and the record still shows which
// ones came.
struct QuoteWire {
  std::optional<std::string> symbol;
  std::optional<double> bid;
  std::optional<double> ask;
  std::optional<double> markPrice;
  std::optional<std::int64_t> date;

  bool operator==(const QuoteWire&) const = default;
};

// The last price is a double; volume, quantity, time and lastDirection are 64-bit integers taken
// as sent.
struct TradeWire {
  std::optional<std::string> symbol;
  std::optional<double> last;
  std::optional<std::int64_t> volume;
  std::optional<std::int64_t> quantity;
  std::optional<std::int64_t> time;
  std::optional<std::int64_t> lastDirection;

  bool operator==(const TradeWire&) const = default;
};

// The day prices come as numbers, as numbers in text, or as "NaN".
struct SummaryWire {
  // The five day prices use kind::FloatOrNan where quote and trade prices use OptReal;
  // openInterest and quantity stay plain optional integers.
  std::optional<std::string> symbol;
  std::optional<double> dayHigh;
  std::optional<double> dayLow;
  std::optional<double> dayOpen;
  std::optional<double> dayClosePrice;
  std::optional<double> prevDayClose;
  std::optional<std::int64_t> openInterest;
  std::optional<std::int64_t> quantity;

  // Defaulted equality compares the doubles directly, so if a day price holds a NaN value, two
  // otherwise identical summaries compare unequal.
  bool operator==(const SummaryWire&) const = default;
};

}  // namespace qorvane::dxtrade

namespace qorvane::json {

// In all three price specs each wire key equals its member's name, and none is marked
// Missing::Required.
template <>
struct RecordSpec<dxtrade::QuoteWire> {
  using R = dxtrade::QuoteWire;
  static constexpr std::string_view name = "QuoteWire";
  static constexpr std::array fields = {
      field<&R::symbol, kind::OptText>("symbol"),
      field<&R::bid, kind::OptReal>("bid"),
      field<&R::ask, kind::OptReal>("ask"),
      field<&R::markPrice, kind::OptReal>("markPrice"),
      field<&R::date, kind::OptInt64>("date"),
  };
};

template <>
struct RecordSpec<dxtrade::TradeWire> {
  using R = dxtrade::TradeWire;
  static constexpr std::string_view name = "TradeWire";
  static constexpr std::array fields = {
      field<&R::symbol, kind::OptText>("symbol"),
      field<&R::last, kind::OptReal>("last"),
      field<&R::volume, kind::OptInt64>("volume"),
      field<&R::quantity, kind::OptInt64>("quantity"),
      field<&R::time, kind::OptInt64>("time"),
      field<&R::lastDirection, kind::OptInt64>("lastDirection"),
  };
};

template <>
struct RecordSpec<dxtrade::SummaryWire> {
  using R = dxtrade::SummaryWire;
  static constexpr std::string_view name = "SummaryWire";
  // Each day price is read with kind::FloatOrNan.
  static constexpr std::array fields = {
      field<&R::symbol, kind::OptText>("symbol"),
      field<&R::dayHigh, kind::FloatOrNan>("dayHigh"),
      field<&R::dayLow, kind::FloatOrNan>("dayLow"),
      field<&R::dayOpen, kind::FloatOrNan>("dayOpen"),
      field<&R::dayClosePrice, kind::FloatOrNan>("dayClosePrice"),
      field<&R::prevDayClose, kind::FloatOrNan>("prevDayClose"),
      field<&R::openInterest, kind::OptInt64>("openInterest"),
      field<&R::quantity, kind::OptInt64>("quantity"),
  };
};

}  // namespace qorvane::json
