/*
 * Sends the account switch POST and gives the caller either a plain success or failure
 * (switch_account) or the server's whole answer (switch_account_answer). The first wraps the
 * second. The second builds the URL, sends the switch header set with the jar's current cookies,
 * stores the answer's cookies, and logs a refusal.
 */
#include "dxtrade/auth/switch_account.hpp"

#include <fmt/format.h>

#include "base/debug.hpp"
#include "dxtrade/common_headers.hpp"
#include "net/url.hpp"

namespace qorvane::dxtrade::auth {

std::string switch_account_url(std::string_view base_url, std::string_view account_id) {
  // base_url is used as given, so a trailing "/" would give "//api"; the callers pass it through
  // trim_base_url first.
  return fmt::format("{}/api/accounts/switch?accountId={}", base_url, net::percent_encode(account_id));
}

Result<void> switch_account(net::HttpAgent& agent, std::string_view base_url, std::string_view csrf_token,
                            std::string_view account_id, CookieMap& jar) {
  auto answer = switch_account_answer(agent, base_url, csrf_token, account_id, jar);
  // Only a request that got no response reaches this line. A refusal counts as success here.
  if (!answer) return std::move(answer).error();
  return {};
}

Result<net::HttpOutcome> switch_account_answer(net::HttpAgent& agent, std::string_view base_url,
                                               std::string_view csrf_token, std::string_view account_id,
                                               CookieMap& jar) {
  // No body, but the Content-Type of the set goes out all the same.
  net::HttpOutcome outcome =
      agent.post(switch_account_url(base_url, account_id), account_switch_headers(base_url, csrf_token, cookie_header(jar)));
  // A transport failure has no response, so this return must come before the response is
  // dereferenced.
  if (outcome.is_transport_failure()) return Error::Http(outcome.transport_text());
  const net::HttpResponse& response = *outcome.response();
  // Cookies are stored before the status is checked, so a refused switch still updates the jar.
  store_set_cookies(jar, response);
  if (outcome.is_status_failure()) {
    // If the body cannot be read as text, the log line ends with an empty string.
    auto body = response.text();
    write_stderr_line(fmt::format("[auth] switch_account got {} for account {}: {}", response.status, account_id,
                                  body.ok() ? *body : std::string()));
  }
  // A refusal comes back as a value. DxTradeBroker::switch_account checks is_status_failure on it
  // and lets 409 pass.
  return outcome;
}

}  // namespace qorvane::dxtrade::auth
