// A JSON value as plain text, the way account ids are compared and shown:
// null is empty, a string is itself without quotes, anything else is its
// compact JSON text.
#pragma once

#include <string>

#include <nlohmann/json.hpp>
#include <simdjson.h>

namespace qorvane::dxtrade {

std::string json_value_text(const nlohmann::json& value);
// The same for a value still in its parsed document.
std::string json_value_text(simdjson::dom::element value);

}  // namespace qorvane::dxtrade
