/*
 * Tests the JSON field readers: a float reader that treats null and the strings "NaN" or "nan" as
 * absent, a real reader that yields absent instead of failing on non-numbers, a reader that turns
 * raw JSON text into normalized text, and conversion of epoch milliseconds to ISO text. Each test
 * runs a table of inputs through JsonDoc and compares the result or the exact error message.
 */
#include "trading/records/field_readers.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "support/json_doc.hpp"

namespace qorvane {
namespace {

using testing::JsonDoc;

// A row expects a value only when its error is nullptr. Leading spaces, a bare exponent and a lone
// dot are all refused, and the empty string gets its own message.
TEST(FieldReaders, FloatOrNan) {
  struct Case {
    const char* json;
    std::optional<double> value;  // expected when ok
    const char* error;            // expected message, or nullptr
  } cases[] = {
      {R"("12.5")", 12.5, nullptr},
      {R"("NaN")", std::nullopt, nullptr},
      {R"("nan")", std::nullopt, nullptr},
      {R"(null)", std::nullopt, nullptr},
      {R"(12)", 12.0, nullptr},
      {R"("1e3")", 1000.0, nullptr},
      {R"("-.5")", -0.5, nullptr},
      {R"("+5.")", 5.0, nullptr},
      {R"("inf")", std::numeric_limits<double>::infinity(), nullptr},
      {R"("-Infinity")", -std::numeric_limits<double>::infinity(), nullptr},
      {R"("abc")", std::nullopt, "invalid float literal"},
      {R"(" 1")", std::nullopt, "invalid float literal"},
      {R"("1e")", std::nullopt, "invalid float literal"},
      {R"(".")", std::nullopt, "invalid float literal"},
      {R"("")", std::nullopt, "cannot parse float from empty string"},
      {R"(true)", std::nullopt, "invalid type: boolean `true`, expected a float or the string \"NaN\""},
      {R"([1])", std::nullopt, "invalid type: sequence, expected a float or the string \"NaN\""},
  };
  for (const auto& c : cases) {
    JsonDoc doc(c.json);
    auto r = deserialize_float_or_nan(doc.root());
    if (c.error) {
      ASSERT_FALSE(r) << c.json;
      EXPECT_EQ(r.error().message(), c.error) << c.json;
    } else {
      // The streamed text is built only when the assertion fails, so r.error() is never reached
      // for a successful result.
      ASSERT_TRUE(r) << c.json << ": " << r.error().message();
      EXPECT_EQ(*r, c.value) << c.json;
    }
  }
  // "NAN" is not the literal "NaN": it is a present not-a-number.
  JsonDoc upper(R"("NAN")");
  // This case sits outside the table because a NaN never compares equal, so the table's EXPECT_EQ
  // could not check it.
  auto nan = deserialize_float_or_nan(upper.root());
  ASSERT_TRUE(nan);
  ASSERT_TRUE(nan->has_value());
  EXPECT_TRUE(std::isnan(**nan));
}

// The result is a plain optional with no error path: only JSON numbers give a value, and a quoted
// number such as "10" gives absent like null, booleans, arrays and objects.
TEST(FieldReaders, LenientReal) {
  struct Case {
    const char* json;
    std::optional<double> value;
  } cases[] = {{"10", 10.0}, {"-1.5", -1.5}, {R"("10")", std::nullopt}, {"null", std::nullopt},
               {"true", std::nullopt}, {"[1]", std::nullopt}, {R"({"a":1})", std::nullopt}};
  for (const auto& c : cases) {
    JsonDoc doc(c.json);
    EXPECT_EQ(deserialize_lenient_f64(doc.root()), c.value) << c.json;
  }
}

// A float is written with a decimal point (1.5e3 becomes "1500.0"). An object with a repeated key
// keeps the last value and comes out with sorted keys. Broken text is an error, while "null"
// succeeds with no value.
TEST(FieldReaders, StringOrNumberFromText) {
  auto number = opt_string_or_number(std::string_view("1.5e3"));
  ASSERT_TRUE(number);
  EXPECT_EQ(*number, "1500.0");
  auto object = opt_string_or_number(std::string_view(R"({"b":1,"a":2,"b":3})"));
  ASSERT_TRUE(object);
  EXPECT_EQ(*object, R"({"a":2,"b":3})");
  EXPECT_FALSE(opt_string_or_number(std::string_view("{")));
  auto null = opt_string_or_number(std::string_view("null"));
  ASSERT_TRUE(null);
  EXPECT_FALSE(null->has_value());
}

// Milliseconds are dropped (1999 gives :01), and a negative value that is a whole number of
// seconds steps back (-1000 gives 23:59:59). In this table, -1, -1500 and both int64 extremes give
// the empty string. 1700000000123 ms is 1700000000 s, which is 2023-11-14T22:13:20Z, and
// 951782400000 checks a leap day.
TEST(FieldReaders, EpochMsToIso) {
  struct Case {
    std::int64_t ms;
    const char* text;
  } cases[] = {
      {0, "1970-01-01T00:00:00Z"},
      {1999, "1970-01-01T00:00:01Z"},
      {-1000, "1969-12-31T23:59:59Z"},
      {-86400000, "1969-12-31T00:00:00Z"},
      {-1, ""},
      {-1500, ""},
      {1700000000123, "2023-11-14T22:13:20Z"},
      {951782400000, "2000-02-29T00:00:00Z"},
      {std::numeric_limits<std::int64_t>::max(), ""},
      {std::numeric_limits<std::int64_t>::min(), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(epoch_ms_to_iso(c.ms), c.text) << c.ms;
}

}  // namespace
}  // namespace qorvane
