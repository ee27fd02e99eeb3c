// URL pieces the HTTP agent and the WebSocket client need: query values
// written safely, a URL taken apart, a redirect target resolved, and the
// origin that decides where a session's cookies may go.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace qorvane::net {

// Every byte except the unreserved characters of RFC 3986 (letters, digits,
// "-", ".", "_", "~") as "%XX" with upper-case hex digits, so that a value
// holding "&", "#", "+", "%" or a blank stays one query value.
std::string percent_encode(std::string_view value);

struct Url {
  std::string scheme;  // lower case: "http", "https", "ws", "wss"
  std::string host;    // as written, without the brackets of an IPv6 literal
  std::uint16_t port = 0;  // the written port, else the scheme's default
  std::string target;  // path and query as written, "/" when empty

  // scheme, host and port, which must all match for a redirect to stay in
  // the session: "https://example.com:443".
  std::string origin() const;
};

// Takes an absolute URL apart; Error::Config with the parser's reason when
// it is not one (or its scheme has no default port).
Result<Url> parse_url(std::string_view url);

// The absolute URL a Location header names, relative to `base`.
Result<std::string> resolve_url(std::string_view base, std::string_view location);

// Same scheme, host (letter case ignored) and port.
bool same_origin(const Url& a, const Url& b);

}  // namespace qorvane::net
