// JSON values kept whole (nlohmann), built from simdjson's parsed values, and
// the compact writer every JSON text of the program goes through: no blanks,
// object keys in byte order, reals in the written notation.
#pragma once

#include <string>

#include <nlohmann/json.hpp>
#include <simdjson.h>

namespace qorvane::json {

// A parsed value as a kept JSON value. Object members are kept once per key,
// sorted by key; a repeated key keeps its last value.
nlohmann::json to_value(simdjson::dom::element element);

// Compact JSON text of a kept value.
void append_compact(const nlohmann::json& value, std::string& out);
std::string compact_text(const nlohmann::json& value);

// Compact JSON text of a parsed value, with the same rules as above
// (members sorted by key, last of a repeated key wins).
void append_compact(simdjson::dom::element element, std::string& out);

}  // namespace qorvane::json
