/*
 * Checks the text that each kind of Error renders, how http_error turns a transport failure or an
 * HTTP status failure into an Http error, and how Result holds either a value or an Error. Every
 * expected text is the kind's fixed prefix followed by the given message.
 */
#include "base/error.hpp"

#include <gtest/gtest.h>

namespace qorvane {
namespace {

// The live account guard text shows a missing paper flag as paperMoney=None and a false one as
// Some(false).
TEST(ErrorText, EveryKind) {
  struct Case {
    Error error;
    const char* text;
  } cases[] = {
      {Error::Config("bad"), "config error: bad"},
      {Error::Login("no"), "login failed: no"},
      {Error::Http("x"), "HTTP error: x"},
      {Error::WebSocket("closed"), "WebSocket error: closed"},
      {Error::Json("missing field `id`"), "JSON error: missing field `id`"},
      {Error::Io("No such file or directory (os error 2)"), "IO error: No such file or directory (os error 2)"},
      {Error::LiveAccountGuard("ACC1", std::nullopt),
       "live account guard: account ACC1 is not a paper account (paperMoney=None). Set allow_live = true to trade "
       "on live accounts."},
      {Error::LiveAccountGuard("ACC2", false),
       "live account guard: account ACC2 is not a paper account (paperMoney=Some(false)). Set allow_live = true to "
       "trade on live accounts."},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.to_string(), c.text);
}

TEST(HttpError, TransportAndStatusFailures) {
  EXPECT_EQ(http_error(HttpFailure::transport("Connection refused")).to_string(), "HTTP error: Connection refused");
  Error status = http_error(HttpFailure::status_failure(404, "https://h/api/x", "no such order"));
  EXPECT_EQ(status.kind(), Error::Kind::Http);
  // A status failure reads "HTTP <code> from <url>: <body>". An empty body still keeps the
  // trailing ": ".
  EXPECT_EQ(status.to_string(), "HTTP error: HTTP 404 from https://h/api/x: no such order");
  EXPECT_EQ(http_error(HttpFailure::status_failure(500, "https://h/", "")).to_string(),
            "HTTP error: HTTP 500 from https://h/: ");
  // A body that is not text leaves the third part empty.
  EXPECT_EQ(http_error(HttpFailure::status_failure(502, "https://h/", std::string("\xff\xfe", 2))).to_string(),
            "HTTP error: HTTP 502 from https://h/: ");
}

TEST(ResultType, HoldsValueOrError) {
  Result<int> ok = 5;
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, 5);
  Result<int> bad = Error::Config("x");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().to_string(), "config error: x");
  // A default-constructed Result<void> counts as success, with no value to hold.
  Result<void> done;
  EXPECT_TRUE(done);
  Result<void> failed = Error::Login("y");
  EXPECT_FALSE(failed);
}

}  // namespace
}  // namespace qorvane
