/*
 * Turns HTTP outcomes into reply text or an error message. Failed outcomes are mapped through
 * http_error_from_client; an unreadable body in answer_text_or_empty gives empty text.
 */
#include "dxtrade/rest_reply.hpp"

namespace qorvane::dxtrade {

Result<std::string> reply_text(const net::HttpOutcome& outcome) {
  if (!outcome.succeeded()) return http_error_from_client(outcome);
  return outcome.response()->text();
}

std::string answer_text_or_empty(const net::HttpResponse& response) {
  auto text = response.text();
  return text.ok() ? std::move(text).value() : std::string();
}

std::string failure_text(const net::HttpOutcome& outcome) { return http_error_from_client(outcome).message(); }

}  // namespace qorvane::dxtrade
