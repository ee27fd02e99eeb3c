// What the broker's REST calls make of an exchange: the answer's text, or
// the failure as the trader reads it in the status line.
#pragma once

#include <string>
#include <string_view>

#include "base/error.hpp"
#include "net/http_agent.hpp"

namespace qorvane::dxtrade {

// A success's body as text (Error::Io when it cannot be read); a status or
// transport failure through the HTTP error helper (Error::Http).
Result<std::string> reply_text(const net::HttpOutcome& outcome);

// A success's body for a JSON reader, pointing into `outcome`. A failure
// comes back through the HTTP error helper (Error::Http); a body broken off
// by the deadline as Error::Io with the client's own text, one broken off
// otherwise (a dropped connection) as Error::Io "Failed to read JSON: {}".
Result<std::string_view> json_reply_body(const net::HttpOutcome& outcome);

// A success's body as text; the empty text when it cannot be read. For the
// answers that are only logged.
std::string answer_text_or_empty(const net::HttpResponse& response);

// The HTTP client's text of a failed exchange, for diagnostic lines.
std::string failure_text(const net::HttpOutcome& outcome);

}  // namespace qorvane::dxtrade
