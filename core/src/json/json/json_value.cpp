/*
 * Turns simdjson's parsed values into nlohmann::json and writes compact JSON from either form.
 * Both writers send reals through append_real_written and strings through append_json_string, so a
 * value prints the same whether written from the parsed element or from its kept copy. Objects
 * come out with one member per key in byte order: to_value gets this from nlohmann's map-backed
 * object, the element writer by a stable sort that skips earlier duplicates.
 */
#include "json/json_value.hpp"

#include <algorithm>
#include <charconv>

#include "json/number_text.hpp"
#include "json/read_context.hpp"
#include "json/small_buffer.hpp"
#include "json/text_escape.hpp"

namespace qorvane::json {
namespace {

// Digits straight into the text, without a string of their own.
template <class Integer>
void append_integer(Integer value, std::string& out) {
  // 24 chars hold any 64-bit integer: at most 20 digits, or 19 digits and a minus sign.
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, static_cast<std::size_t>(end - digits));
}

}  // namespace

nlohmann::json to_value(simdjson::dom::element element) {
  using simdjson::dom::element_type;
  switch (element.type()) {
    case element_type::NULL_VALUE: return nullptr;
    case element_type::BOOL: return bool(element.get_bool().value_unsafe());
    case element_type::INT64: return element.get_int64().value_unsafe();
    case element_type::UINT64: return element.get_uint64().value_unsafe();
    case element_type::DOUBLE: return element.get_double().value_unsafe();
    case element_type::STRING: return std::string(element.get_string().value_unsafe());
    case element_type::ARRAY: {
      nlohmann::json arr = nlohmann::json::array();
      auto array = as_array(element);
      // Reserving through the underlying array avoids regrowth while children are appended.
      auto& items = arr.get_ref<nlohmann::json::array_t&>();
      items.reserve(array.size());
      for (auto child : array) items.push_back(to_value(child));
      return arr;
    }
    case element_type::OBJECT: {
      nlohmann::json obj = nlohmann::json::object();
      // nlohmann's default object type is a std::map, so members end up sorted by key whatever
      // their text order.
      auto& members = obj.get_ref<nlohmann::json::object_t&>();
      for (auto field : as_object(element)) {
        // A repeated key keeps its last value.
        members.insert_or_assign(std::string(field.key), to_value(field.value));
      }
      return obj;
    }
  }
  // Reached only for a type outside the cases above, and gives null.
  return nullptr;
}

void append_compact(const nlohmann::json& value, std::string& out) {
  using t = nlohmann::json::value_t;
  switch (value.type()) {
    // Null and discarded values, and binary below, all write null, as none has other JSON text.
    case t::null:
    case t::discarded: out.append("null"); return;
    case t::boolean: out.append(value.get<bool>() ? "true" : "false"); return;
    case t::number_integer: out.append(std::to_string(value.get<std::int64_t>())); return;
    case t::number_unsigned: out.append(std::to_string(value.get<std::uint64_t>())); return;
    case t::number_float: append_real_written(value.get<double>(), out); return;
    case t::string: append_json_string(value.get_ref<const std::string&>(), out); return;
    case t::binary: out.append("null"); return;
    case t::array: {
      out.push_back('[');
      bool first = true;
      for (const auto& item : value) {
        if (!first) out.push_back(',');
        first = false;
        append_compact(item, out);
      }
      out.push_back(']');
      return;
    }
    case t::object: {
      out.push_back('{');
      bool first = true;
      // items() walks the map in key order, the same order the element writer produces by sorting.
      for (const auto& [key, item] : value.items()) {
        if (!first) out.push_back(',');
        first = false;
        append_json_string(key, out);
        out.push_back(':');
        append_compact(item, out);
      }
      out.push_back('}');
      return;
    }
  }
}

std::string compact_text(const nlohmann::json& value) {
  std::string s;
  append_compact(value, s);
  return s;
}

void append_compact(simdjson::dom::element element, std::string& out) {
  using simdjson::dom::element_type;
  switch (element.type()) {
    case element_type::NULL_VALUE: out.append("null"); return;
    case element_type::BOOL: out.append(element.get_bool().value_unsafe() ? "true" : "false"); return;
    // Integers go straight into out through append_integer, where the kept-value writer above
    // builds a temporary string with std::to_string.
    case element_type::INT64: append_integer(element.get_int64().value_unsafe(), out); return;
    case element_type::UINT64: append_integer(element.get_uint64().value_unsafe(), out); return;
    case element_type::DOUBLE: append_real_written(element.get_double().value_unsafe(), out); return;
    case element_type::STRING: append_json_string(element.get_string().value_unsafe(), out); return;
    case element_type::ARRAY: {
      out.push_back('[');
      bool first = true;
      for (auto child : as_array(element)) {
        if (!first) out.push_back(',');
        first = false;
        append_compact(child, out);
      }
      out.push_back(']');
      return;
    }
    case element_type::OBJECT: {
      // Members in byte order of their keys, the last of a repeated key
      // winning. Small objects are sorted on the stack.
      auto object = as_object(element);
      constexpr std::size_t kSmall = 16;
      struct Member {
        std::string_view key;
        simdjson::dom::element value;
      };
      SmallBuffer<Member, kSmall> gathered(object.size());
      for (auto field : object) gathered.push_back({field.key, field.value});
      Member* members = gathered.data();
      std::size_t count = gathered.size();
      // The sort is stable, so repeated keys stay in text order and the check below keeps the
      // last: {"k":1,"k":2} writes {"k":2}.
      sort_stable(members, count, [](const Member& a, const Member& b) { return a.key < b.key; });
      out.push_back('{');
      bool first = true;
      for (std::size_t i = 0; i < count; ++i) {
        if (i + 1 < count && members[i + 1].key == members[i].key) continue;
        if (!first) out.push_back(',');
        first = false;
        append_json_string(members[i].key, out);
        out.push_back(':');
        append_compact(members[i].value, out);
      }
      out.push_back('}');
      return;
    }
  }
}

}  // namespace qorvane::json
