/*
 * The JSON body of a close-position request is built by hand, with each string escaped by
 * append_json_string.
 */
#include "dxtrade/cancel_close.hpp"

#include "json/text_escape.hpp"

namespace qorvane::dxtrade {

std::string close_position_body(const ClosePositionRequest& request) {
  const ClosePositionKey& key = request.positionKey;
  std::string out = "{\"positionKey\":{";
  // accountId is written only when it is set. Its trailing comma keeps positionCode a valid next
  // member either way.
  if (key.accountId) {
    out.append("\"accountId\":");
    json::append_json_string(*key.accountId, out);
    out.push_back(',');
  }
  out.append("\"positionCode\":");
  json::append_json_string(key.positionCode, out);
  out.append(",\"symbol\":");
  json::append_json_string(key.symbol, out);
  out.append("},\"requestId\":");
  json::append_json_string(request.requestId, out);
  out.push_back('}');
  return out;
}

}  // namespace qorvane::dxtrade
