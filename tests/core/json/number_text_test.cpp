/*
 * Checks the two ways a double becomes text: real_written, where NaN and infinity become null, and
 * real_debug, which names them. Both keep ".0" on whole numbers, so the text still reads as a
 * real.
 */
#include "json/number_text.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace qorvane::json {
namespace {

TEST(NumberText, WrittenForm) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {100, "100.0"},          {1.5, "1.5"},       {0.00001, "0.00001"},   {0.000001, "1e-6"},
      {1e15, "1000000000000000.0"},                {1e16, "1e+16"},        {1.5e-7, "1.5e-7"},
      {-2, "-2.0"},            {0, "0.0"},         {-0.0, "-0.0"},         {0.1 + 0.2, "0.30000000000000004"},
      {1e20, "1e+20"},         {123456.789, "123456.789"},                 {1.7976931348623157e308, "1.7976931348623157e+308"},
      {5e-324, "5e-324"},      {std::nan(""), "null"},                     {std::numeric_limits<double>::infinity(), "null"},
  };
  // real_written stays in fixed notation from 0.00001 up to 1e15 and outside that range switches
  // to an exponent with an explicit sign, so 1e16 gives "1e+16". It writes enough digits to read
  // back the same double, as the seventeen of 0.1 + 0.2 show.
  for (const auto& c : cases) EXPECT_EQ(real_written(c.value), c.text) << c.value;
}

TEST(NumberText, DebugForm) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {1, "1.0"},     {0.0001, "0.0001"}, {0.00001, "1e-5"}, {1.5e-5, "1.5e-5"},  {1e16, "1e16"},
      {9999999999999998, "9999999999999998.0"},              {-12.25, "-12.25"},   {0, "0.0"},
      {std::nan(""), "NaN"},              {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  // real_debug switches to an exponent one decade sooner at the small end, at 1e-5, and writes it
  // without a plus sign, as "1e16". 9999999999999998, just under 1e16, still stays fixed.
  for (const auto& c : cases) EXPECT_EQ(real_debug(c.value), c.text) << c.value;
}

}  // namespace
}  // namespace qorvane::json
