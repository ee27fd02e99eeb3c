// Contracts as the TWS API describes them: what a request names and what a
// position, an open order, a symbol search or a contract-details reply
// carries. Plain values; IB's field names in snake case.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qorvane::tws {

struct TwsContract {
  std::int64_t con_id = 0;
  std::string symbol;
  std::string sec_type;  // STK, OPT, FUT, ...
  std::string last_trade_date_or_contract_month;
  double strike = 0.0;
  std::string right;
  std::string multiplier;
  std::string exchange;
  std::string primary_exchange;
  std::string currency;
  std::string local_symbol;
  std::string trading_class;
  std::string sec_id_type;
  std::string sec_id;
  std::string issuer_id;
  bool include_expired = false;

  bool operator==(const TwsContract&) const = default;
};

// A stock on SMART in USD: the contract of every order and look-up the
// terminal makes.
TwsContract us_stock(std::string symbol);

// One hit of SYMBOL_SAMPLES.
struct ContractDescription {
  TwsContract contract;  // con_id, symbol, sec_type, primary_exchange, currency, issuer_id
  std::vector<std::string> derivative_sec_types;
  std::string description;  // from server version 176

  bool operator==(const ContractDescription&) const = default;
};

struct SymbolSamples {
  std::int32_t req_id = 0;
  std::vector<ContractDescription> descriptions;

  bool operator==(const SymbolSamples&) const = default;
};

// One CONTRACT_DATA entry.
struct ContractDetails {
  std::int32_t req_id = -1;
  TwsContract contract;
  std::string market_name;
  double min_tick = 0.0;
  std::string order_types;
  std::string valid_exchanges;
  std::int32_t price_magnifier = 0;
  std::int32_t under_con_id = 0;
  std::string long_name;
  std::string contract_month;
  std::string industry;
  std::string category;
  std::string subcategory;
  std::string time_zone_id;
  std::string trading_hours;
  std::string liquid_hours;
  std::string ev_rule;
  double ev_multiplier = 0.0;
  std::vector<std::pair<std::string, std::string>> sec_id_list;
  std::int32_t agg_group = 0;
  std::string under_symbol;
  std::string under_sec_type;
  std::string market_rule_ids;
  std::string real_expiration_date;
  std::string stock_type;
  std::optional<double> min_size;
  std::optional<double> size_increment;
  std::optional<double> suggested_size_increment;

  bool operator==(const ContractDetails&) const = default;
};

}  // namespace qorvane::tws
