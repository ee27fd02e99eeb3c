// The session's cookie jar: cookie names to values, nothing else. The
// attributes of a Set-Cookie (Path, Domain, Expires, ...) are dropped: a
// stored cookie never expires and goes with every request of the session,
// in the one Cookie header we build ourselves.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "net/http_agent.hpp"

namespace qorvane::dxtrade {

// Names compared exactly; no order.
using CookieMap = std::unordered_map<std::string, std::string>;

// The jar as the broker (terminal thread) and the stream reader's session
// refresh share it. Lock `mutex` for every use of `cookies`, never across a
// network exchange (the broker's account switch excepted), and never while
// holding the account cell.
struct CookieJar {
  std::mutex mutex;
  CookieMap cookies;
};
using SharedCookieJar = std::shared_ptr<CookieJar>;

// Stores the cookies of every Set-Cookie header of the response, in order.
// The caller holds the jar's lock or owns the map.
void store_set_cookies(CookieMap& jar, const net::HttpResponse& response);
// The same for Set-Cookie values already taken out of a response.
void store_set_cookie_values(CookieMap& jar, const std::vector<std::string>& values);

// "name=value" pairs joined with "; "; the empty text for an empty jar.
std::string cookie_header(const CookieMap& jar);

// The cookie names of a Cookie value, in its order: split at "; ", each
// piece cut before its first "=".
std::vector<std::string> cookie_names(std::string_view cookie_value);

}  // namespace qorvane::dxtrade
