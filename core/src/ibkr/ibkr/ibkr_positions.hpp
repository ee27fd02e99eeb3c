// One account's positions and account metrics, read fresh from TWS.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "trading/records/account_metrics.hpp"
#include "base/error.hpp"
#include "ibkr/ibkr_timing.hpp"
#include "tws/tws_client.hpp"
#include "trading/records/position.hpp"

namespace qorvane {

// The 30 tags of the account-summary request, joined with commas.
extern const std::string_view kIbkrSummaryTags;

// The non-zero positions of `account` among all that TWS reports, in its
// order. Fails, after "[ibkr] failed to fetch positions: {}" on standard
// error, when the request cannot be sent, the connection ends before
// POSITION_END, or the end does not come within the bound: a failed fetch
// is never an account without positions.
Result<std::vector<Position>> fetch_ibkr_positions(tws::TwsClient& client, std::string_view account,
                                                   const IbkrTiming& timing = {});

// The account summary of `account` as metrics; absent when no number for
// the account arrived, when the request could not be sent, or (after a
// line on standard error) when the end does not come within the bound.
std::optional<AccountMetrics> fetch_ibkr_account_metrics(tws::TwsClient& client, std::string_view account,
                                                         const IbkrTiming& timing = {});

}  // namespace qorvane
