/*
 * Parses JSON text into the parser's document; returns its root, or simdjson's error message as
 * Error::Json.
 */
#include "json/record_reader.hpp"

namespace qorvane::json {

Result<simdjson::dom::element> parse_json(simdjson::dom::parser& parser, std::string_view text) {
  simdjson::dom::element root;
  auto error = parser.parse(text.data(), text.size()).get(root);
  if (error) return Error::Json(simdjson::error_message(error));
  return root;
}

}  // namespace qorvane::json
