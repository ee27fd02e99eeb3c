// TWS's escapes for the characters it will not put on the wire as they
// are: from server version 153 on it writes the non-ASCII characters of a
// few text fields (see tws_decoders.hpp) as Java's \uXXXX escapes of
// UTF-16 code units. Decoding them gives the trader the text TWS meant.
#pragma once

#include <string>
#include <string_view>

namespace qorvane::tws {

// `text` with every \uXXXX (four hex digits, either case) as the UTF-8 of
// its character; a surrogate pair of two escapes is one character beyond
// the Basic Multilingual Plane. A surrogate without its partner becomes
// U+FFFD, so the result is valid UTF-8 whenever `text` is; a "\u" not
// followed by four hex digits stays as it is, byte for byte.
std::string decode_unicode_escapes(std::string_view text);

}  // namespace qorvane::tws
