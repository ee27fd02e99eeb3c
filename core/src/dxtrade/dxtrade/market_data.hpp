// Market-data subscriptions and the order-history request on dxTrade: the
// server pushes quotes, depth, trades and orders on the stream only for
// what was asked for here. None of them fails the caller.
#pragma once

#include <string>
#include <vector>

namespace qorvane::dxtrade {

// {"instruments":[...]}
std::string instrument_subscription_body(const std::vector<std::string>& symbols);
// {"symbolsToAdd":[...],"symbolsToRemove":[]}
std::string quote_subscription_body(const std::vector<std::string>& symbols);
// Per symbol an ORDER item, then a COMPOSITE_REGIONAL item.
std::string depth_subscription_body(const std::vector<std::string>& add, const std::vector<std::string>& remove);
// The symbols as plain texts.
std::string time_and_sales_subscription_body(const std::vector<std::string>& add,
                                             const std::vector<std::string>& remove);

}  // namespace qorvane::dxtrade
