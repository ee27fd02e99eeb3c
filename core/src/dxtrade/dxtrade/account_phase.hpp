// The account phase of the dxTrade connect, after the login and the first
// stream: make the target account current (switch, let the stream settle,
// a new stream when the account changed), refuse a live account unless
// allowed, and make sure the account has a default STOCK order route.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "trading/account_state.hpp"
#include "dxtrade/auth/cookie_jar.hpp"
#include "dxtrade/dxtrade_timing.hpp"
#include "dxtrade/ws/ws_connect.hpp"
#include "base/error.hpp"
#include "net/http_agent.hpp"

namespace qorvane::dxtrade {

// Switches to `target` (always asking the server, also when it is current
// already), waits, drains the stream into its state, and opens a new stream
// when the first one's account was not the target; `stream` may be
// replaced whole. The short-locate lists of the old stream fill empty lists
// of the new one. Fails only when the switch gets no response or the new
// stream cannot be opened. The connect owns the jar here (no lock).
Result<void> switch_to_target_account(net::HttpAgent& agent, std::string_view base_url, std::string_view csrf_token,
                                      CookieMap& jar, const std::optional<std::string>& target, WsConnection& stream,
                                      const DxTradeTiming& timing);

// Error::LiveAccountGuard unless live trading is allowed or the current
// account is a paper account ("unknown" when there is none).
Result<void> check_live_account(bool allow_live, const AccountState& state);

// The STOCK route of the current account; when the user settings name none
// for it, writes "DEFAULT_ORDER_ROUTE_{target} STOCK" (over the stream,
// else over REST) and takes that value. Never fails.
std::optional<std::string> ensure_default_stock_route(net::HttpAgent& agent, std::string_view base_url,
                                                      std::string_view csrf_token, const CookieMap& jar,
                                                      const std::optional<std::string>& target,
                                                      const AccountState& state, net::WebSocket& socket,
                                                      const DxTradeTiming& timing);

}  // namespace qorvane::dxtrade
