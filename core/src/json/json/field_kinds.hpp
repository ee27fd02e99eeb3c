// The field kinds of the records read from broker JSON: which JSON values a
// field accepts, what it holds then, and the error it gives otherwise.
// Each kind is a type with `using type` (what the field holds) and
//   static bool read(simdjson::dom::element, type&, ReadContext&)
// that returns false with ctx.error set on failure.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <simdjson.h>

#include "json/kept_json.hpp"
#include "json/read_context.hpp"

namespace qorvane::json {

using TextMap = std::map<std::string, std::string>;
using TextMapMap = std::map<std::string, TextMap>;

// Members of an object as a parsed value holds them: one per key (the last
// occurrence of a repeated key), sorted by key in byte order.
std::vector<simdjson::dom::key_value_pair> sorted_members(simdjson::dom::object object);

namespace kind {

using simdjson::dom::element;

// A JSON string; null and every other kind fail ("a string").
struct Text {
  using type = std::string;
  static bool read(element e, type& out, ReadContext& ctx);
};
struct OptText {
  using type = std::optional<std::string>;
  static bool read(element e, type& out, ReadContext& ctx);
};
// Any number (integers converted); anything else fails (f64).
struct Real {
  using type = double;
  static bool read(element e, type& out, ReadContext& ctx);
};
struct OptReal {
  using type = std::optional<double>;
  static bool read(element e, type& out, ReadContext& ctx);
};
// A number, or a text holding a decimal real; "NaN"/"nan" and null are absent.
struct FloatOrNan {
  using type = std::optional<double>;
  static bool read(element e, type& out, ReadContext& ctx);
};
// A number; anything else is absent, never an error.
struct LenientReal {
  using type = std::optional<double>;
  static bool read(element e, type& out, ReadContext& ctx);
};
// An integer written without fraction or exponent, within the signed 64-bit range.
struct Int64 {
  using type = std::int64_t;
  static bool read(element e, type& out, ReadContext& ctx);
};
struct OptInt64 {
  using type = std::optional<std::int64_t>;
  static bool read(element e, type& out, ReadContext& ctx);
};
struct OptInt32 {
  using type = std::optional<std::int32_t>;
  static bool read(element e, type& out, ReadContext& ctx);
};
struct OptBool {
  using type = std::optional<bool>;
  static bool read(element e, type& out, ReadContext& ctx);
};
// Any value stored whole, null included.
struct Value {
  using type = nlohmann::json;
  static bool read(element e, type& out, ReadContext& ctx);
};
// Any value but null kept whole; null is absent.
struct OptValue {
  using type = std::optional<KeptJson>;
  static bool read(element e, type& out, ReadContext& ctx);
};
// Any value, null included, kept as a view into the parsed document (valid
// only while that document lives); for values read later by their own rules.
struct Element {
  using type = simdjson::dom::element;
  static bool read(element e, type& out, ReadContext&) {
    out = e;
    return true;
  }
};
// A string as itself, a number as its text, other values as compact JSON; never fails.
struct TextOrNumber {
  using type = std::optional<std::string>;
  static bool read(element e, type& out, ReadContext& ctx);
};
// An object whose every value is a string ("a map"; values "a string").
struct Map {
  using type = TextMap;
  static bool read(element e, type& out, ReadContext& ctx);
};
struct OptMap {
  using type = std::optional<TextMap>;
  static bool read(element e, type& out, ReadContext& ctx);
};
// An object whose every value is a map of texts.
struct MapOfMaps {
  using type = TextMapMap;
  static bool read(element e, type& out, ReadContext& ctx);
};

// An array whose every element is read as K ("a sequence").
template <class K>
struct List {
  using type = std::vector<typename K::type>;
  static bool read(element e, type& out, ReadContext& ctx) {
    if (e.type() != simdjson::dom::element_type::ARRAY) return ctx.invalid_type(e, "a sequence");
    auto array = as_array(e);
    out.clear();
    out.reserve(array.size());
    for (element item : array) {
      out.emplace_back();
      if (!K::read(item, out.back(), ctx)) return false;
    }
    return true;
  }
};
template <class K>
struct OptList {
  using type = std::optional<std::vector<typename K::type>>;
  static bool read(element e, type& out, ReadContext& ctx) {
    if (e.is_null()) {
      out.reset();
      return true;
    }
    out.emplace();
    return List<K>::read(e, *out, ctx);
  }
};

}  // namespace kind
}  // namespace qorvane::json
