/*
 * Reads an Instrument either from an already parsed element or from JSON text, which it parses
 * first with a local parser.
 */
#include "trading/records/instrument.hpp"

namespace qorvane {

Result<Instrument> deserialize_instrument(simdjson::dom::element value) { return json::read<Instrument>(value); }

Result<Instrument> deserialize_instrument(std::string_view json_text) {
  simdjson::dom::parser parser;
  auto root = json::parse_json(parser, json_text);
  if (!root) return std::move(root).error();
  return json::read_as<json::kind::Record<Instrument>>(*root, /*text_order=*/true);
}

}  // namespace qorvane
