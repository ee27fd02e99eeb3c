/*
 * Converts simdjson elements to nlohmann::json values and writes either kind as compact JSON with
 * no whitespace. Strings go through append_json_string and doubles through append_real_written, so
 * both writers give the same text for scalars. For objects, the nlohmann writer follows the
 * value's own key order, which for nlohmann::json's default std::map is byte order. The simdjson
 * writer sorts members by key itself and keeps only the last occurrence of a repeated key.
 */
#include "json/json_value.hpp"

#include <algorithm>
#include <vector>

#include "json/number_text.hpp"
#include "json/read_context.hpp"
#include "json/text_escape.hpp"

namespace qorvane::json {

nlohmann::json to_value(simdjson::dom::element element) {
  using simdjson::dom::element_type;
  switch (element.type()) {
    case element_type::NULL_VALUE: return nullptr;
    case element_type::BOOL: return bool(element.get_bool().value_unsafe());
    case element_type::INT64: return element.get_int64().value_unsafe();
    // Kept unsigned, so integers above the int64 range keep their exact value.
    case element_type::UINT64: return element.get_uint64().value_unsafe();
    case element_type::DOUBLE: return element.get_double().value_unsafe();
    case element_type::STRING: return std::string(element.get_string().value_unsafe());
    case element_type::ARRAY: {
      nlohmann::json arr = nlohmann::json::array();
      for (auto child : as_array(element)) arr.push_back(to_value(child));
      return arr;
    }
    case element_type::OBJECT: {
      nlohmann::json obj = nlohmann::json::object();
      // Assigning by key means that of a repeated key the last occurrence's value stays.
      for (auto field : as_object(element)) {
        obj[std::string(field.key)] = to_value(field.value);
      }
      return obj;
    }
  }
  // Reached only for a type outside the handled cases.
  return nullptr;
}

void append_compact(const nlohmann::json& value, std::string& out) {
  using t = nlohmann::json::value_t;
  switch (value.type()) {
    case t::null:
    // A discarded value, which has no JSON form, is written as null.
    case t::discarded: out.append("null"); return;
    case t::boolean: out.append(value.get<bool>() ? "true" : "false"); return;
    // std::to_string gives plain decimal digits with a leading minus sign for negatives.
    case t::number_integer: out.append(std::to_string(value.get<std::int64_t>())); return;
    case t::number_unsigned: out.append(std::to_string(value.get<std::uint64_t>())); return;
    case t::number_float: append_real_written(value.get<double>(), out); return;
    case t::string: append_json_string(value.get_ref<const std::string&>(), out); return;
    // Binary data has no JSON text, so it is written as null.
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
      // items() walks the keys in the object's own order, and each key is escaped as a JSON
      // string.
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

// Builds a fresh string, for callers that do not append into a buffer of their own.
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
    case element_type::INT64: out.append(std::to_string(element.get_int64().value_unsafe())); return;
    case element_type::UINT64: out.append(std::to_string(element.get_uint64().value_unsafe())); return;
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
      // Members are copied out because a simdjson object cannot be reordered in place.
      std::vector<simdjson::dom::key_value_pair> members;
      for (auto field : as_object(element)) members.push_back(field);
      // A stable sort keeps equal keys in text order, so the last occurrence ends its run;
      // example: {"b":1,"a":2,"b":3} is written as {"a":2,"b":3}.
      std::stable_sort(members.begin(), members.end(),
                       [](const auto& a, const auto& b) { return a.key < b.key; });
      out.push_back('{');
      bool first = true;
      for (std::size_t i = 0; i < members.size(); ++i) {
        // Of a repeated key only the last occurrence counts.
        if (i + 1 < members.size() && members[i + 1].key == members[i].key) continue;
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
