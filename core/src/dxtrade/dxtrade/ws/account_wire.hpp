// The account records of the dxTrade stream: the accounts of the login
// ("ACCOUNTS") and the metrics of one account ("ACCOUNT_METRICS").
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "trading/records/account_metrics.hpp"
#include "json/record_reader.hpp"

namespace qorvane::dxtrade {

// An account as the stream sends it; its id may be a number or a text.
struct DxTradeAccount {
  // Kept as the raw JSON value, not turned into text, so whatever type the stream sends survives
  // until json_value_text renders it.
  nlohmann::json id;
  std::optional<std::string> accountCode;
  std::optional<bool> paperMoney;
  std::optional<std::string> cashType;
  std::optional<std::vector<std::string>> tradeAssetTypes;
  std::optional<std::string> currency;

  // Defaulted equality compares every member, the id as JSON, so an id sent as 5 and one sent as
  // "5" are not equal here.
  bool operator==(const DxTradeAccount&) const = default;
};

// The ACCOUNTS body: an optional current account plus the list of available ones, both of the same
// DxTradeAccount shape.
struct AccountsBody {
  std::optional<DxTradeAccount> currentAccount;
  std::vector<DxTradeAccount> availableAccounts;

  bool operator==(const AccountsBody&) const = default;
};

// allMetrics reuses the terminal's own AccountMetrics record rather than a wire-only type.
struct AccountMetricsBody {
  std::optional<AccountMetrics> allMetrics;

  bool operator==(const AccountMetricsBody&) const = default;
};

}  // namespace qorvane::dxtrade

namespace qorvane::json {

// Each RecordSpec pairs a member with its wire key and read kind; only id is marked
// Missing::Required in this one.
template <>
struct RecordSpec<dxtrade::DxTradeAccount> {
  using R = dxtrade::DxTradeAccount;
  static constexpr std::string_view name = "DxTradeAccount";
  static constexpr std::array fields = {
      field<&R::id, kind::Value>("id", Missing::Required),
      field<&R::accountCode, kind::OptText>("accountCode"),
      field<&R::paperMoney, kind::OptBool>("paperMoney"),
      field<&R::cashType, kind::OptText>("cashType"),
      field<&R::tradeAssetTypes, kind::OptList<kind::Text>>("tradeAssetTypes"),
      field<&R::currency, kind::OptText>("currency"),
  };
};

template <>
struct RecordSpec<dxtrade::AccountsBody> {
  using R = dxtrade::AccountsBody;
  static constexpr std::string_view name = "AccountsBody";
  // currentAccount and each entry of availableAccounts are read with the same DxTradeAccount spec,
  // so an account reads alike in either place.
  static constexpr std::array fields = {
      field<&R::currentAccount, kind::OptRecord<dxtrade::DxTradeAccount>>("currentAccount",
                                                                          Missing::RequiredInArray),
      field<&R::availableAccounts, kind::List<kind::Record<dxtrade::DxTradeAccount>>>("availableAccounts"),
  };
};

template <>
struct RecordSpec<dxtrade::AccountMetricsBody> {
  using R = dxtrade::AccountMetricsBody;
  static constexpr std::string_view name = "AccountMetricsBody";
  static constexpr std::array fields = {
      field<&R::allMetrics, kind::OptRecord<AccountMetrics>>("allMetrics"),
  };
};

}  // namespace qorvane::json
