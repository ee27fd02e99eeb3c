/*
 * Reads an envelope through the record reader's WsEnvelope spec only.
 */
#include "dxtrade/ws/ws_envelope.hpp"

namespace qorvane::dxtrade {

Result<WsEnvelope> read_ws_envelope(simdjson::dom::element value) { return json::read<WsEnvelope>(value); }

}  // namespace qorvane::dxtrade
