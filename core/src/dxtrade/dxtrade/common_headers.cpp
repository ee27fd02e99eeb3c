/*
 * Builds every header list the dxTrade requests send, taking the values from the header's
 * constants. All script requests go through script_headers, so the login, switch and REST calls
 * share one list and differ only in the two optional headers. The page request and the settings
 * write have fixed lists of their own. The file also makes the HTTP agent and trims the base URL,
 * from which Origin and Referer are derived.
 */
#include "dxtrade/common_headers.hpp"

#include <optional>

#include "dxtrade/auth/cookie_jar.hpp"
#include "dxtrade/dxtrade_broker.hpp"

namespace qorvane::dxtrade {
namespace {

net::HttpHeader h(std::string_view name, std::string_view value) { return {std::string(name), std::string(value)}; }

std::string referer(std::string_view base_url) { return std::string(base_url) + "/"; }

// A request the web application makes by script. The login, the account
// switch and every other REST call send the same headers in the same
// order; they differ only in whether the CSRF token and the stream's
// tracking id go with them (the login has neither, the switch no tracking id).
net::HeaderList script_headers(std::string_view base_url, std::optional<std::string_view> csrf_token,
                               std::optional<std::string_view> tracking_id, std::string_view cookie) {
  // These five always come first and in this order, whichever optional headers follow.
  net::HeaderList list = {
      h("Content-Type", kJsonContentType),
      h("Accept", kScriptAccept),
      h("Accept-Language", kAcceptLanguage),
      h("Accept-Encoding", kAcceptEncoding),
      h("X-Requested-With", kXmlHttpRequest),
  };
  // An engaged but empty token still adds the header with an empty value. This happens when
  // scrape_csrf_token found none, because a string_view argument always engages the optional.
  if (csrf_token) list.push_back(h("X-CSRF-Token", *csrf_token));
  // Counts: 5 fixed, plus up to 2 optional, plus 9 trailing. That gives 14 for the login, 15 for
  // the switch and 16 for the common set.
  if (tracking_id) list.push_back(h("X-Atmosphere-tracking-id", *tracking_id));
  list.insert(list.end(), {
                              h("Sec-CH-UA", kSecChUa),
                              h("Sec-CH-UA-Mobile", kSecChUaMobile),
                              h("Sec-CH-UA-Platform", kSecChUaPlatform),
                              h("Sec-Fetch-Dest", "empty"),
                              h("Sec-Fetch-Mode", "cors"),
                              h("Sec-Fetch-Site", "same-origin"),
                              h("Origin", base_url),
                              h("Referer", referer(base_url)),
                              h("Cookie", cookie),
                          });
  return list;
}

}  // namespace

std::unique_ptr<net::HttpAgent> make_dxtrade_agent(std::chrono::milliseconds timeout) {
  // The user agent constant is a string_view, so it is copied into the options' string.
  return std::make_unique<net::HttpAgent>(net::HttpAgentOptions{std::string(kBrowserUserAgent), timeout, 5});
}

std::string trim_base_url(std::string_view configured) {
  while (!configured.empty() && configured.back() == '/') configured.remove_suffix(1);
  return std::string(configured);
}

net::HeaderList login_page_headers() {
  // No Content-Type, Origin, Referer or Cookie here, just navigation headers, 11 in all.
  return {
      h("Accept", kPageAccept),
      h("Accept-Language", kAcceptLanguage),
      h("Accept-Encoding", kAcceptEncoding),
      h("Sec-CH-UA", kSecChUa),
      h("Sec-CH-UA-Mobile", kSecChUaMobile),
      h("Sec-CH-UA-Platform", kSecChUaPlatform),
      h("Sec-Fetch-Dest", "document"),
      h("Sec-Fetch-Mode", "navigate"),
      h("Sec-Fetch-Site", "none"),
      h("Sec-Fetch-User", "?1"),
      h("Upgrade-Insecure-Requests", "1"),
  };
}

net::HeaderList login_headers(std::string_view base_url, std::string_view cookie) {
  // Neither optional is set, so the list has 14 headers.
  return script_headers(base_url, std::nullopt, std::nullopt, cookie);
}

net::HeaderList account_switch_headers(std::string_view base_url, std::string_view csrf_token,
                                       std::string_view cookie) {
  // The token is set and the tracking id is not, so the list has 15 headers.
  return script_headers(base_url, csrf_token, std::nullopt, cookie);
}

net::HeaderList settings_write_headers(std::string_view csrf_token, std::string_view cookie) {
  // Only these three headers, none of the browser set.
  return {
      h("Content-Type", kJsonContentType),
      h("X-CSRF-Token", csrf_token),
      h("Cookie", cookie),
  };
}

net::HeaderList common_headers(std::string_view base_url, std::string_view csrf_token, std::string_view tracking_id,
                               std::string_view cookie) {
  return script_headers(base_url, csrf_token, tracking_id, cookie);
}

net::HeaderList common_headers(const DxTradeBroker& broker) {
  // The Cookie value is read from the shared jar on each call, so a request carries cookies stored
  // by any earlier answer.
  return common_headers(broker.base_url, broker.csrf_token, broker.tracking_id, broker.cookies->header());
}

}  // namespace qorvane::dxtrade
