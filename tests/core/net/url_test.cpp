// Query values written safely, URLs taken apart, redirect targets resolved
// and the origin rule that keeps a session's cookies at home.
#include <string>

#include <gtest/gtest.h>

#include "net/url.hpp"

namespace qorvane::net {
namespace {

// percent_encode keeps letters, digits and - _ . ~ as they are. Every other byte becomes % and two
// upper-case hex digits, each byte of a multi-byte UTF-8 character on its own, and an empty value
// stays empty.
TEST(PercentEncode, KeepsUnreservedAndEncodesEverythingElse) {
  struct Case {
    std::string value;
    std::string encoded;
  };
  const Case cases[] = {
      {"A1", "A1"},
      {"ACC-9_x.y~z", "ACC-9_x.y~z"},
      {"a&b=c", "a%26b%3Dc"},
      {"x#y", "x%23y"},
      {"1+1", "1%2B1"},
      {"100%", "100%25"},
      {"two words", "two%20words"},
      {"a/b?c", "a%2Fb%3Fc"},
      {"\xC3\xA4", "%C3%A4"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(percent_encode(c.value), c.encoded) << c.value;
}

// parse_url lowercases the scheme but keeps the host's case, and fills in the scheme's default
// port (443 for https, 80 for ws). It uses / when no path is written, drops the fragment, removes
// the brackets around an IPv6 address and keeps the query's escapes untouched.
TEST(ParseUrl, SchemeHostPortAndTargetAsWritten) {
  struct Case {
    std::string url;
    std::string scheme, host;
    std::uint16_t port;
    std::string target;
  };
  const Case cases[] = {
      {"https://dx.example.com", "https", "dx.example.com", 443, "/"},
      {"http://127.0.0.1:8080/dx/", "http", "127.0.0.1", 8080, "/dx/"},
      {"wss://h:9443/client/connector?a=1&Content-Type=text%2Fx-gwt-rpc%3B+charset%3DUTF-8", "wss", "h", 9443,
       "/client/connector?a=1&Content-Type=text%2Fx-gwt-rpc%3B+charset%3DUTF-8"},
      {"ws://h?x=1", "ws", "h", 80, "/?x=1"},
      {"HTTPS://H.Example/p#frag", "https", "H.Example", 443, "/p"},
      {"http://[::1]:81/", "http", "::1", 81, "/"},
  };
  for (const Case& c : cases) {
    auto url = parse_url(c.url);
    ASSERT_TRUE(url.ok()) << c.url << ": " << url.error().message();
    EXPECT_EQ(url->scheme, c.scheme) << c.url;
    EXPECT_EQ(url->host, c.host) << c.url;
    EXPECT_EQ(url->port, c.port) << c.url;
    EXPECT_EQ(url->target, c.target) << c.url;
  }
  // Text with no scheme fails, and so does an unknown scheme such as gopher.
  EXPECT_FALSE(parse_url("not a url").ok());
  EXPECT_FALSE(parse_url("gopher://h/").ok());
}

// An absolute path replaces the whole target, and a relative one replaces only the last segment,
// dropping the base's query. A scheme-relative location keeps just the scheme, and a full URL
// replaces everything.
TEST(ResolveUrl, RelativeAndAbsoluteLocations) {
  EXPECT_EQ(*resolve_url("http://h:1/a/b?q", "/c"), "http://h:1/c");
  EXPECT_EQ(*resolve_url("http://h:1/a/b", "c?x=1"), "http://h:1/a/c?x=1");
  EXPECT_EQ(*resolve_url("https://h/a", "//other/x"), "https://other/x");
  EXPECT_EQ(*resolve_url("https://h/a", "http://else:2/"), "http://else:2/");
}

// Hosts are compared without regard to case and ports after defaults are filled in, so an explicit
// :443 matches https. wss and ws differ by scheme even on the same port.
TEST(SameOrigin, SchemeHostAndPortMustAllMatch) {
  auto o = [](const char* u) { return *parse_url(u); };
  EXPECT_TRUE(same_origin(o("https://h.example/a"), o("https://H.EXAMPLE:443/b")));
  EXPECT_FALSE(same_origin(o("https://h.example/"), o("http://h.example/")));
  EXPECT_FALSE(same_origin(o("wss://h.example/"), o("ws://h.example:443/")));
  EXPECT_FALSE(same_origin(o("http://h:1/"), o("http://h:2/")));
  EXPECT_FALSE(same_origin(o("http://h/"), o("http://h.evil/")));
}

TEST(RedirectWithinOrigin, FollowsOnlyToTheSameSchemeHostAndPort) {
  const Url origin = *parse_url("https://h.example/login");
  struct Case {
    std::string target;
    bool followed;
  };
  const Case cases[] = {
      {"https://h.example/portal?x=1", true},
      {"https://H.Example:443/", true},
      {"http://h.example/", false},         // down to plain text
      {"https://h.example:8443/", false},   // another port
      {"https://h.example.evil/", false},   // another host
      {"wss://h.example/", false},          // another scheme on the same port
      {"not a url", false},
  };
  for (const Case& c : cases) {
    auto next = redirect_within_origin(origin, c.target, "/as-written");
    ASSERT_EQ(next.ok(), c.followed) << c.target;
    if (c.followed) {
      EXPECT_TRUE(same_origin(*next, origin)) << c.target;
      EXPECT_EQ(next->target, parse_url(c.target)->target) << c.target;
    } else {
      // The error names the text passed as the third argument, not the target, and writes the
      // origin with its default port.
      EXPECT_EQ(next.error(), "refused redirect to /as-written: it leaves https://h.example:443") << c.target;
    }
  }
}

}  // namespace
}  // namespace qorvane::net
