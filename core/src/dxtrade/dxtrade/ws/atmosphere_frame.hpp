// Splitting one text frame of the dxTrade stream (Atmosphere framing: size
// prefixes, the connection's tracking id and JSON envelopes, separated by
// "|") into the tracking id and one typed message per envelope.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <simdjson.h>

#include "dxtrade/ws/stream_message.hpp"

namespace qorvane::dxtrade {

struct AtmosphereFrame {
  std::optional<std::string> tracking_id;  // the first one of this frame
  std::vector<StreamMessage> messages;     // in frame order
};

// The end of the part that starts at `from` when only a "|" outside JSON
// strings cuts: the position of that "|", or text.size() when the part runs
// to the end. A part that does not open an object or array, or that opens a
// string it never closes, ends at its first "|". Splitting takes this end
// over the first "|" only when the text up to it reads as JSON.
std::size_t atmosphere_part_end(std::string_view text, std::size_t from);

// Reuses one JSON parser across frames, so that reading a frame allocates
// only for what its messages keep. One per reading thread.
class StreamParser {
 public:
  // Never fails: unusable parts are dropped (with a debug line).
  AtmosphereFrame split(std::string_view frame);
  // The same into `out`, whose earlier contents go; the storage of its
  // message list is kept, so that a reader that splits every frame into
  // one AtmosphereFrame does not grow the list afresh each time.
  // `readable_past`: how many bytes after the frame may be read, which
  // spares copying the frame's last part when they are enough.
  void split(std::string_view frame, AtmosphereFrame& out, std::size_t readable_past = 0);

 private:
  bool parse_part(std::string_view frame, std::size_t from, std::size_t end, simdjson::dom::element& root,
                  std::string& error);

  simdjson::dom::parser parser_;
  std::string padded_;  // a copy of a part that ends too near the frame's end
  std::size_t readable_past_ = 0;
};

// As StreamParser::split, with a parser of the calling thread.
AtmosphereFrame split_atmosphere_frame(std::string_view frame);

}  // namespace qorvane::dxtrade
