/*
 * Finds the refusal text of a short-locate reply, only when status is FAILED or ERROR. An
 * unparsable body or another status gives none, and a refusal without a text message gives
 * "unknown error".
 */
#include "dxtrade/short_locate_service.hpp"

#include <simdjson.h>

namespace qorvane::dxtrade {

std::optional<std::string> short_locate_refusal(std::string_view body) {
  simdjson::dom::parser parser;
  simdjson::dom::element root;
  if (parser.parse(body.data(), body.size()).get(root)) return std::nullopt;
  std::string_view status;
  if (root["status"].get(status) || (status != "FAILED" && status != "ERROR")) return std::nullopt;
  std::string_view message;
  if (root["message"].get(message)) return std::string("unknown error");
  return std::string(message);
}

}  // namespace qorvane::dxtrade
