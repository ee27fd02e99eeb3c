/*
 * Wraps libcurl's URL API to take an absolute URL apart into the scheme, host, port and target of
 * Url, to resolve a redirect's Location against the URL that answered, and to decide whether a
 * redirect stays within an origin. Each call uses its own CURLU handle, freed by UrlHandle on
 * every return path. Each string libcurl hands back is owned by a CurlText and freed when it
 * leaves scope. redirect_within_origin chains parse_url and same_origin, so a target that cannot
 * be parsed is refused with the same text as one on another host.
 */
#include "net/url.hpp"

#include <curl/curl.h>

#include <memory>
#include <utility>

#include <fmt/format.h>

namespace qorvane::net {
namespace {

// Lets unique_ptr free a CURLU handle with curl_url_cleanup, so each early return in parse_url and
// resolve_url still releases it.
struct UrlHandleFree {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlHandleFree>;

// Owns one string written by curl_url_get and releases it with curl_free when the scope ends.
struct CurlText {
  char* text = nullptr;
  ~CurlText() { curl_free(text); }
};

// CURLU_NON_SUPPORT_SCHEME lets schemes such as ws and wss parse even when this libcurl does not
// support them; CURLU_PATH_AS_IS keeps dot segments in the path as written.
constexpr unsigned kParseFlags = CURLU_NON_SUPPORT_SCHEME | CURLU_PATH_AS_IS;

std::string url_error_text(CURLUcode code) { return curl_url_strerror(code); }

bool is_unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

// Only these four schemes have a default; parse_url rejects any other scheme written without a
// port.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  return std::nullopt;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Path and query as the URL writes them: everything after the authority,
// without a fragment.
std::string target_of(std::string_view url) {
  std::size_t authority = url.find("://");
  authority = authority == std::string_view::npos ? 0 : authority + 3;
  std::size_t start = url.find_first_of("/?#", authority);
  if (start == std::string_view::npos) return "/";
  std::string_view rest = url.substr(start);
  rest = rest.substr(0, rest.find('#'));
  if (rest.empty()) return "/";
  std::string target(rest);
  if (target.front() == '?') target.insert(target.begin(), '/');
  return target;
}

}  // namespace

// Each byte is handled on its own, so a multi-byte UTF-8 character becomes one %XX per byte: "a
// b&" gives "a%20b%26". c >> 4 and c & 0x0F both stay within 0 to 15, the bounds of kHex.
std::string percent_encode(std::string_view value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(value.size());
  for (char ch : value) {
    auto c = static_cast<unsigned char>(ch);
    if (is_unreserved(c)) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
    }
  }
  return out;
}

// The port is always written, even when it is the scheme's default.
std::string Url::origin() const { return fmt::format("{}://{}:{}", scheme, host, port); }

Result<Url> parse_url(std::string_view text) {
  UrlHandle handle(curl_url());
  if (!handle) return Error::Config("out of memory");
  // curl_url_set needs a NUL-terminated string, which a string_view does not promise.
  std::string copy(text);
  if (CURLUcode rc = curl_url_set(handle.get(), CURLUPART_URL, copy.c_str(), kParseFlags); rc != CURLUE_OK) {
    return Error::Config(url_error_text(rc));
  }
  Url url;
  {
    CurlText scheme;
    if (CURLUcode rc = curl_url_get(handle.get(), CURLUPART_SCHEME, &scheme.text, 0); rc != CURLUE_OK) {
      return Error::Config(url_error_text(rc));
    }
    url.scheme = scheme.text;
    // Lower-casing here lets same_origin compare schemes byte for byte.
    for (char& c : url.scheme) c = lower(c);
  }
  {
    CurlText host;
    if (CURLUcode rc = curl_url_get(handle.get(), CURLUPART_HOST, &host.text, 0); rc != CURLUE_OK) {
      return Error::Config(url_error_text(rc));
    }
    url.host = host.text;
    // "[::1]" becomes "::1", the form a resolver and an address parser accept.
    if (url.host.size() >= 2 && url.host.front() == '[' && url.host.back() == ']') {
      url.host = url.host.substr(1, url.host.size() - 2);
    }
  }
  CurlText port;
  // Without CURLU_DEFAULT_PORT, libcurl reports only a port written in the URL, so the scheme's
  // default is supplied below.
  if (curl_url_get(handle.get(), CURLUPART_PORT, &port.text, 0) == CURLUE_OK) {
    url.port = static_cast<std::uint16_t>(std::stoul(port.text));
  } else if (auto fallback = default_port(url.scheme)) {
    url.port = *fallback;
  } else {
    return Error::Config(fmt::format("no port known for the scheme {}", url.scheme));
  }
  // The target is cut from the caller's text rather than read back from libcurl, so the path and
  // query keep their exact spelling.
  url.target = target_of(text);
  return url;
}

Result<std::string> resolve_url(std::string_view base, std::string_view location) {
  UrlHandle handle(curl_url());
  if (!handle) return Error::Config("out of memory");
  std::string base_copy(base);
  std::string location_copy(location);
  if (CURLUcode rc = curl_url_set(handle.get(), CURLUPART_URL, base_copy.c_str(), kParseFlags); rc != CURLUE_OK) {
    return Error::Config(url_error_text(rc));
  }
  // Setting a relative URL on a handle that holds one resolves it.
  if (CURLUcode rc = curl_url_set(handle.get(), CURLUPART_URL, location_copy.c_str(), kParseFlags);
      rc != CURLUE_OK) {
    return Error::Config(url_error_text(rc));
  }
  CurlText whole;
  if (CURLUcode rc = curl_url_get(handle.get(), CURLUPART_URL, &whole.text, 0); rc != CURLUE_OK) {
    return Error::Config(url_error_text(rc));
  }
  return std::string(whole.text);
}

bool same_origin(const Url& a, const Url& b) {
  // curl_strequal ignores letter case, so "Example.com" and "example.com" match; schemes are
  // already lower case and ports are numbers.
  return a.scheme == b.scheme && a.port == b.port && curl_strequal(a.host.c_str(), b.host.c_str());
}

BasicResult<Url, std::string> redirect_within_origin(const Url& origin, std::string_view target,
                                                     std::string_view location) {
  // A session's cookies, CSRF token and bodies belong to its origin: a
  // redirect elsewhere is not followed, so nothing of the request goes there
  // and no answer of another host (its Set-Cookie above all) comes back.
  auto next = parse_url(target);
  // A target that fails to parse gets the same refusal text as one that leaves the origin.
  if (!next.ok() || !same_origin(origin, *next)) {
    return fmt::format("refused redirect to {}: it leaves {}", location, origin.origin());
  }
  return std::move(*next);
}

}  // namespace qorvane::net
