// The dxTrade side of the connect, run on the connection thread: log in as
// the platform's web application does in a browser, open the stream and
// read the first picture of the account, run the account phase, and hand
// the session to the terminal.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "trading/broker.hpp"
#include "trading/settings/config.hpp"
#include "dxtrade/dxtrade_timing.hpp"

namespace qorvane::dxtrade {

// The CSRF token of the login page: after the first `name="csrf"`, the
// text between the next `content="` and the double quote after it, taken
// as it is; empty when any of them is missing.
std::string scrape_csrf_token(std::string_view page);

// The production waits.
ConnectResult dxtrade_connect(const Config& config);
ConnectResult dxtrade_connect(const Config& config, const DxTradeTiming& timing);

}  // namespace qorvane::dxtrade
