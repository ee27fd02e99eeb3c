// The description of one tradable instrument, as the brokers report it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <simdjson.h>

#include "base/error.hpp"
#include "json/record_reader.hpp"
#include "json/text_fields.hpp"

namespace qorvane {

struct Instrument {
  std::optional<std::string> id;
  std::optional<std::string> symbol;
  std::optional<std::string> description;
  std::optional<std::string> type;
  std::optional<std::string> subtype;
  std::optional<std::string> currency;
  std::optional<std::int32_t> currencyPrecision;
  std::optional<std::int32_t> precision;
  std::optional<double> pipsSize;
  std::optional<double> quantityIncrement;
  std::optional<std::int32_t> quantityPrecision;
  std::optional<double> priceIncrement;
  std::optional<double> lotSize;
  std::optional<double> multiplier;
  std::optional<bool> open;
  std::optional<std::string> tradingHours;
  std::optional<json::TextFields> additionalFields;

  bool operator==(const Instrument&) const = default;
};

namespace json {

template <>
struct RecordSpec<Instrument> {
  static constexpr std::string_view name = "Instrument";
  static constexpr std::array fields = {
      field<&Instrument::id, kind::TextOrNumber>("id"),
      field<&Instrument::symbol, kind::OptText>("symbol"),
      field<&Instrument::description, kind::OptText>("description"),
      field<&Instrument::type, kind::OptText>("type"),
      field<&Instrument::subtype, kind::OptText>("subtype"),
      field<&Instrument::currency, kind::OptText>("currency"),
      field<&Instrument::currencyPrecision, kind::OptInt32>("currencyPrecision"),
      field<&Instrument::precision, kind::OptInt32>("precision"),
      field<&Instrument::pipsSize, kind::OptReal>("pipsSize"),
      field<&Instrument::quantityIncrement, kind::OptReal>("quantityIncrement"),
      field<&Instrument::quantityPrecision, kind::OptInt32>("quantityPrecision"),
      field<&Instrument::priceIncrement, kind::OptReal>("priceIncrement"),
      field<&Instrument::lotSize, kind::OptReal>("lotSize"),
      field<&Instrument::multiplier, kind::OptReal>("multiplier"),
      field<&Instrument::open, kind::OptBool>("open"),
      field<&Instrument::tradingHours, kind::OptText>("tradingHours"),
      field<&Instrument::additionalFields, kind::OptFields>("additionalFields"),
  };
};

}  // namespace json

// One instrument from a parsed value (an element of a stream's list).
Result<Instrument> deserialize_instrument(simdjson::dom::element value);
// One instrument straight from JSON text (an HTTP body): members are read in
// text order and a repeated key is refused ("duplicate field `symbol`").
Result<Instrument> deserialize_instrument(std::string_view json_text);

}  // namespace qorvane
