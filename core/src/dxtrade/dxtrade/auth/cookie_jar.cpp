/*
 * Set-Cookie values are parsed into a name-to-value map, and the map is joined back into one
 * Cookie value. The CookieJar methods run the same free functions under the jar's mutex. A later
 * value for a name replaces the earlier one.
 */
#include "dxtrade/auth/cookie_jar.hpp"

namespace qorvane::dxtrade {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

void store_set_cookie_values(CookieMap& jar, const std::vector<std::string>& values) {
  for (std::string_view value : values) {
    // Only the part before the first ';' counts, so attributes such as Path or Expires are
    // dropped. For example, "sid = ab; Path=/" stores sid as ab after trimming.
    std::string_view pair = value.substr(0, value.find(';'));
    std::size_t eq = pair.find('=');
    if (eq == std::string_view::npos) continue;  // a bare flag, not a cookie
    jar.insert_or_assign(std::string(trim(pair.substr(0, eq))), std::string(trim(pair.substr(eq + 1))));
  }
}

void store_set_cookies(CookieMap& jar, const net::HttpResponse& response) {
  store_set_cookie_values(jar, response.set_cookies());
}

std::string cookie_header(const CookieMap& jar) {
  std::string out;
  // Pairs come out in the map's unspecified order, not in the order they were stored.
  for (const auto& [name, value] : jar) {
    if (!out.empty()) out += "; ";
    out += name;
    out += '=';
    out += value;
  }
  return out;
}

std::string CookieJar::header() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return cookie_header(cookies_);
}

void CookieJar::store(const std::vector<std::string>& set_cookie_values) {
  std::lock_guard<std::mutex> lock(mutex_);
  store_set_cookie_values(cookies_, set_cookie_values);
}

void CookieJar::store(const net::HttpResponse& response) { store(response.set_cookies()); }

CookieMap CookieJar::cookies() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return cookies_;
}

std::vector<std::string> cookie_names(std::string_view cookie_value) {
  std::vector<std::string> names;
  for (std::size_t from = 0;;) {
    std::size_t end = cookie_value.find("; ", from);
    // An empty value yields one empty name. A piece without '=' gives its whole text as the name.
    std::string_view piece = cookie_value.substr(from, end == std::string_view::npos ? end : end - from);
    names.emplace_back(piece.substr(0, piece.find('=')));
    if (end == std::string_view::npos) break;
    from = end + 2;
  }
  return names;
}

}  // namespace qorvane::dxtrade
