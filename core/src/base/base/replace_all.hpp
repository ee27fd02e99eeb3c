// Replacing every occurrence of one piece of text by another, as the
// hotkey legend shortens key names and the stream URL swaps its scheme.
#pragma once

#include <string>
#include <string_view>

namespace qorvane {

// Replaces every `from` in `text` by `to`, left to right; the text put in is
// not searched again, so `to` may hold `from`. An empty `from` leaves the
// text as it is.
void replace_all(std::string& text, std::string_view from, std::string_view to);

}  // namespace qorvane
