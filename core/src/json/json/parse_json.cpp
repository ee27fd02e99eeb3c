/*
 * Parses text through parse_json_text, accepting integers beyond 64 bits, and turns a failing
 * simdjson code into Error::Json.
 */
#include "json/record_reader.hpp"

#include "json/big_integers.hpp"

namespace qorvane::json {

Result<simdjson::dom::element> parse_json(simdjson::dom::parser& parser, std::string_view text) {
  simdjson::dom::element root;
  auto error = parse_json_text(parser, text.data(), text.size(), true, root);
  if (error) return Error::Json(simdjson::error_message(error));
  return root;
}

}  // namespace qorvane::json
