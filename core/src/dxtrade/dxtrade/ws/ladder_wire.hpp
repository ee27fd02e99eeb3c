// The market-depth records of the dxTrade stream: one "LADDER" book per
// symbol and model filter, its price levels and the market makers at each.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "json/record_reader.hpp"

namespace qorvane::dxtrade {

// One market maker's entry at a price level; its size is a whole count held in 64 bits.
struct LadderExchangeWire {
  std::string exchangeCode;
  std::int64_t size = 0;

  bool operator==(const LadderExchangeWire&) const = default;
};

// A price level: price as a double, size as a 64-bit count, and the market makers at that price,
// each read with LadderExchangeWire's spec.
struct LadderLevelWire {
  double price = 0.0;
  std::int64_t size = 0;
  std::vector<LadderExchangeWire> marketMakerTOs;

  bool operator==(const LadderLevelWire&) const = default;
};

// modelFilter tells the book kind: "ORDER" books are the ones the screen shows.
struct LadderSymbolWire {
  std::string symbol;
  std::string modelFilter;

  bool operator==(const LadderSymbolWire&) const = default;
};

// A whole book: the symbol record, then bids and asks as lists of levels.
struct LadderBookWire {
  LadderSymbolWire orderBookSymbol;
  std::vector<LadderLevelWire> bids;
  std::vector<LadderLevelWire> asks;

  bool operator==(const LadderBookWire&) const = default;
};

}  // namespace qorvane::dxtrade

namespace qorvane::json {

// Across these specs, Missing::Required marks exchangeCode, a level's price and size, both symbol
// fields and orderBookSymbol; a maker's size and the three lists carry no such mark.
template <>
struct RecordSpec<dxtrade::LadderExchangeWire> {
  using R = dxtrade::LadderExchangeWire;
  static constexpr std::string_view name = "LadderExchangeWire";
  static constexpr std::array fields = {
      field<&R::exchangeCode, kind::Text>("exchangeCode", Missing::Required),
      field<&R::size, kind::Int64>("size"),
  };
};

template <>
struct RecordSpec<dxtrade::LadderLevelWire> {
  using R = dxtrade::LadderLevelWire;
  static constexpr std::string_view name = "LadderLevelWire";
  static constexpr std::array fields = {
      field<&R::price, kind::Real>("price", Missing::Required),
      field<&R::size, kind::Int64>("size", Missing::Required),
      field<&R::marketMakerTOs, kind::List<kind::Record<dxtrade::LadderExchangeWire>>>("marketMakerTOs"),
  };
};

template <>
struct RecordSpec<dxtrade::LadderSymbolWire> {
  using R = dxtrade::LadderSymbolWire;
  static constexpr std::string_view name = "LadderSymbolWire";
  // Both text fields are required, so a book's symbol record always names a symbol and a model
  // filter together.
  static constexpr std::array fields = {
      field<&R::symbol, kind::Text>("symbol", Missing::Required),
      field<&R::modelFilter, kind::Text>("modelFilter", Missing::Required),
  };
};

template <>
struct RecordSpec<dxtrade::LadderBookWire> {
  using R = dxtrade::LadderBookWire;
  static constexpr std::string_view name = "LadderBookWire";
  // orderBookSymbol is a nested record read with LadderSymbolWire's spec, not flattened into the
  // book.
  static constexpr std::array fields = {
      field<&R::orderBookSymbol, kind::Record<dxtrade::LadderSymbolWire>>("orderBookSymbol", Missing::Required),
      field<&R::bids, kind::List<kind::Record<dxtrade::LadderLevelWire>>>("bids"),
      field<&R::asks, kind::List<kind::Record<dxtrade::LadderLevelWire>>>("asks"),
  };
};

}  // namespace qorvane::json
