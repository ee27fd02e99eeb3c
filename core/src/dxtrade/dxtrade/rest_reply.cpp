/*
 * Turns an HTTP outcome into the Result forms the broker's REST calls use: failures go through
 * http_error_from_client, and successful bodies come back as owned text, as a view into the
 * outcome, or as empty text for logging.
 */
#include "dxtrade/rest_reply.hpp"

namespace qorvane::dxtrade {

Result<std::string> reply_text(const net::HttpOutcome& outcome) {
  if (!outcome.succeeded()) return http_error_from_client(outcome);
  return outcome.response()->text();
}

Result<std::string_view> json_reply_body(const net::HttpOutcome& outcome) {
  if (!outcome.succeeded()) return http_error_from_client(outcome);
  const net::HttpResponse& response = *outcome.response();
  if (const auto& broken = response.body_error) {
    // A timeout says so, not that the reply is bad JSON.
    if (broken->kind == net::TransportError::TimedOut) return Error::Io(broken->text);
    return Error::Io("Failed to read JSON: " + broken->text);
  }
  // The view borrows the response body, so it is valid only while `outcome` lives.
  return std::string_view(response.body);
}

std::string answer_text_or_empty(const net::HttpResponse& response) {
  auto text = response.text();
  return text.ok() ? std::move(text).value() : std::string();
}

std::string failure_text(const net::HttpOutcome& outcome) { return http_error_from_client(outcome).message(); }

}  // namespace qorvane::dxtrade
