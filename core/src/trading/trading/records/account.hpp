// A trading account of one login, and the latest prices of one symbol.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qorvane {

struct Account {
  std::string id;  // the key accounts are compared by
  std::optional<std::string> account_code;  // shown in preference to id
  std::optional<std::string> cash_type;
  std::optional<std::vector<std::string>> trade_asset_types;
  std::optional<std::string> currency;
  std::optional<bool> paper_money;  // true: a simulated account

  bool operator==(const Account&) const = default;
};

struct Quote {
  std::optional<double> bid;
  std::optional<double> ask;
  std::optional<double> last;  // last trade or mark price
  std::optional<std::int64_t> time;
  std::optional<std::int64_t> volume;
  std::string symbol;

  bool operator==(const Quote&) const = default;
};

}  // namespace qorvane
