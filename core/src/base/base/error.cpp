/*
 * Turns an Error into the text the trader sees, by its kind, and turns a failed HTTP client
 * exchange into an Error::Http; status failures keep their body only when it is valid UTF-8.
 */
#include "base/error.hpp"

#include <fmt/format.h>

#include "base/utf8.hpp"

namespace qorvane {

std::string Error::to_string() const {
  switch (kind_) {
    case Kind::Config: return "config error: " + text_;
    case Kind::Login: return "login failed: " + text_;
    case Kind::Http: return "HTTP error: " + text_;
    case Kind::WebSocket: return "WebSocket error: " + text_;
    case Kind::Json: return "JSON error: " + text_;
    case Kind::Io: return "IO error: " + text_;
    case Kind::LiveAccountGuard: {
      // An absent flag shows as None, a present one as Some(true) or Some(false).
      const char* paper = !paper_money_ ? "None" : *paper_money_ ? "Some(true)" : "Some(false)";
      return fmt::format(
          "live account guard: account {} is not a paper account (paperMoney={}). "
          "Set allow_live = true to trade on live accounts.",
          text_, paper);
    }
  }
  // A kind value outside the cases above shows the bare payload text.
  return text_;
}

HttpFailure HttpFailure::transport(std::string text) {
  HttpFailure f;
  f.kind = Kind::Transport;
  f.transport_text = std::move(text);
  return f;
}

HttpFailure HttpFailure::status_failure(int status, std::string url, std::string raw_body) {
  HttpFailure f;
  f.kind = Kind::Status;
  f.status = status;
  f.url = std::move(url);
  // A body that is not valid UTF-8 stays absent, so http_error then prints nothing after the
  // colon.
  if (is_valid_utf8(raw_body)) f.body = std::move(raw_body);
  return f;
}

Error http_error(HttpFailure failure) {
  if (failure.kind == HttpFailure::Kind::Transport) return Error::Http(std::move(failure.transport_text));
  // For example status 404 with an absent body gives "HTTP 404 from <url>: ".
  return Error::Http(fmt::format("HTTP {} from {}: {}", failure.status, failure.url,
                                 failure.body ? *failure.body : std::string()));
}

}  // namespace qorvane
