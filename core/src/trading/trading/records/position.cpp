/*
 * Reads a position, or a position key on its own, through the generic record reader and the field
 * tables declared in the header.
 */
#include "trading/records/position.hpp"

namespace qorvane {

Result<Position> deserialize_position(simdjson::dom::element value) { return json::read<Position>(value); }

Result<std::optional<PositionKey>> deserialize_position_key(simdjson::dom::element value) {
  return json::read_as<json::kind::OptRecord<PositionKey>>(value);
}

}  // namespace qorvane
