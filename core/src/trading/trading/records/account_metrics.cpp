/*
 * Reads one account's money figures from a parsed JSON value through the shared record reader.
 */
#include "trading/records/account_metrics.hpp"

namespace qorvane {

Result<std::optional<AccountMetrics>> deserialize_account_metrics(simdjson::dom::element value) {
  return json::read_as<json::kind::OptRecord<AccountMetrics>>(value);
}

}  // namespace qorvane
