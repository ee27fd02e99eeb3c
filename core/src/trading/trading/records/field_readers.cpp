/*
 * Implements the broker-JSON field readers by running a single record-reader kind on one value
 * with a fresh ReadContext, and turns epoch milliseconds into UTC calendar text. The text overload
 * parses with a local parser first and passes a parse failure through as its error.
 */
#include "trading/records/field_readers.hpp"

#include <date/date.h>
#include <fmt/format.h>

#include "json/record_reader.hpp"

namespace qorvane {

std::optional<std::string> opt_string_or_number(simdjson::dom::element value) {
  json::ReadContext ctx;
  std::optional<std::string> out;
  // Whatever the read leaves in ctx is discarded; only out is returned.
  json::kind::TextOrNumber::read(value, out, ctx);
  return out;
}

Result<std::optional<std::string>> opt_string_or_number(std::string_view json_text) {
  simdjson::dom::parser parser;
  auto root = json::parse_json(parser, json_text);
  if (!root) return std::move(root).error();
  return opt_string_or_number(*root);
}

std::optional<double> deserialize_lenient_f64(simdjson::dom::element value) {
  json::ReadContext ctx;
  std::optional<double> out;
  json::kind::LenientReal::read(value, out, ctx);
  return out;
}

Result<std::optional<double>> deserialize_float_or_nan(simdjson::dom::element value) {
  return json::read_as<json::kind::FloatOrNan>(value);
}

std::string epoch_ms_to_iso(std::int64_t milliseconds) {
  // Division truncates toward zero: -1500 ms gives seconds -1 and remainder -500, and a negative
  // remainder makes the function return empty text.
  std::int64_t seconds = milliseconds / 1000;
  std::int64_t remainder = milliseconds - seconds * 1000;
  if (remainder < 0) return {};
  // Floor division for negative seconds: -1000 ms gives seconds -1, day -((1 + 86399) / 86400) =
  // -1 and second_of_day 86399, which is 23:59:59 on the day before the epoch.
  std::int64_t day = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
  std::int64_t second_of_day = seconds - day * 86400;
  // The calendar covers the years -32767 to 32767; check before narrowing.
  static const std::int64_t first_day =
      date::sys_days(date::year::min() / date::January / 1).time_since_epoch().count();
  static const std::int64_t last_day =
      date::sys_days(date::year::max() / date::December / 31).time_since_epoch().count();
  if (day < first_day || day > last_day) return {};
  date::year_month_day ymd{date::sys_days(date::days(static_cast<int>(day)))};
  int year = static_cast<int>(ymd.year());
  // Years 0 to 9999 always take exactly four digits, so the fixed 20-character layout fits them;
  // other years go to the formatted path.
  if (year >= 0 && year <= 9999) {
    // Every stream order carries its times in this form: written by hand,
    // as a format call per order costs more than reading the order.
    char text[20];
    auto put2 = [&](int at, unsigned value) {
      text[at] = static_cast<char>('0' + value / 10);
      text[at + 1] = static_cast<char>('0' + value % 10);
    };
    // Example: 1700000000000 ms is day 19675 with second_of_day 80000, giving
    // 2023-11-14T22:13:20Z, with the year written as "20" then "23".
    put2(0, static_cast<unsigned>(year / 100));
    put2(2, static_cast<unsigned>(year % 100));
    put2(5, static_cast<unsigned>(ymd.month()));
    put2(8, static_cast<unsigned>(ymd.day()));
    put2(11, static_cast<unsigned>(second_of_day / 3600));
    put2(14, static_cast<unsigned>(second_of_day / 60 % 60));
    put2(17, static_cast<unsigned>(second_of_day % 60));
    text[4] = text[7] = '-';
    text[10] = 'T';
    text[13] = text[16] = ':';
    text[19] = 'Z';
    // All 20 characters are set and none is a terminator, so the string is built from the exact
    // size.
    return std::string(text, sizeof text);
  }
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), second_of_day / 3600,
                     second_of_day / 60 % 60, second_of_day % 60);
}

}  // namespace qorvane
