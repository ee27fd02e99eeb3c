// The short-locate service on dxTrade: asking for borrowable shares ahead
// of a short sale, and accepting or declining the platform's offer. Offers
// and their states arrive on the stream; these calls say only whether the
// platform took the request. Every step goes to the short-locate log.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qorvane::dxtrade {

// A successful answer can still refuse: a JSON body whose `status` is
// "FAILED" or "ERROR" gives its `message` text, or "unknown error".
std::optional<std::string> short_locate_refusal(std::string_view body);

}  // namespace qorvane::dxtrade
