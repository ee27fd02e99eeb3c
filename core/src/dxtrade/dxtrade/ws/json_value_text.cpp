/*
 * Both overloads test null first, then string, and fall back to compact JSON, so the number 5 and
 * the string "5" both give the text 5.
 */
#include "dxtrade/ws/json_value_text.hpp"

#include "json/json_value.hpp"

namespace qorvane::dxtrade {

std::string json_value_text(const nlohmann::json& value) {
  if (value.is_null()) return {};
  if (value.is_string()) return value.get<std::string>();
  return json::compact_text(value);
}

std::string json_value_text(simdjson::dom::element value) {
  switch (value.type()) {
    case simdjson::dom::element_type::NULL_VALUE: return {};
    // value_unsafe is reached only once the type says STRING.
    case simdjson::dom::element_type::STRING: return std::string(value.get_string().value_unsafe());
    default: {
      std::string text;
      json::append_compact(value, text);
      return text;
    }
  }
}

}  // namespace qorvane::dxtrade
