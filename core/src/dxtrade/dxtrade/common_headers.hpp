// The browser the dxTrade web application expects: the agent's User-Agent
// and the header sets of its requests, each in its order and letter case.
// The values are part of the protocol and go out letter for letter.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "net/http_agent.hpp"

namespace qorvane::dxtrade {

class DxTradeBroker;

inline constexpr std::string_view kBrowserUserAgent =
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/133.0.0.0 Safari/537.36";
inline constexpr std::string_view kJsonContentType = "application/json; charset=UTF-8";
inline constexpr std::string_view kScriptAccept = "*/*";
inline constexpr std::string_view kPageAccept =
    "text/html,application/xhtml+xml,application/xml;q=0.9,image/avif,image/webp,image/apng,*/*;q=0.8";
inline constexpr std::string_view kAcceptLanguage = "en-US,en;q=0.9";
inline constexpr std::string_view kAcceptEncoding = "gzip, deflate, br, zstd";
inline constexpr std::string_view kXmlHttpRequest = "XMLHttpRequest";
inline constexpr std::string_view kSecChUa = R"("Not(A:Brand";v="99", "Google Chrome";v="133", "Chromium";v="133")";
inline constexpr std::string_view kSecChUaMobile = "?0";
inline constexpr std::string_view kSecChUaPlatform = R"("Linux")";

// The agent of one dxTrade connection: the browser's User-Agent, the given
// deadline per request, at most 5 redirects.
std::unique_ptr<net::HttpAgent> make_dxtrade_agent(std::chrono::milliseconds timeout);

// The configured base URL with every trailing "/" removed.
std::string trim_base_url(std::string_view configured);

// The page request: 11 headers, no cookies (the jar is still empty).
net::HeaderList login_page_headers();
// The login request: 14 headers, neither CSRF token nor tracking id.
net::HeaderList login_headers(std::string_view base_url, std::string_view cookie);
// The account switch: the common set without the tracking id, 15 headers.
net::HeaderList account_switch_headers(std::string_view base_url, std::string_view csrf_token,
                                       std::string_view cookie);
// The REST write of the default stock route: 3 headers.
net::HeaderList settings_write_headers(std::string_view csrf_token, std::string_view cookie);
// Every REST call of the broker but the switch: 16 headers.
net::HeaderList common_headers(std::string_view base_url, std::string_view csrf_token, std::string_view tracking_id,
                               std::string_view cookie);
// The same from the session record; locks the jar only to build the Cookie value.
net::HeaderList common_headers(const DxTradeBroker& broker);

}  // namespace qorvane::dxtrade
