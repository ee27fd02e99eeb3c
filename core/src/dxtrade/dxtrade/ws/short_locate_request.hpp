// Building the account state's short-locate requests from the two shapes in
// which the dxTrade stream reports locates: update bodies and locate orders.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "dxtrade/ws/short_locate_wire.hpp"
#include "trading/records/short_locate.hpp"

namespace qorvane::dxtrade {

// "%Y-%m-%dT%H:%M:%SZ" (UTC) of epoch milliseconds, milliseconds dropped;
// the empty text for a negative count that is not a whole second, or an
// instant outside the calendar.
std::string locate_time_text(std::int64_t milliseconds);

// The status of an update's `status` word (unknown words: Pending).
ShortLocateStatus short_locate_status_from_update(const std::optional<std::string>& status);
// The status of a locate order's `state` (unknown states: Pending).
ShortLocateStatus short_locate_status_from_order(const std::string& state);

// Absent when the body has neither `id` nor `requestId`.
std::optional<ShortLocateRequest> short_locate_from_update(ShortLocateUpdateBody body);
ShortLocateRequest short_locate_from_order(ShortLocateOrderWire order);

}  // namespace qorvane::dxtrade
