// The shared field readers and converters of broker JSON that callers use
// outside a record: text-or-number ids, lenient and NaN-tolerant reals, and
// epoch milliseconds as UTC text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <simdjson.h>

#include "base/error.hpp"

namespace qorvane {

// null: absent; a string: itself; a number: its text (12345, 1500.0, 1e+20);
// true/false/array/object: compact JSON text. Never fails.
std::optional<std::string> opt_string_or_number(simdjson::dom::element value);
// The same over JSON text; a malformed text is an error.
Result<std::optional<std::string>> opt_string_or_number(std::string_view json_text);

// A number as a real; anything else (strings included) is absent. Never fails.
std::optional<double> deserialize_lenient_f64(simdjson::dom::element value);

// A number, or a text holding a decimal real; "NaN", "nan" and null are absent.
Result<std::optional<double>> deserialize_float_or_nan(simdjson::dom::element value);

// "%Y-%m-%dT%H:%M:%SZ" in UTC, milliseconds dropped; empty text for a
// negative input that is not a whole second, or outside the calendar's range.
std::string epoch_ms_to_iso(std::int64_t milliseconds);

}  // namespace qorvane
