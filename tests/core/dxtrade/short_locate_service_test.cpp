// A short-locate answer that succeeded on HTTP but refuses in its body.
#include "dxtrade/short_locate_service.hpp"

#include <gtest/gtest.h>

namespace qorvane::dxtrade {
namespace {

TEST(ShortLocateRefusal, OnlyFailedOrErrorStatusRefuses) {
  struct Case {
    const char* body;
    std::optional<std::string> refusal;
  } cases[] = {
      {R"({"status":"FAILED","message":"No shares"})", "No shares"},
      {R"({"status":"ERROR"})", "unknown error"},
      {R"({"status":"ERROR","message":7})", "unknown error"},
      {R"({"status":"ACCEPTED","message":"ok"})", std::nullopt},
      {R"({"status":"failed","message":"x"})", std::nullopt},  // exact, case-sensitive
      {R"({"message":"x"})", std::nullopt},
      {R"(["FAILED"])", std::nullopt},
      {"not json", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(short_locate_refusal(c.body), c.refusal) << c.body;
}

}  // namespace
}  // namespace qorvane::dxtrade
