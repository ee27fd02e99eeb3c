/*
 * Implements the read of each field kind: every reader switches on the simdjson element type,
 * stores an accepted value in out, and otherwise returns false through ctx.invalid_type,
 * ctx.invalid_value or ctx.fail. Numbers of every simdjson kind become doubles through
 * number_value. The integer kinds tell apart a real that came from an integer beyond 64 bits
 * (found by big_integer_text from the last parse on this thread) and any other real, so such an
 * integer is refused as a bad value, not a bad type. The map kinds read members in text order and,
 * after a failure, may read them again in the order sorted_members gives.
 */
#include "json/field_kinds.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "json/big_integers.hpp"
#include "json/json_value.hpp"
#include "json/number_text.hpp"

namespace qorvane::json {

using simdjson::dom::element;
using simdjson::dom::element_type;

std::vector<simdjson::dom::key_value_pair> sorted_members(simdjson::dom::object object) {
  std::vector<simdjson::dom::key_value_pair> members;
  members.reserve(object.size());
  for (auto member : object) members.push_back(member);
  // The sort is stable, so the occurrences of one key stay in text order and the last of each run
  // is the last occurrence; e.g. {"b":1,"a":2,"b":3} sorts to a:2, b:1, b:3 and comes out as a:2,
  // b:3.
  std::stable_sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
  // Keep the last occurrence of each key.
  std::vector<simdjson::dom::key_value_pair> unique;
  unique.reserve(members.size());
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (i + 1 < members.size() && members[i + 1].key == members[i].key) continue;
    unique.push_back(members[i]);
  }
  return unique;
}

namespace {

bool is_number(element e) {
  auto t = e.type();
  return t == element_type::INT64 || t == element_type::UINT64 || t == element_type::DOUBLE;
}

// Called only after is_number has passed; an integer above 2^53 in magnitude may round to the
// nearest double here.
double number_value(element e) {
  switch (e.type()) {
    case element_type::INT64: return static_cast<double>(e.get_int64().value_unsafe());
    case element_type::UINT64: return static_cast<double>(e.get_uint64().value_unsafe());
    default: return e.get_double().value_unsafe();
  }
}

// A real read from an integer beyond 64 bits: an integer field refuses it
// for its value, as it does an integer just beyond its range.
bool is_big_integer(element e) { return big_integer_text(e.get_double().value_unsafe()) != nullptr; }

// Setting bit 0x20 turns an ASCII capital in a into lower case, so b must be given in lower case:
// "INF" and "Inf" both match "inf".
bool equals_ignore_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return (x | 0x20) == y;
         });
}

// A decimal real as text: optional sign, digits with an optional point (at
// least one digit), optional exponent; or inf, infinity, nan in any case.
// No blanks. Returns false with the parser's message.
bool parse_decimal_real(std::string_view text, double& out, std::string& message) {
  if (text.empty()) {
    message = "cannot parse float from empty string";
    return false;
  }
  bool negative = false;
  std::string_view rest = text;
  // Only one sign is taken, and it applies to the infinities too: "-Infinity" gives negative
  // infinity, while "+-1" fails below for lack of digits.
  if (rest[0] == '+' || rest[0] == '-') {
    negative = rest[0] == '-';
    rest.remove_prefix(1);
  }
  if (equals_ignore_case(rest, "inf") || equals_ignore_case(rest, "infinity")) {
    out = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    return true;
  }
  // A sign before nan is accepted and dropped.
  if (equals_ignore_case(rest, "nan")) {
    out = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  // Digits are counted on both sides of the point, so "5." and ".5" pass but "." alone does not.
  std::size_t i = 0, digits = 0;
  while (i < rest.size() && rest[i] >= '0' && rest[i] <= '9') ++i, ++digits;
  if (i < rest.size() && rest[i] == '.') {
    ++i;
    while (i < rest.size() && rest[i] >= '0' && rest[i] <= '9') ++i, ++digits;
  }
  bool valid = digits > 0;
  // An exponent marker needs at least one digit after its optional sign: "1e5" and "1E-5" pass,
  // "1e" and "1e+" fail.
  if (valid && i < rest.size() && (rest[i] == 'e' || rest[i] == 'E')) {
    ++i;
    if (i < rest.size() && (rest[i] == '+' || rest[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < rest.size() && rest[i] >= '0' && rest[i] <= '9') ++i, ++exp_digits;
    valid = exp_digits > 0;
  }
  // Any leftover character, such as the blank in "1.5 " or the x in "1.5x", makes the whole text
  // invalid.
  if (!valid || i != rest.size()) {
    message = "invalid float literal";
    return false;
  }
  double value = 0;
  // rest has passed the checks above and carries no sign, so from_chars reads all of it; the sign
  // is applied afterwards.
  auto res = std::from_chars(rest.data(), rest.data() + rest.size(), value, std::chars_format::general);
  if (res.ec == std::errc::result_out_of_range) {
    // Too large gives infinity, too small zero, as a float parser rounds.
    bool huge = false;
    auto e = rest.find_first_of("eE");
    // With no exponent, or one not starting with a minus, the value was too large; only a written
    // negative exponent means too small. rest[e + 1] exists because a valid exponent has digits.
    // So an out-of-range "1e400" becomes infinity and "1e-400" zero.
    if (e == std::string_view::npos || rest[e + 1] != '-') huge = true;
    value = huge ? std::numeric_limits<double>::infinity() : 0.0;
  }
  // Negating after rounding keeps the sign on zero, so "-1e-400" gives -0.0.
  out = negative ? -value : value;
  return true;
}

// Each member is read into out[key], so in the first pass a repeated key ends with its last value;
// the first failing member stops the pass.
template <class Map, class ReadValue>
bool read_object_map(element e, Map& out, ReadContext& ctx, ReadValue read_value) {
  if (e.type() != element_type::OBJECT) return ctx.invalid_type(e, "a map");
  auto object = as_object(e);
  out.clear();
  bool again = false;
  for (auto member : object) {
    if (!read_value(member.value, out[std::string(member.key)], ctx)) {
      again = true;
      break;
    }
  }
  if (!again) return true;
  // With ctx.text_order the failure found in text order stands.
  if (ctx.text_order) return false;
  // As a parsed value: last occurrence per key, keys in byte order.
  out.clear();
  for (const auto& member : sorted_members(object)) {
    if (!read_value(member.value, out[std::string(member.key)], ctx)) return false;
  }
  return true;
}

}  // namespace

namespace kind {

bool Text::read(element e, type& out, ReadContext& ctx) {
  if (e.type() != element_type::STRING) return ctx.invalid_type(e, "a string");
  out.assign(e.get_string().value_unsafe());
  return true;
}

bool OptText::read(element e, type& out, ReadContext& ctx) {
  if (e.is_null()) {
    out.reset();
    return true;
  }
  if (e.type() != element_type::STRING) return ctx.invalid_type(e, "a string");
  out.emplace(e.get_string().value_unsafe());
  return true;
}

// An integer beyond 64 bits arrives here as a DOUBLE after parse_json_text, so a real field takes
// its nearest double.
bool Real::read(element e, type& out, ReadContext& ctx) {
  if (!is_number(e)) return ctx.invalid_type(e, kExpectF64);
  out = number_value(e);
  return true;
}

bool OptReal::read(element e, type& out, ReadContext& ctx) {
  if (e.is_null()) {
    out.reset();
    return true;
  }
  if (!is_number(e)) return ctx.invalid_type(e, kExpectF64);
  out = number_value(e);
  return true;
}

// Only the exact texts "NaN" and "nan" count as absent; other spellings such as "NAN" go to
// parse_decimal_real, which gives a present NaN, and "inf" gives infinity.
bool FloatOrNan::read(element e, type& out, ReadContext& ctx) {
  switch (e.type()) {
    case element_type::NULL_VALUE: out.reset(); return true;
    case element_type::INT64:
    case element_type::UINT64:
    case element_type::DOUBLE: out = number_value(e); return true;
    case element_type::STRING: {
      std::string_view text = e.get_string().value_unsafe();
      if (text == "NaN" || text == "nan") {
        out.reset();
        return true;
      }
      double value = 0;
      std::string message;
      if (!parse_decimal_real(text, value, message)) return ctx.fail(std::move(message));
      out = value;
      return true;
    }
    default: return ctx.invalid_type(e, "a float or the string \"NaN\"");
  }
}

// Null, strings, booleans, arrays and objects all become absent without touching ctx.
bool LenientReal::read(element e, type& out, ReadContext&) {
  if (is_number(e)) {
    out = number_value(e);
  } else {
    out.reset();
  }
  return true;
}

// simdjson keeps UINT64 for values above the int64 range, so that is a bad value; a DOUBLE is a
// bad value only when it came from an integer beyond 64 bits. E.g. 9223372036854775808 fails as a
// value, 1.0 or 1e3 as a type.
bool Int64::read(element e, type& out, ReadContext& ctx) {
  switch (e.type()) {
    case element_type::INT64: out = e.get_int64().value_unsafe(); return true;
    case element_type::UINT64: return ctx.invalid_value(e, kExpectI64);
    case element_type::DOUBLE:
      if (is_big_integer(e)) return ctx.invalid_value(e, kExpectI64);
      return ctx.invalid_type(e, kExpectI64);
    default: return ctx.invalid_type(e, kExpectI64);
  }
}

bool OptInt64::read(element e, type& out, ReadContext& ctx) {
  if (e.is_null()) {
    out.reset();
    return true;
  }
  // Reading into a local leaves out at its former value when Int64::read fails.
  std::int64_t value = 0;
  if (!Int64::read(e, value, ctx)) return false;
  out = value;
  return true;
}

bool OptInt32::read(element e, type& out, ReadContext& ctx) {
  switch (e.type()) {
    case element_type::NULL_VALUE: out.reset(); return true;
    case element_type::INT64: {
      std::int64_t v = e.get_int64().value_unsafe();
      // E.g. 2147483648 or -2147483649 fails as a value, not as a type.
      if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()) {
        return ctx.invalid_value(e, kExpectI32);
      }
      out = static_cast<std::int32_t>(v);
      return true;
    }
    case element_type::UINT64: return ctx.invalid_value(e, kExpectI32);
    case element_type::DOUBLE:
      if (is_big_integer(e)) return ctx.invalid_value(e, kExpectI32);
      return ctx.invalid_type(e, kExpectI32);
    default: return ctx.invalid_type(e, kExpectI32);
  }
}

bool OptBool::read(element e, type& out, ReadContext& ctx) {
  switch (e.type()) {
    case element_type::NULL_VALUE: out.reset(); return true;
    case element_type::BOOL: out = e.get_bool().value_unsafe(); return true;
    default: return ctx.invalid_type(e, "a boolean");
  }
}

bool Value::read(element e, type& out, ReadContext&) {
  out = to_value(e);
  return true;
}

bool OptValue::read(element e, type& out, ReadContext&) {
  if (e.is_null()) {
    out.reset();
  } else {
    out = KeptJson::from_element(e);
  }
  return true;
}

// Numbers are rendered from their parsed value, not the input text: a DOUBLE goes through
// real_written, so 1e2 becomes "100.0"; true, arrays and objects become compact JSON.
bool TextOrNumber::read(element e, type& out, ReadContext&) {
  switch (e.type()) {
    case element_type::NULL_VALUE: out.reset(); return true;
    case element_type::STRING: out.emplace(e.get_string().value_unsafe()); return true;
    case element_type::INT64: out = std::to_string(e.get_int64().value_unsafe()); return true;
    case element_type::UINT64: out = std::to_string(e.get_uint64().value_unsafe()); return true;
    case element_type::DOUBLE: out = real_written(e.get_double().value_unsafe()); return true;
    default: {
      std::string text;
      append_compact(e, text);
      out = std::move(text);
      return true;
    }
  }
}

bool Map::read(element e, type& out, ReadContext& ctx) { return read_object_map(e, out, ctx, Text::read); }

bool OptMap::read(element e, type& out, ReadContext& ctx) {
  if (e.is_null()) {
    out.reset();
    return true;
  }
  out.emplace();
  return Map::read(e, *out, ctx);
}

bool MapOfMaps::read(element e, type& out, ReadContext& ctx) { return read_object_map(e, out, ctx, Map::read); }

}  // namespace kind

}  // namespace qorvane::json
