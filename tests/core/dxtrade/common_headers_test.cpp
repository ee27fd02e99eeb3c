// The browser header sets of the dxTrade requests, letter for letter and in
// order, and the trimmed base URL they are built on.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dxtrade/common_headers.hpp"
#include "dxtrade/dxtrade_broker.hpp"

namespace qorvane::dxtrade {
namespace {

const std::string kSecChUaText = "\"Not(A:Brand\";v=\"99\", \"Google Chrome\";v=\"133\", \"Chromium\";v=\"133\"";

std::vector<std::string> names(const net::HeaderList& list) {
  std::vector<std::string> out;
  for (const auto& h : list) out.push_back(h.name);
  return out;
}

TEST(CommonHeaders, FixedValues) {
  EXPECT_EQ(kSecChUa, kSecChUaText);
  EXPECT_EQ(kSecChUa.size(), 65u);
  EXPECT_EQ(kSecChUaPlatform, "\"Linux\"");
  EXPECT_EQ(kSecChUaPlatform.size(), 7u);
  EXPECT_EQ(kBrowserUserAgent,
            "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/133.0.0.0 Safari/537.36");
}

TEST(CommonHeaders, TheSetsInOrder) {
  const std::string base = "https://dx.example";
  struct Case {
    const char* set;
    net::HeaderList headers;
    std::vector<std::string> order;
  };
  const Case cases[] = {
      {"login page",
       login_page_headers(),
       {"Accept", "Accept-Language", "Accept-Encoding", "Sec-CH-UA", "Sec-CH-UA-Mobile", "Sec-CH-UA-Platform",
        "Sec-Fetch-Dest", "Sec-Fetch-Mode", "Sec-Fetch-Site", "Sec-Fetch-User", "Upgrade-Insecure-Requests"}},
      {"login",
       login_headers(base, "c=1"),
       {"Content-Type", "Accept", "Accept-Language", "Accept-Encoding", "X-Requested-With", "Sec-CH-UA",
        "Sec-CH-UA-Mobile", "Sec-CH-UA-Platform", "Sec-Fetch-Dest", "Sec-Fetch-Mode", "Sec-Fetch-Site", "Origin",
        "Referer", "Cookie"}},
      {"account switch",
       account_switch_headers(base, "tok", "c=1"),
       {"Content-Type", "Accept", "Accept-Language", "Accept-Encoding", "X-Requested-With", "X-CSRF-Token",
        "Sec-CH-UA", "Sec-CH-UA-Mobile", "Sec-CH-UA-Platform", "Sec-Fetch-Dest", "Sec-Fetch-Mode", "Sec-Fetch-Site",
        "Origin", "Referer", "Cookie"}},
      {"settings write", settings_write_headers("tok", "c=1"), {"Content-Type", "X-CSRF-Token", "Cookie"}},
      {"common",
       common_headers(base, "tok", "tid", "c=1"),
       {"Content-Type", "Accept", "Accept-Language", "Accept-Encoding", "X-Requested-With", "X-CSRF-Token",
        "X-Atmosphere-tracking-id", "Sec-CH-UA", "Sec-CH-UA-Mobile", "Sec-CH-UA-Platform", "Sec-Fetch-Dest",
        "Sec-Fetch-Mode", "Sec-Fetch-Site", "Origin", "Referer", "Cookie"}},
  };
  for (const Case& c : cases) EXPECT_EQ(names(c.headers), c.order) << c.set;
}

TEST(CommonHeaders, ValuesOfTheCommonSet) {
  net::HeaderList expected = {
      {"Content-Type", "application/json; charset=UTF-8"},
      {"Accept", "*/*"},
      {"Accept-Language", "en-US,en;q=0.9"},
      {"Accept-Encoding", "gzip, deflate, br, zstd"},
      {"X-Requested-With", "XMLHttpRequest"},
      {"X-CSRF-Token", ""},
      {"X-Atmosphere-tracking-id", "3f2b9c1e-7a4d-4e6b-9f10-2c8d5e7a1b34"},
      {"Sec-CH-UA", kSecChUaText},
      {"Sec-CH-UA-Mobile", "?0"},
      {"Sec-CH-UA-Platform", "\"Linux\""},
      {"Sec-Fetch-Dest", "empty"},
      {"Sec-Fetch-Mode", "cors"},
      {"Sec-Fetch-Site", "same-origin"},
      {"Origin", "https://dx.example"},
      {"Referer", "https://dx.example/"},
      {"Cookie", "JSESSIONID=s-1"},
  };
  auto jar = std::make_shared<CookieJar>();
  jar->cookies = {{"JSESSIONID", "s-1"}};
  DxTradeBroker broker("https://dx.example", "", "3f2b9c1e-7a4d-4e6b-9f10-2c8d5e7a1b34", std::nullopt,
                       make_dxtrade_agent(std::chrono::seconds(1)), jar, std::make_shared<AccountCell>(), false);
  EXPECT_EQ(common_headers(broker), expected);
  // Built afresh per call: a cookie stored since goes with the next request.
  jar->cookies["dxauth"] = "z";
  std::string cookie = common_headers(broker).back().value;
  EXPECT_TRUE(cookie == "JSESSIONID=s-1; dxauth=z" || cookie == "dxauth=z; JSESSIONID=s-1") << cookie;

  net::HeaderList page = login_page_headers();
  EXPECT_EQ(page[0].value,
            "text/html,application/xhtml+xml,application/xml;q=0.9,image/avif,image/webp,image/apng,*/*;q=0.8");
  EXPECT_EQ(page[6].value, "document");
  EXPECT_EQ(page[7].value, "navigate");
  EXPECT_EQ(page[8].value, "none");
  EXPECT_EQ(page[9].value, "?1");
  EXPECT_EQ(page[10].value, "1");
  EXPECT_EQ(settings_write_headers("tok", ""), (net::HeaderList{{"Content-Type", "application/json; charset=UTF-8"},
                                                                 {"X-CSRF-Token", "tok"},
                                                                 {"Cookie", ""}}));
}

TEST(TrimBaseUrl, RemovesEveryTrailingSlashOnly) {
  EXPECT_EQ(trim_base_url("https://dx.example//"), "https://dx.example");
  EXPECT_EQ(trim_base_url("https://dx.example/path/"), "https://dx.example/path");
  EXPECT_EQ(trim_base_url("https://dx.example"), "https://dx.example");
  EXPECT_EQ(trim_base_url("///"), "");
}

}  // namespace
}  // namespace qorvane::dxtrade
