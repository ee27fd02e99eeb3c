// The diagnostic line of the order pre-check's answer.
#include <string>

#include <gtest/gtest.h>

#include "dxtrade/place_order.hpp"

namespace qorvane::dxtrade {
namespace {

// The summary appears only when resultingBP is a JSON number; a missing or non-numeric
// estimatedBPEffect becomes 0.0000, and PDT is true only for a boolean true.
TEST(PrecheckLine, SummaryWhenResultingBuyingPowerIsANumber) {
  struct Case {
    std::string body;
    std::string line;
  } cases[] = {
      {R"({"resultingBP":98765.4321,"estimatedBPEffect":-1234.56789,"metrics":{"potentialDayTrader":true}})",
       "[order] pre-check: resultingBP=98765.43, estimatedBPEffect=-1234.5679, PDT=true"},
      {R"({"resultingBP":100})", "[order] pre-check: resultingBP=100.00, estimatedBPEffect=0.0000, PDT=false"},
      {R"({"resultingBP":1,"estimatedBPEffect":"5","metrics":{"potentialDayTrader":"yes"}})",
       "[order] pre-check: resultingBP=1.00, estimatedBPEffect=0.0000, PDT=false"},
      {R"({"resultingBP":"100"})", R"([order] pre-check response: {"resultingBP":"100"})"},
      {R"({"metrics":{}})", R"([order] pre-check response: {"metrics":{}})"},
      {"<html>", "[order] pre-check response: <html>"},
      {"", "[order] pre-check response: "},
      {"{\"x\":\"" + std::string(600, 'a') + "\"}", "[order] pre-check response: {\"x\":\"" + std::string(494, 'a')},
  };
  // Otherwise the raw body is kept up to 500 characters: the last case's prefix {"x":" is 6 of
  // them, leaving 494 'a's.
  for (const auto& c : cases) EXPECT_EQ(precheck_line(c.body), c.line);
}

}  // namespace
}  // namespace qorvane::dxtrade
