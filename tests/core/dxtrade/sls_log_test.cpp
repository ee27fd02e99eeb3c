// The short-locate diagnostic log: time-stamped lines on standard error and
// in sls_debug.log once its path is set, and the three helpers of the
// short-locate calls.
#include <filesystem>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "core/scratch_dir.hpp"
#include "dxtrade/sls_log.hpp"
#include "support/fake_dxtrade.hpp"

namespace qorvane::dxtrade {
namespace {

using namespace testing;

std::string captured(const std::function<void()>& f) {
  ::testing::internal::CaptureStderr();
  f();
  return ::testing::internal::GetCapturedStderr();
}

TEST(SlsLog, StandardErrorAloneUntilThePathIsSetThenTheFileToo) {
  testing::ScratchDir dir;
  testing::ScopedEnv env;
  env.set("APPDATA", (dir / "appdata").string());
  // The log path is set once per process (the second init further down keeps the first), so if an
  // earlier test already set it, the "standard error alone" half cannot be checked and the test
  // skips.
  if (sls_log_path()) GTEST_SKIP() << "an earlier test of this process set the log path";

  std::string err = captured([] { sls_log("[sls] before"); });
  // A stamped line is the date and the time to milliseconds in brackets, one space, the message,
  // and then exactly one newline.
  EXPECT_TRUE(std::regex_match(err, std::regex(R"(\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}\] \[sls\] before\n)")))
      << err;

  // The path comes from the APPDATA value set above, as <APPDATA>/qorvane/sls_debug.log.
  init_sls_log_path();
  const auto file = dir / "appdata" / "qorvane" / "sls_debug.log";
  ASSERT_EQ(sls_log_path(), file);
  EXPECT_FALSE(std::filesystem::exists(file));  // only the directory is made
  err = captured([] {
    sls_log("one\n");
    sls_log("two\nlines");
  });
  // On standard error, a message that already ends in a newline gets no second one, and an inner
  // newline is printed as is without a new stamp.
  EXPECT_EQ(unstamped(err), "[T] one\n[T] two\nlines\n");
  // The file keeps the message's own newline and then adds one, which leaves a blank line after
  // "one".
  EXPECT_EQ(unstamped(testing::read_file(file)), "[T] one\n\n[T] two\nlines\n");
  // The same line in both places, time stamp included.
  EXPECT_EQ(testing::read_file(file).substr(0, 26), err.substr(0, 26));

  // A second init keeps the first path; a deleted file comes back with the next line.
  env.set("APPDATA", (dir / "elsewhere").string());
  // APPDATA now names another directory, yet the path must stay the first file.
  init_sls_log_path();
  EXPECT_EQ(sls_log_path(), file);
  // With the file deleted, the next line recreates it holding only that line.
  std::filesystem::remove(file);
  captured([] { sls_log("three"); });
  EXPECT_EQ(unstamped(testing::read_file(file)), "[T] three\n");
}

// The jar's iteration order is not assumed; the expected list follows whichever order
// cookie_header produced.
TEST(SlsLog, CookieKeysListTheNamesInCookieOrder) {
  CookieMap jar{{"a", "1"}, {"b", "22"}};
  std::string value = cookie_header(jar);
  std::string err = captured([&] { log_cookie_keys(jar); });
  std::string names = value.front() == 'a' ? R"(["a", "b"])" : R"(["b", "a"])";
  // The len is the length of the header value: "a=1; b=22" is 9 characters.
  EXPECT_EQ(unstamped(err), "[T] [sls] Cookie keys: " + names + " (len=9)\n");
  // An empty jar still logs a list holding one empty name, with len=0.
  err = captured([] { log_cookie_keys({}); });
  EXPECT_EQ(unstamped(err), "[T] [sls] Cookie keys: [\"\"] (len=0)\n");
}

TEST(SlsLog, DebugFormsEscapeQuotesBackslashesAndControls) {
  EXPECT_EQ(debug_list({"a\"b", "c\\d", "e\nf", "g\x01"}), R"(["a\"b", "c\\d", "e\nf", "g\u{1}"])");
  EXPECT_EQ(debug_list({}), "[]");
  EXPECT_EQ(debug_optional(std::nullopt), "None");
  EXPECT_EQ(debug_optional(std::string("A1")), "Some(\"A1\")");
}

TEST(SlsLog, ReadSlsResponseOfStatusAndTransportFailures) {
  CookieJar jar(CookieMap{{"keep", "1"}});
  net::HttpResponse response;
  response.status = 403;
  response.url = "https://dx.example/api/shortlocate/issue";
  response.headers = {{"Set-Cookie", "JSESSIONID=new; Path=/"}};
  response.body = std::string(2000, 'x');
  std::string body;
  // A 403 still returns the whole 2000-byte body but logs only its first 500 characters, and its
  // Set-Cookie is merged into the jar as name=value without the Path attribute.
  std::string err = captured([&] { body = read_sls_response(net::HttpOutcome::received(response), jar); });
  EXPECT_EQ(body, std::string(2000, 'x'));
  EXPECT_EQ(unstamped(err), "[T] [sls] HTTP 403 response body: " + std::string(500, 'x') + "\n");
  EXPECT_EQ(jar.cookies(), (CookieMap{{"keep", "1"}, {"JSESSIONID", "new"}}));

  err = captured([&] {
    // A transport failure returns an empty body, logs the failure text, and leaves the jar at its
    // two cookies.
    body = read_sls_response(net::HttpOutcome::transport_failure(net::TransportError::Refused, "Connection refused"), jar);
  });
  EXPECT_EQ(body, "");
  EXPECT_EQ(unstamped(err), "[T] [sls] Non-HTTP error (connection/timeout): Connection refused\n");
  EXPECT_EQ(jar.cookies().size(), 2u);
}

TEST(SlsLog, RejectedMessage) {
  struct Case {
    const char* body;
    std::optional<std::string> expected;
  };
  // A non-empty "message" wins, and an empty one falls back to "error"; a non-string message, a
  // non-object, text that is not JSON, or an empty error gives no message.
  const Case cases[] = {
      {R"({"message":"","error":"no borrow"})", "REJECTED: no borrow"},
      {R"({"message":"hard to borrow","error":"no"})", "REJECTED: hard to borrow"},
      {R"({"message":5})", std::nullopt},
      {R"(["message"])", std::nullopt},
      {"not json", std::nullopt},
      {R"({"error":""})", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(rejected_message(c.body), c.expected) << c.body;
}

}  // namespace
}  // namespace qorvane::dxtrade
