// The session's cookie jar: which Set-Cookie values are stored and how, and
// the Cookie value built from it.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dxtrade/auth/cookie_jar.hpp"

namespace qorvane::dxtrade {
namespace {

// Each case starts from an empty jar and stores one response's Set-Cookie values in order. The
// expectations show the rules: only the text before the first ";" counts, a part with no "=" there
// is dropped whole, and a later value for a name replaces the earlier one.
TEST(StoreSetCookies, Rules) {
  struct Case {
    const char* what;
    // Order matters here: {"id=", "id=9"} ends with "9", and the reverse order would end with an
    // empty value.
    std::vector<std::string> set_cookies;  // of one response, in order
    CookieMap expected;
  };
  const Case cases[] = {
      {"attributes dropped", {"a=1; Path=/; HttpOnly"}, {{"a", "1"}}},
      {"both sides trimmed", {" a = b ; Secure"}, {{"a", "b"}}},
      {"split at the first =", {"x=1=2; Path=/"}, {{"x", "1=2"}}},
      {"no = before ; is ignored", {"flag; x=1"}, {}},
      {"empty name", {"=v"}, {{"", "v"}}},
      {"empty value then replaced", {"id=", "id=9"}, {{"id", "9"}}},
      {"later header of a name wins", {"s=old", "other=1", "s=new"}, {{"s", "new"}, {"other", "1"}}},
      {"names are case sensitive", {"Sid=1", "sid=2"}, {{"Sid", "1"}, {"sid", "2"}}},
      {"no ; at all", {"plain=value with blanks"}, {{"plain", "value with blanks"}}},
  };
  for (const Case& c : cases) {
    CookieMap jar;
    store_set_cookie_values(jar, c.set_cookies);
    EXPECT_EQ(jar, c.expected) << c.what;
  }
}

TEST(StoreSetCookies, TakesEverySetCookieHeaderWhateverItsLetterCase) {
  net::HttpResponse response;
  // Headers are matched by name in any letter case, so all three Set-Cookie variants count and
  // Content-Type is skipped; "a=3" comes after "a=1" and so wins.
  response.headers = {{"Set-Cookie", "a=1"}, {"Content-Type", "x"}, {"set-cookie", "b=2"}, {"SET-COOKIE", "a=3"}};
  // A cookie already in the jar and not named by the response must survive the store.
  CookieMap jar{{"kept", "yes"}};
  store_set_cookies(jar, response);
  EXPECT_EQ(jar, (CookieMap{{"kept", "yes"}, {"a", "3"}, {"b", "2"}}));
}

TEST(CookieHeader, PairsJoinedInTheMapsOrder) {
  EXPECT_EQ(cookie_header({}), "");
  EXPECT_EQ(cookie_header({{"", "v"}}), "=v");
  std::string two = cookie_header({{"a", "1"}, {"b", "2"}});
  // Either order is accepted, so the test assumes no fixed iteration order of the map; pairs are
  // always joined by "; ".
  EXPECT_TRUE(two == "a=1; b=2" || two == "b=2; a=1") << two;
  CookieMap jar;
  store_set_cookie_values(jar, {"id=", "id=9"});
  EXPECT_EQ(cookie_header(jar), "id=9");
}

TEST(CookieNames, OfACookieValue) {
  // Names are the text before the first "=" of each "; "-separated part, so "b=2=3" gives "b", and
  // "flag" with no "=" is a name by itself.
  EXPECT_EQ(cookie_names("a=1; b=2=3; flag"), (std::vector<std::string>{"a", "b", "flag"}));
  // An empty cookie value still yields one empty name, not an empty list.
  EXPECT_EQ(cookie_names(""), (std::vector<std::string>{""}));
}

}  // namespace
}  // namespace qorvane::dxtrade
