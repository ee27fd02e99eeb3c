// Logs in to the fake dxTrade server the way the connect does (login page,
// then login) and hands back the session's cookies, for tests of the
// requests that need a logged-in session.
#pragma once

#include <string>

#include "dxtrade/auth/cookie_jar.hpp"
#include "dxtrade/common_headers.hpp"
#include "testservers/dxtrade/fake_dxtrade_server.hpp"

namespace qorvane::testing {

inline dxtrade::CookieMap fake_login(const testservers::dxtrade::FakeDxTradeServer& server, net::HttpAgent& agent) {
  dxtrade::CookieMap jar;
  auto page = agent.get(server.base_url(), dxtrade::login_page_headers());
  if (page.response()) dxtrade::store_set_cookies(jar, *page.response());
  auto login = agent.post(server.base_url() + "/api/auth/login",
                          dxtrade::login_headers(server.base_url(), dxtrade::cookie_header(jar)),
                          std::string(R"({"password":"s3cret","username":"trader"})"));
  if (login.response()) dxtrade::store_set_cookies(jar, *login.response());
  return jar;
}

}  // namespace qorvane::testing
