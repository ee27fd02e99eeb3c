// The browser header sets of the dxTrade requests, letter for letter and in
// order, and the trimmed base URL they are built on.
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dxtrade/common_headers.hpp"
#include "dxtrade/dxtrade_broker.hpp"

namespace qorvane::dxtrade {
namespace {

// An independent copy of the Sec-CH-UA text, so the library constant is checked against something
// other than itself; it is 65 characters long.
const std::string kSecChUaText = "\"Not(A:Brand\";v=\"99\", \"Google Chrome\";v=\"133\", \"Chromium\";v=\"133\"";

TEST(CommonHeaders, FixedValues) {
  EXPECT_EQ(kSecChUa, kSecChUaText);
  EXPECT_EQ(kSecChUa.size(), 65u);
  EXPECT_EQ(kSecChUaPlatform, "\"Linux\"");
  EXPECT_EQ(kSecChUaPlatform.size(), 7u);
  EXPECT_EQ(kBrowserUserAgent,
            "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/133.0.0.0 Safari/537.36");
}

// Every set whole, names in their letter case and values letter for
// letter, in the order they go out.
TEST(CommonHeaders, TheSetsInOrder) {
  // The base URL has no trailing slash. The expected Origin is the base unchanged, and the Referer
  // adds one "/".
  const std::string base = "https://dx.example";
  const net::HttpHeader content_type{"Content-Type", "application/json; charset=UTF-8"};
  // The leading five headers that the login, account switch and common sets share, starting with
  // the JSON Content-Type.
  const net::HeaderList script_start = {content_type,
                                        {"Accept", "*/*"},
                                        {"Accept-Language", "en-US,en;q=0.9"},
                                        {"Accept-Encoding", "gzip, deflate, br, zstd"},
                                        {"X-Requested-With", "XMLHttpRequest"}};
  // The client hints that sit between the script headers and the Sec-Fetch headers in each script
  // set, and also in the login page set.
  const net::HeaderList browser = {{"Sec-CH-UA", kSecChUaText},
                                   {"Sec-CH-UA-Mobile", "?0"},
                                   {"Sec-CH-UA-Platform", "\"Linux\""}};
  // The closing six headers: Origin and Referer come from the base URL, and Cookie is always last
  // with the value passed in.
  const net::HeaderList script_end = {{"Sec-Fetch-Dest", "empty"},
                                      {"Sec-Fetch-Mode", "cors"},
                                      {"Sec-Fetch-Site", "same-origin"},
                                      {"Origin", "https://dx.example"},
                                      {"Referer", "https://dx.example/"},
                                      {"Cookie", "c=1"}};
  // Concatenates the pieces in the order given, so each expected set reads as a list of its parts.
  auto joined = [](std::initializer_list<net::HeaderList> parts) {
    net::HeaderList out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  struct Case {
    const char* set;
    net::HeaderList headers;
    net::HeaderList expected;
  };
  const Case cases[] = {
      {"login page",
       login_page_headers(),
       {{"Accept",
         "text/html,application/xhtml+xml,application/xml;q=0.9,image/avif,image/webp,image/apng,*/*;q=0.8"},
        {"Accept-Language", "en-US,en;q=0.9"},
        {"Accept-Encoding", "gzip, deflate, br, zstd"},
        {"Sec-CH-UA", kSecChUaText},
        {"Sec-CH-UA-Mobile", "?0"},
        {"Sec-CH-UA-Platform", "\"Linux\""},
        {"Sec-Fetch-Dest", "document"},
        {"Sec-Fetch-Mode", "navigate"},
        {"Sec-Fetch-Site", "none"},
        {"Sec-Fetch-User", "?1"},
        {"Upgrade-Insecure-Requests", "1"}}},
      {"login", login_headers(base, "c=1"), joined({script_start, browser, script_end})},
      {"account switch", account_switch_headers(base, "tok", "c=1"),
       joined({script_start, {{"X-CSRF-Token", "tok"}}, browser, script_end})},
      {"settings write", settings_write_headers("tok", "c=1"),
       {content_type, {"X-CSRF-Token", "tok"}, {"Cookie", "c=1"}}},
      {"common", common_headers(base, "tok", "tid", "c=1"),
       joined({script_start, {{"X-CSRF-Token", "tok"}, {"X-Atmosphere-tracking-id", "tid"}}, browser, script_end})},
  };
  // Lengths in case order: 11 for the login page, 5+3+6 = 14 for login, 15 for the switch (one
  // token added), 3 for settings and 16 for common (token and tracking id added).
  const std::size_t sizes[] = {11, 14, 15, 3, 16};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(cases[i].headers, cases[i].expected) << cases[i].set;
    EXPECT_EQ(cases[i].headers.size(), sizes[i]) << cases[i].set;
  }
  // Empty values stay in their place.
  EXPECT_EQ(common_headers(base, "", "", "")[5], (net::HttpHeader{"X-CSRF-Token", ""}));
  EXPECT_EQ(common_headers(base, "", "", "").back(), (net::HttpHeader{"Cookie", ""}));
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
  // The jar is shared with the broker, so a cookie stored through this pointer after construction
  // is visible to the broker.
  auto jar = std::make_shared<CookieJar>(CookieMap{{"JSESSIONID", "s-1"}});
  // The expected set shows the broker's empty second argument as the X-CSRF-Token value and its
  // third as the tracking id.
  DxTradeBroker broker("https://dx.example", "", "3f2b9c1e-7a4d-4e6b-9f10-2c8d5e7a1b34", std::nullopt,
                       make_dxtrade_agent(std::chrono::seconds(1)), jar, std::make_shared<AccountCell>(), false);
  EXPECT_EQ(common_headers(broker), expected);
  // Built afresh per call: a cookie stored since goes with the next request.
  jar->store({"dxauth=z"});
  std::string cookie = common_headers(broker).back().value;
  // Either order is accepted, because the order of the two cookies is not fixed.
  EXPECT_TRUE(cookie == "JSESSIONID=s-1; dxauth=z" || cookie == "dxauth=z; JSESSIONID=s-1") << cookie;

  net::HeaderList page = login_page_headers();
  EXPECT_EQ(page[0].value,
            "text/html,application/xhtml+xml,application/xml;q=0.9,image/avif,image/webp,image/apng,*/*;q=0.8");
  // Indexes 6 to 10 follow the three Accept headers and the three client hints, so they are the
  // Sec-Fetch values and Upgrade-Insecure-Requests.
  EXPECT_EQ(page[6].value, "document");
  EXPECT_EQ(page[7].value, "navigate");
  EXPECT_EQ(page[8].value, "none");
  EXPECT_EQ(page[9].value, "?1");
  EXPECT_EQ(page[10].value, "1");
  // With an empty cookie, the Cookie header is still present with an empty value.
  EXPECT_EQ(settings_write_headers("tok", ""), (net::HeaderList{{"Content-Type", "application/json; charset=UTF-8"},
                                                                 {"X-CSRF-Token", "tok"},
                                                                 {"Cookie", ""}}));
}

TEST(TrimBaseUrl, RemovesEveryTrailingSlashOnly) {
  // Every trailing slash goes, not only the last one, while slashes inside the path stay.
  EXPECT_EQ(trim_base_url("https://dx.example//"), "https://dx.example");
  EXPECT_EQ(trim_base_url("https://dx.example/path/"), "https://dx.example/path");
  EXPECT_EQ(trim_base_url("https://dx.example"), "https://dx.example");
  // A string of only slashes trims down to an empty base.
  EXPECT_EQ(trim_base_url("///"), "");
}

}  // namespace
}  // namespace qorvane::dxtrade
