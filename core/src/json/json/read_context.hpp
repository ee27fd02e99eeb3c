// State shared by the field readers while one JSON value is read into
// records: the order members are visited in, and the first error met.
#pragma once

#include <string>
#include <string_view>

#include <simdjson.h>

namespace qorvane::json {

struct ReadContext {
  // Members of objects are visited in text order and a repeated field key is
  // refused ("duplicate field"), as a reader working straight on JSON text
  // does. Otherwise members are visited as a parsed value holds them: one per
  // key (the last occurrence), in byte order of the keys.
  bool text_order = false;
  // The message of the first error; set exactly when a reader returns false.
  std::string error;

  bool fail(std::string message) {
    error = std::move(message);
    return false;
  }
  // "invalid type: {found}, expected {expected}"
  bool invalid_type(simdjson::dom::element found, std::string_view expected);
  // "invalid value: {found}, expected {expected}"
  bool invalid_value(simdjson::dom::element found, std::string_view expected);
  // "invalid length {length}, expected {expected}"
  bool invalid_length(std::size_t length, std::string_view expected);
  bool missing_field(std::string_view key);
  bool duplicate_field(std::string_view key);
};

// How a reading error describes the value it found: null, boolean `true`,
// integer `5`, floating point `1.5`, string "abc", sequence, map.
std::string describe_found(simdjson::dom::element found);

// The array or object behind an element already known to be one (avoids
// temporaries of simdjson's result type, which g++ 12 warns about).
inline simdjson::dom::array as_array(simdjson::dom::element e) {
  simdjson::dom::array a;
  [[maybe_unused]] auto err = e.get_array().get(a);
  return a;
}
inline simdjson::dom::object as_object(simdjson::dom::element e) {
  simdjson::dom::object o;
  [[maybe_unused]] auto err = e.get_object().get(o);
  return o;
}

// The number of elements of an array. simdjson's own count stops at
// 16,777,215; beyond, only walking the elements gives it.
inline std::size_t element_count(simdjson::dom::array a) {
  constexpr std::size_t kSaturated = 0xFFFFFF;
  std::size_t count = a.size();
  if (count < kSaturated) return count;
  count = 0;
  for ([[maybe_unused]] auto item : a) ++count;
  return count;
}

// Expected texts of the number types, in the reader's own words.
inline constexpr std::string_view kExpectF64 = "f64";
inline constexpr std::string_view kExpectI64 = "i64";
inline constexpr std::string_view kExpectI32 = "i32";

}  // namespace qorvane::json
