// What the dxTrade session reads from HTTP answers: Set-Cookie values into
// the cookie jar and the Cookie header built back from it, the CSRF token
// of a login page, Location values resolved against a request URL, and the
// percent-encoding of query values. Each line of the input is one header
// value; the whole input is also a login page and a query value.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dxtrade/auth/cookie_jar.hpp"
#include "dxtrade/dxtrade_connect.hpp"
#include "fuzz_check.hpp"
#include "net/url.hpp"

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr std::string_view kBase = "https://dx.example:8443/client/connector?x=1";

bool fits_request_line(std::string_view target) {
  if (target.empty() || target.front() != '/') return false;
  return std::none_of(target.begin(), target.end(), [](char ch) {
    auto c = static_cast<unsigned char>(ch);
    return c <= ' ' || c == 127;
  });
}

// No scheme ("name:" before any "/", "?" or "#") and no authority ("//").
bool is_relative_reference(std::string_view location) {
  if (location.rfind("//", 0) == 0) return false;
  std::size_t colon = location.find(':');
  return colon == std::string_view::npos || colon > location.find_first_of("/?#");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qorvane;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> lines;
  for (std::size_t from = 0; from <= input.size();) {
    std::size_t end = input.find('\n', from);
    if (end == std::string_view::npos) end = input.size();
    lines.emplace_back(input.substr(from, end - from));
    from = end + 1;
  }

  dxtrade::CookieMap jar;
  dxtrade::store_set_cookie_values(jar, lines);
  std::vector<std::string> names;
  for (const auto& [name, value] : jar) {
    // Only the pair before the first ";" is kept, split at its first "=", trimmed.
    QORVANE_FUZZ_CHECK(name.find(';') == std::string::npos && value.find(';') == std::string::npos);
    QORVANE_FUZZ_CHECK(name.find('=') == std::string::npos);
    QORVANE_FUZZ_CHECK(name.empty() || (!is_space(name.front()) && !is_space(name.back())));
    QORVANE_FUZZ_CHECK(value.empty() || (!is_space(value.front()) && !is_space(value.back())));
    names.push_back(name);
  }
  // The Cookie header names every cookie of the jar once.
  std::vector<std::string> sent = dxtrade::cookie_names(dxtrade::cookie_header(jar));
  if (jar.empty()) {
    QORVANE_FUZZ_CHECK(sent == std::vector<std::string>{""});
  } else {
    std::sort(names.begin(), names.end());
    std::sort(sent.begin(), sent.end());
    QORVANE_FUZZ_CHECK(sent == names);
  }

  const std::string token = dxtrade::scrape_csrf_token(input);
  QORVANE_FUZZ_CHECK(token.find('"') == std::string::npos);
  QORVANE_FUZZ_CHECK(token.empty() || input.find(token) != std::string_view::npos);

  // A query value holds only unreserved characters and %XX, and decodes back.
  const std::string encoded = net::percent_encode(input);
  std::string decoded;
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    char c = encoded[i];
    if (c == '%') {
      QORVANE_FUZZ_CHECK(i + 2 < encoded.size() && hex(encoded[i + 1]) >= 0 && hex(encoded[i + 2]) >= 0);
      decoded.push_back(static_cast<char>(hex(encoded[i + 1]) * 16 + hex(encoded[i + 2])));
      i += 2;
    } else {
      QORVANE_FUZZ_CHECK((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                         c == '.' || c == '_' || c == '~');
      decoded.push_back(c);
    }
  }
  QORVANE_FUZZ_CHECK(decoded == input);

  const auto base = net::parse_url(kBase);
  QORVANE_FUZZ_CHECK(base.ok());
  for (const auto& line : lines) {
    if (line.find('\0') != std::string::npos) continue;  // no header value holds one
    // A URL as configured or as a Location names it: its target goes into
    // a request line, so it starts with "/" and holds no blank or control.
    if (auto url = net::parse_url(line); url.ok()) QORVANE_FUZZ_CHECK(fits_request_line(url->target));
    auto resolved = net::resolve_url(kBase, line);
    if (!resolved.ok()) continue;
    auto url = net::parse_url(*resolved);
    if (!url.ok()) continue;
    QORVANE_FUZZ_CHECK(fits_request_line(url->target));
    // A Location without scheme and authority stays on the session's origin,
    // so the redirect keeps its Cookie header.
    if (is_relative_reference(line)) QORVANE_FUZZ_CHECK(net::same_origin(*base, *url));
  }
  return 0;
}
