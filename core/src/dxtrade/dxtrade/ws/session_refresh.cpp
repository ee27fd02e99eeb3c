#include "dxtrade/ws/session_refresh.hpp"

#include <fmt/format.h>

#include "base/debug.hpp"
#include "dxtrade/auth/switch_account.hpp"
#include "dxtrade/common_headers.hpp"
#include "dxtrade/sls_log.hpp"

namespace qorvane::dxtrade {

net::HeaderList session_refresh_headers(const SessionRefresh& session, std::string_view cookie) {
  return {
      {"Content-Type", std::string(kJsonContentType)},
      {"Accept", std::string(kScriptAccept)},
      {"X-Requested-With", std::string(kXmlHttpRequest)},
      {"X-CSRF-Token", session.csrf_token},
      {"X-Atmosphere-tracking-id", session.tracking_id},
      {"Cookie", std::string(cookie)},
      {"Origin", session.base_url},
      {"Referer", session.base_url + "/"},
      {"Sec-Fetch-Dest", "empty"},
      {"Sec-Fetch-Mode", "cors"},
      {"Sec-Fetch-Site", "same-origin"},
  };
}

namespace {

// One refresh request naming `account`, its cookies stored and its outcome
// logged.
void send_refresh(const SessionRefresh& session, const std::string& cookie, const std::string& account,
                  std::chrono::milliseconds timeout) {
  // A fresh agent for this one request: the broker's stays the broker's.
  std::unique_ptr<net::HttpAgent> agent = make_dxtrade_agent(timeout);
  net::HttpOutcome outcome =
      agent->post(auth::switch_account_url(session.base_url, account), session_refresh_headers(session, cookie));
  if (outcome.is_transport_failure()) {
    sls_log(fmt::format("[ws] HTTP session refresh FAILED: {} (connection/timeout error)", outcome.transport_text()));
    return;
  }
  const net::HttpResponse& response = *outcome.response();
  const std::vector<std::string> set_cookies = response.set_cookies();
  session.cookies->store(set_cookies);
  if (response.status < 400) {
    if (!set_cookies.empty()) {
      sls_log(fmt::format("[ws] HTTP session refresh: {} Set-Cookie headers merged", set_cookies.size()));
    }
    debug_line([&] { return fmt::format("[ws] HTTP session refresh OK (status={})", response.status); });
  } else if (response.status == 409) {
    debug_line([] { return std::string("[ws] HTTP session refresh OK (status=409, already on account)"); });
  } else {
    sls_log(fmt::format("[ws] HTTP session refresh FAILED: HTTP {} (cookies updated: {})", response.status,
                        !set_cookies.empty()));
  }
}

}  // namespace

void refresh_session(const SessionRefresh& session, std::chrono::milliseconds timeout) {
  // The trader may switch account while a refresh is on its way, and the
  // platform may take the refresh last, back to the account it named. Once
  // its cookies are stored (after any switch that held the jar meanwhile),
  // a refresh that finds the account moved names the current one again;
  // three requests at most.
  constexpr int kMostRequests = 3;
  for (int sent = 0; sent < kMostRequests; ++sent) {
    // Copied one lock at a time; neither is held across the request.
    const std::string cookie = session.cookies->header();
    const std::string account = session.account_id->get().value_or(std::string());
    send_refresh(session, cookie, account, timeout);
    if (session.account_id->get().value_or(std::string()) == account) return;
  }
}

}  // namespace qorvane::dxtrade
