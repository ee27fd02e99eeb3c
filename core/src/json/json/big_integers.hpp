// Integers beyond 64 bits. simdjson refuses any integer at or above 2^64
// (or below -2^63), so one such number anywhere in a broker message would
// drop the whole message. Texts that it refuses for that reason are read
// again with those integers as 64-bit reals, the nearest one to each; the
// readers then hold them where a real is read, give the "invalid value"
// error where an integer is read, and skip them under unknown keys.
#pragma once

#include <cstddef>
#include <string>

#include <simdjson.h>

namespace qorvane::json {

// As parser.parse(data, length, realloc_if_needed), with integers beyond
// 64 bits read as reals. Texts that simdjson reads are read exactly as it
// reads them; only a text it refuses is looked at again.
simdjson::error_code parse_json_text(simdjson::dom::parser& parser, const char* data, std::size_t length,
                                     bool realloc_if_needed, simdjson::dom::element& root);

// The digits of the integer that `value` was read from, when the last
// parse on this thread read it from an integer beyond 64 bits; else null.
const std::string* big_integer_text(double value);

}  // namespace qorvane::json
