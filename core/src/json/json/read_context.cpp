/*
 * Builds the texts of reading errors. describe_found renders the value that was found in its debug
 * form. Each ReadContext helper formats one kind of error into a fixed sentence and passes it to
 * fail, which stores it and returns false, so a reader can return the helper's result directly.
 */
#include "json/read_context.hpp"

#include <fmt/format.h>

#include "json/big_integers.hpp"
#include "json/number_text.hpp"
#include "json/text_escape.hpp"

namespace qorvane::json {

std::string describe_found(simdjson::dom::element found) {
  using simdjson::dom::element_type;
  switch (found.type()) {
    case element_type::NULL_VALUE: return "null";
    case element_type::BOOL: return found.get_bool().value_unsafe() ? "boolean `true`" : "boolean `false`";
    case element_type::INT64: return fmt::format("integer `{}`", found.get_int64().value_unsafe());
    case element_type::UINT64: return fmt::format("integer `{}`", found.get_uint64().value_unsafe());
    case element_type::DOUBLE: {
      double value = found.get_double().value_unsafe();
      // When big_integer_text gives digits for the double, the value is reported as an integer
      // with those digits rather than as floating point.
      if (const std::string* digits = big_integer_text(value)) return fmt::format("integer `{}`", *digits);
      return "floating point `" + real_debug(value) + "`";
    }
    case element_type::STRING: return "string " + debug_string(found.get_string().value_unsafe());
    case element_type::ARRAY: return "sequence";
    case element_type::OBJECT: return "map";
  }
  // Reached only for a type outside the cases above, which then is described just as "value".
  return "value";
}

bool ReadContext::invalid_type(simdjson::dom::element found, std::string_view expected) {
  // Example: a found string abc with expected kExpectF64 gives: invalid type: string "abc",
  // expected f64.
  return fail(fmt::format("invalid type: {}, expected {}", describe_found(found), expected));
}

bool ReadContext::invalid_value(simdjson::dom::element found, std::string_view expected) {
  return fail(fmt::format("invalid value: {}, expected {}", describe_found(found), expected));
}

bool ReadContext::invalid_length(std::size_t length, std::string_view expected) {
  return fail(fmt::format("invalid length {}, expected {}", length, expected));
}

bool ReadContext::missing_field(std::string_view key) { return fail(fmt::format("missing field `{}`", key)); }

bool ReadContext::duplicate_field(std::string_view key) { return fail(fmt::format("duplicate field `{}`", key)); }

}  // namespace qorvane::json
