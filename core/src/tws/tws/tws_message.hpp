// One TWS API message as it travels: the payload of one length-prefixed
// frame, split into its NUL-terminated fields. The reader thread splits
// each frame once; decoders and routing read the fields in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace qorvane::tws {

// Frames larger than this are refused: TWS never sends one, and a corrupt
// length must not make the client allocate gigabytes.
inline constexpr std::uint32_t kMaxFrameSize = 16u * 1024u * 1024u;

class TwsMessage {
 public:
  TwsMessage() = default;

  // Splits a frame's payload into fields. Fails when the payload is empty or
  // does not end with a NUL (a field cut off).
  static Result<TwsMessage> from_payload(std::string payload);
  // The message whose fields are `fields` (for tests and the fake server).
  static TwsMessage from_fields(const std::vector<std::string>& fields);

  std::size_t size() const { return starts_.empty() ? 0 : starts_.size() - 1; }
  std::string_view field(std::size_t i) const {
    return std::string_view(payload_).substr(starts_[i], starts_[i + 1] - starts_[i] - 1);
  }
  // The message id (the first field), or -1 when it is not a number.
  int id() const { return id_; }
  // Every field as its own text.
  std::vector<std::string> texts() const;
  const std::string& payload() const { return payload_; }

 private:
  std::string payload_;
  std::vector<std::uint32_t> starts_;  // start of each field, then one past the last NUL
  int id_ = -1;
};

// Splits `payload` into fields without keeping them: the bare cost that
// decoding is measured against. Returns the number of fields, or -1 when
// the payload does not end with a NUL.
int count_fields(std::string_view payload);

// The 4-byte big-endian length that precedes every frame's payload.
std::uint32_t read_frame_length(const unsigned char* bytes);
void write_frame_length(std::uint32_t length, char* out);

// The fields of one frame (length prefix and all), for tests and the fake
// server; fails on a wrong length or a missing final NUL.
Result<std::vector<std::string>> frame_fields(std::string_view frame);

}  // namespace qorvane::tws
