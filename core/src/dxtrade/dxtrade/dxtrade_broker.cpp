/*
 * Constructs the dxTrade session record and provides the broker members that make no request.
 * Positions and orders come back as empty lists, the name is fixed, disconnect does nothing, and
 * fetches_see_account reports false.
 */
#include "dxtrade/dxtrade_broker.hpp"

#include <utility>

namespace qorvane::dxtrade {

// Every argument is moved into a const field. After construction only the objects behind the
// cookies and account_id pointers can change.
DxTradeBroker::DxTradeBroker(std::string base_url, std::string csrf_token, std::string tracking_id,
                             std::optional<std::string> route, std::unique_ptr<net::HttpAgent> agent,
                             SharedCookieJar cookies, SharedAccountCell account_id, bool allow_live,
                             std::shared_ptr<RandomSource> random)
    : base_url(std::move(base_url)),
      csrf_token(std::move(csrf_token)),
      tracking_id(std::move(tracking_id)),
      route(std::move(route)),
      agent(std::move(agent)),
      cookies(std::move(cookies)),
      account_id(std::move(account_id)),
      allow_live(allow_live),
      random(std::move(random)) {}

Result<std::vector<Position>> DxTradeBroker::fetch_positions() { return std::vector<Position>{}; }

Result<std::vector<Order>> DxTradeBroker::fetch_orders() { return std::vector<Order>{}; }

std::string_view DxTradeBroker::name() const { return "dxtrade"; }

void DxTradeBroker::disconnect() {}

bool DxTradeBroker::fetches_see_account() const { return false; }

}  // namespace qorvane::dxtrade
