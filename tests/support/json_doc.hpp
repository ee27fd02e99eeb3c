// A parsed JSON text for tests: keeps its own parser so the element stays valid.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include <simdjson.h>

namespace qorvane::testing {

class JsonDoc {
 public:
  explicit JsonDoc(std::string_view text) : text_(text), parser_(std::make_unique<simdjson::dom::parser>()) {
    auto err = parser_->parse(text_).get(root_);
    if (err) throw std::runtime_error(std::string("bad test JSON: ") + simdjson::error_message(err) + ": " + text_);
  }
  simdjson::dom::element root() const { return root_; }

 private:
  std::string text_;
  std::unique_ptr<simdjson::dom::parser> parser_;
  simdjson::dom::element root_;
};

}  // namespace qorvane::testing
