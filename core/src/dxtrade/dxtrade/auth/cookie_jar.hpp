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
#include <utility>
#include <vector>

#include "net/http_agent.hpp"

namespace qorvane::dxtrade {

// Names compared exactly; no order.
using CookieMap = std::unordered_map<std::string, std::string>;

// The jar as the broker (terminal thread) and the stream reader's session
// refresh share it once the connect has handed the session over. It takes
// its lock for each use, only while a Cookie value is built or cookies are
// stored, never across a network exchange: the broker's account switch
// alone holds it for its whole request (`exchange`), and so takes the
// broker's HTTP agent's lock, and the diagnostic lines' for a refused
// switch, while it is held. Neither of those is ever held while the jar is
// taken, so the order is always the jar first.
//
// A session refresh waits for a running account switch: the Cookie value
// of its request is read only once the switch's request has ended, so it
// sends the cookies the switch left, and storing its own answer's cookies
// waits likewise for a switch begun meanwhile. Its request goes out with
// no lock held. The account it names comes from the account cell, read
// after the cookies; the switch names its account there before it takes
// the jar (and puts the old one back on a refusal), never holding both.
class CookieJar {
 public:
  explicit CookieJar(CookieMap cookies = {}) : cookies_(std::move(cookies)) {}

  // The Cookie value of the jar as it is now (cookie_header below).
  std::string header() const;
  // Stores the cookies of every Set-Cookie value, in order.
  void store(const std::vector<std::string>& set_cookie_values);
  void store(const net::HttpResponse& response);
  // A copy of the cookies as they are now.
  CookieMap cookies() const;

  // Runs `f` on the cookies with the jar locked throughout: for a request
  // whose answer replaces the cookies every other request would send.
  template <class F>
  decltype(auto) exchange(F&& f) {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::forward<F>(f)(cookies_);
  }

 private:
  mutable std::mutex mutex_;
  CookieMap cookies_;
};
using SharedCookieJar = std::shared_ptr<CookieJar>;

// Stores the cookies of every Set-Cookie header of the response, in order,
// into a map the caller owns (the connect's, or one inside `exchange`).
void store_set_cookies(CookieMap& jar, const net::HttpResponse& response);
// The same for Set-Cookie values already taken out of a response.
void store_set_cookie_values(CookieMap& jar, const std::vector<std::string>& values);

// "name=value" pairs joined with "; "; the empty text for an empty jar.
std::string cookie_header(const CookieMap& jar);

// The cookie names of a Cookie value, in its order: split at "; ", each
// piece cut before its first "=".
std::vector<std::string> cookie_names(std::string_view cookie_value);

}  // namespace qorvane::dxtrade
