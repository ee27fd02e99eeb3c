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

// Where a redirect may take a session: `target` (the Location resolved
// against the URL that answered) taken apart, when it has the scheme, host
// and port of `origin`, the URL the session's request began at. Anything
// else (another host or port, another scheme, https down to http, a target
// that cannot be read) is refused with the text "refused redirect to
// {location}: it leaves {origin}", `location` as the server wrote it.
BasicResult<Url, std::string> redirect_within_origin(const Url& origin, std::string_view target,
                                                     std::string_view location);

}  // namespace qorvane::net
