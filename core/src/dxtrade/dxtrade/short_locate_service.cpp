/*
 * Sends the issue, accept and decline short-locate POSTs, each with its account and ids
 * percent-encoded into the query. short_locate_post logs the cookie names, posts with the common
 * headers and stores the returned cookies. A successful answer still becomes an error when
 * short_locate_refusal finds a FAILED or ERROR status. A failed exchange is read through
 * read_sls_response and reported with rejected_message's text when the body has one. Every step is
 * written with sls_log.
 */
#include "dxtrade/short_locate_service.hpp"

#include <fmt/format.h>
#include <simdjson.h>

#include "dxtrade/common_headers.hpp"
#include "dxtrade/dxtrade_broker.hpp"
#include "dxtrade/rest_reply.hpp"
#include "dxtrade/sls_log.hpp"
#include "net/url.hpp"
#include "base/utf8.hpp"

namespace qorvane::dxtrade {
namespace {

// The texts of one short-locate operation in its diagnostic lines and errors.
struct ShortLocateCall {
  std::string_view name;  // "issue", "accept", "decline"
  // Only issue sets this flag and log_rejection; accept and decline still return the same errors
  // but log less.
  bool log_cookies_received;
  bool log_rejection;
};

constexpr ShortLocateCall kIssue{"issue", true, true};
constexpr ShortLocateCall kAccept{"accept", false, false};
constexpr ShortLocateCall kDecline{"decline", false, false};

// One POST with its parameters in the query and no body, every step logged.
Result<void> short_locate_post(DxTradeBroker& broker, const ShortLocateCall& call, const std::string& url) {
  sls_log(fmt::format("[sls] POST {} ({})", url, call.name));
  log_cookie_keys(broker.cookies->cookies());
  const net::HttpOutcome outcome = broker.agent->post(url, common_headers(broker));
  if (outcome.succeeded()) {
    const net::HttpResponse& response = *outcome.response();
    // Cookies are stored before the body is judged, so a refused answer still updates the jar.
    broker.cookies->store(response);
    if (call.log_cookies_received) {
      if (std::size_t n = response.set_cookies().size(); n > 0) {
        sls_log(fmt::format("[sls] {} Set-Cookie received: {} cookies updated", call.name, n));
      }
    }
    const std::string body = answer_text_or_empty(response);
    sls_log(fmt::format("[sls] {} response ({}): {}", call.name, response.status, first_chars(body, 500)));
    // A 2xx answer can still refuse; the message becomes the error text, e.g. "Short locate issue
    // rejected: {message}".
    if (auto refusal = short_locate_refusal(body)) {
      if (call.log_rejection) sls_log(fmt::format("[sls] {} REJECTED by server: {}", call.name, *refusal));
      return Error::Http(fmt::format("Short locate {} rejected: {}", call.name, *refusal));
    }
    return {};
  }
  const std::string error = failure_text(outcome);
  // Also stores the cookies of an HTTP error answer; after a transport failure it gives the empty
  // text, so rejected_message finds nothing.
  const std::string body = read_sls_response(outcome, *broker.cookies);
  sls_log(fmt::format("[sls] {} FAILED: {} body={}", call.name, error, first_chars(body, 500)));
  // The server's own message wins over the client's generic failure text.
  if (auto rejected = rejected_message(body)) return Error::Http(std::move(*rejected));
  return Error::Http(fmt::format("Short locate {} failed: {}", call.name, error));
}

}  // namespace

std::optional<std::string> short_locate_refusal(std::string_view body) {
  simdjson::dom::parser parser;
  simdjson::dom::element root;
  // A body that is not JSON counts as no refusal, so the call succeeds.
  if (parser.parse(body.data(), body.size()).get(root)) return std::nullopt;
  std::string_view status;
  // A missing or non-string status, or any status other than these two, also counts as no refusal.
  if (root["status"].get(status) || (status != "FAILED" && status != "ERROR")) return std::nullopt;
  std::string_view message;
  // A refusal whose message is missing or not a string still refuses, with this fixed text.
  if (root["message"].get(message)) return std::string("unknown error");
  return std::string(message);
}

Result<void> DxTradeBroker::short_locate_issue(std::string_view symbol, std::int64_t quantity) {
  // With no account id known, an empty accountId is still sent.
  const std::string account = account_id->get().value_or("");
  return short_locate_post(*this, kIssue,
                           fmt::format("{}/api/shortlocate/issue?accountId={}&symbol={}&quantity={}", base_url,
                                       net::percent_encode(account), net::percent_encode(symbol),
                                       net::percent_encode(std::to_string(quantity))));
}

Result<void> DxTradeBroker::short_locate_accept(std::string_view short_locate_order_id) {
  const std::string account = account_id->get().value_or("");
  return short_locate_post(*this, kAccept,
                           fmt::format("{}/api/shortlocate/accept?accountId={}&shortLocateOrderId={}", base_url,
                                       net::percent_encode(account), net::percent_encode(short_locate_order_id)));
}

Result<void> DxTradeBroker::short_locate_decline(std::string_view locate_id) {
  const std::string account = account_id->get().value_or("");
  return short_locate_post(*this, kDecline,
                           fmt::format("{}/api/shortlocate/decline?accountId={}&locateId={}", base_url,
                                       net::percent_encode(account), net::percent_encode(locate_id)));
}

}  // namespace qorvane::dxtrade
