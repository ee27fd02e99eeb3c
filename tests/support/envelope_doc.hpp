// A stream envelope for tests: the account id and the body as parsed JSON
// texts, kept alive as long as the envelope is used.
#pragma once

#include <string>
#include <string_view>

#include "dxtrade/ws/stream_message.hpp"
#include "support/json_doc.hpp"

namespace qorvane::testing {

class EnvelopeDoc {
 public:
  EnvelopeDoc(std::string type, std::string_view body, std::string_view account_id = "null")
      : type_(std::move(type)), account_(account_id), body_(body) {}

  dxtrade::WsEnvelope envelope() const { return {type_, account_.root(), body_.root()}; }
  dxtrade::StreamMessage parse() const { return dxtrade::parse_stream_message(envelope()); }

 private:
  std::string type_;
  JsonDoc account_;
  JsonDoc body_;
};

inline dxtrade::StreamMessage parse_envelope(std::string type, std::string_view body,
                                             std::string_view account_id = "null") {
  return EnvelopeDoc(std::move(type), body, account_id).parse();
}

}  // namespace qorvane::testing
