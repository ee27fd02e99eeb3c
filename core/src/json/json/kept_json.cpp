#include "json/kept_json.hpp"

#include "json/json_value.hpp"

namespace qorvane::json {

KeptJson::KeptJson(const nlohmann::json& value) : text_(compact_text(value)) {}

KeptJson KeptJson::from_element(simdjson::dom::element element) {
  KeptJson kept;
  kept.text_.clear();
  // One allocation for the usual small value instead of a few growth steps.
  kept.text_.reserve(128);
  append_compact(element, kept.text_);
  return kept;
}

const nlohmann::json& KeptJson::value() const {
  if (!value_) value_ = std::make_shared<const nlohmann::json>(nlohmann::json::parse(text_, nullptr, false));
  return *value_;
}

}  // namespace qorvane::json
