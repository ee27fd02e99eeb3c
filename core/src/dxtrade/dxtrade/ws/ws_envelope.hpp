// One envelope of the dxTrade stream: the message type, the account it
// concerns and the body. The account id and the body are views into the
// parsed frame part: read them before the next part is parsed.
#pragma once

#include <string>

#include <simdjson.h>

#include "base/error.hpp"
#include "json/record_reader.hpp"

namespace qorvane::dxtrade {

struct WsEnvelope {
  std::string type;
  simdjson::dom::element accountId;  // any kind, null included
  simdjson::dom::element body;       // read by the message type's rules
};

// An envelope in object form (the three keys in any order, others ignored)
// or as an array of exactly three values.
Result<WsEnvelope> read_ws_envelope(simdjson::dom::element value);

}  // namespace qorvane::dxtrade

namespace qorvane::json {

template <>
struct RecordSpec<dxtrade::WsEnvelope> {
  using R = dxtrade::WsEnvelope;
  static constexpr std::string_view name = "WsEnvelope";
  static constexpr std::array fields = {
      field<&R::type, kind::Text>("type", Missing::Required),
      field<&R::accountId, kind::Element>("accountId", Missing::Required),
      field<&R::body, kind::Element>("body", Missing::Required),
  };
};

}  // namespace qorvane::json
