// What the stream reader needs to repeat the account switch request on its
// own every so often, so that the web session the REST calls depend on
// does not expire while the terminal only listens.
#pragma once

#include <chrono>
#include <string>

#include "dxtrade/account_cell.hpp"
#include "dxtrade/auth/cookie_jar.hpp"
#include "net/http_agent.hpp"

namespace qorvane::dxtrade {

struct SessionRefresh {
  std::string base_url;
  std::string csrf_token;
  std::string tracking_id;
  // The broker's own jar and account cell: what one stores, the other sends.
  SharedCookieJar cookies;
  SharedAccountCell account_id;
};

// The 11 headers of the refresh request, in order.
net::HeaderList session_refresh_headers(const SessionRefresh& session, std::string_view cookie);

// POSTs the switch to the current account with a fresh agent (browser
// User-Agent, `timeout`), stores the answer's cookies (any status) and
// logs the outcome; again, naming the account then current, when a switch
// moved it meanwhile (three requests at most). Never fails; the body is
// never read.
void refresh_session(const SessionRefresh& session, std::chrono::milliseconds timeout);

}  // namespace qorvane::dxtrade
