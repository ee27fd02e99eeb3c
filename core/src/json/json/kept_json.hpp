// A JSON value that a record keeps whole (an order's `instruments`, a
// position's take-profit and stop-loss). Reading a stream body must stay
// cheap, so the value is kept as its compact text (keys in byte order, the
// last of a repeated key) and turned into a nlohmann::json only when
// somebody looks at it.
#pragma once

#include <memory>
#include <string>

#include <nlohmann/json.hpp>
#include <simdjson.h>

namespace qorvane::json {

class KeptJson {
 public:
  KeptJson() : text_("null") {}
  explicit KeptJson(const nlohmann::json& value);
  static KeptJson from_element(simdjson::dom::element element);

  // The compact JSON text.
  const std::string& text() const { return text_; }
  // The value, parsed on first use. Not for concurrent first use from two
  // threads (a record has one owner at a time).
  const nlohmann::json& value() const;
  const nlohmann::json* operator->() const { return &value(); }

  bool operator==(const KeptJson& other) const { return text_ == other.text_; }

 private:
  std::string text_;
  mutable std::shared_ptr<const nlohmann::json> value_;
};

}  // namespace qorvane::json
