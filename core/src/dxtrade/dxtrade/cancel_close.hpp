// Cancelling an order, closing a position and switching the account on
// dxTrade: one exchange each, whose effects arrive later on the stream.
#pragma once

#include <optional>
#include <string>

namespace qorvane::dxtrade {

// Which position to close; a missing account is left out of the JSON.
struct ClosePositionKey {
  std::optional<std::string> accountId;
  std::string positionCode;
  std::string symbol;
};

// The body of a close, written in this field order (not sorted).
struct ClosePositionRequest {
  ClosePositionKey positionKey;
  std::string requestId;
};

std::string close_position_body(const ClosePositionRequest& request);

}  // namespace qorvane::dxtrade
