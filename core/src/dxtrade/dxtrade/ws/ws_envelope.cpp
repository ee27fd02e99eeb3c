#include "dxtrade/ws/ws_envelope.hpp"

namespace qorvane::dxtrade {

Result<WsEnvelope> read_ws_envelope(simdjson::dom::element value) {
  // Every envelope on the stream is an object with its three keys once
  // each: read that in one pass over its members. Anything else (the array
  // form, a key twice or missing, a type that is no text) goes to the
  // record reader, which gives the same envelope or its error.
  if (value.type() == simdjson::dom::element_type::OBJECT) {
    WsEnvelope env;
    bool type = false, account = false, body = false, plain = true;
    for (auto member : json::as_object(value)) {
      bool* seen = nullptr;
      if (member.key == "type") {
        seen = &type;
        if (member.value.type() != simdjson::dom::element_type::STRING) plain = false;
        if (!type && plain) env.type.assign(member.value.get_string().value_unsafe());
      } else if (member.key == "accountId") {
        seen = &account;
        env.accountId = member.value;
      } else if (member.key == "body") {
        seen = &body;
        env.body = member.value;
      }
      if (seen && *seen) plain = false;
      if (seen) *seen = true;
      if (!plain) break;
    }
    if (plain && type && account && body) return env;
  }
  return json::read<WsEnvelope>(value);
}

}  // namespace qorvane::dxtrade
