// The money figures of one account.
#pragma once

#include <optional>

#include <simdjson.h>

#include "base/error.hpp"
#include "json/record_reader.hpp"

namespace qorvane {

// Every figure is optional, so the record has no required member and a fully empty record is a
// valid value.
struct AccountMetrics {
  std::optional<double> availableFunds;
  std::optional<double> openPl;
  std::optional<double> equity;
  std::optional<double> initialMargin;
  std::optional<double> maintenanceMargin;
  std::optional<double> netLiquidation;
  std::optional<double> cashWithoutLoan;
  std::optional<double> stockBuyingPower;
  std::optional<double> settledFunds;
  std::optional<double> dayClosedPl;
  std::optional<double> dayNetPl;
  std::optional<double> dayOpenPl;

  // The defaulted equality compares each double with ==, so two records that both hold NaN in the
  // same figure compare unequal.
  bool operator==(const AccountMetrics&) const = default;
};

namespace json {

// Maps each member to the JSON key it is read from; the key strings are what the reader matches,
// so renaming a member must leave its key text as the broker sends it.
template <>
struct RecordSpec<AccountMetrics> {
  static constexpr std::string_view name = "AccountMetrics";
  // One entry per member, twelve in all; a member added to the struct but not listed here is not
  // read by this spec.
  static constexpr std::array fields = {
      field<&AccountMetrics::availableFunds, kind::OptReal>("availableFunds"),
      field<&AccountMetrics::openPl, kind::OptReal>("openPl"),
      field<&AccountMetrics::equity, kind::OptReal>("equity"),
      field<&AccountMetrics::initialMargin, kind::OptReal>("initialMargin"),
      field<&AccountMetrics::maintenanceMargin, kind::OptReal>("maintenanceMargin"),
      field<&AccountMetrics::netLiquidation, kind::OptReal>("netLiquidation"),
      field<&AccountMetrics::cashWithoutLoan, kind::OptReal>("cashWithoutLoan"),
      field<&AccountMetrics::stockBuyingPower, kind::OptReal>("stockBuyingPower"),
      field<&AccountMetrics::settledFunds, kind::OptReal>("settledFunds"),
      field<&AccountMetrics::dayClosedPl, kind::OptReal>("dayClosedPl"),
      field<&AccountMetrics::dayNetPl, kind::OptReal>("dayNetPl"),
      field<&AccountMetrics::dayOpenPl, kind::OptReal>("dayOpenPl"),
  };
};

}  // namespace json

// The `allMetrics` of a metrics message: absent for null.
Result<std::optional<AccountMetrics>> deserialize_account_metrics(simdjson::dom::element value);

}  // namespace qorvane
