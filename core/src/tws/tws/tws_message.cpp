/*
 * Splits a TWS frame payload into its NUL-terminated fields by recording where each field starts,
 * so fields are read as views into one owned string. It also builds a message from a list of
 * fields, counts fields without storing them, and reads and writes the 4-byte big-endian frame
 * length. frame_fields ties these together: it checks the length prefix against the bytes that
 * follow, then splits the rest through from_payload.
 */
#include "tws/tws_message.hpp"

#include <charconv>
#include <cstring>

#include <fmt/format.h>

namespace qorvane::tws {

Result<TwsMessage> TwsMessage::from_payload(std::string payload) {
  if (payload.empty()) return Error::Io("empty TWS message");
  if (payload.back() != '\0') return Error::Io("TWS message does not end with a NUL field terminator");
  TwsMessage m;
  m.payload_ = std::move(payload);
  const char* begin = m.payload_.data();
  const char* end = begin + m.payload_.size();
  m.starts_.reserve(32);
  const char* p = begin;
  // This loop ends because the last byte was checked to be NUL, so memchr always finds one and p
  // lands exactly on end. For example, the payload "5\0" then "1\0" records the starts 0 and 2.
  while (p < end) {
    m.starts_.push_back(static_cast<std::uint32_t>(p - begin));
    const void* nul = std::memchr(p, '\0', static_cast<std::size_t>(end - p));
    p = static_cast<const char*>(nul) + 1;
  }
  // This closing offset lets field(i) take its length as starts_[i+1] - starts_[i] - 1; in the
  // example above, 4 is appended and field 1 is 1 byte long.
  m.starts_.push_back(static_cast<std::uint32_t>(m.payload_.size()));
  const std::string_view first = m.field(0);
  int id = -1;
  auto [ptr, ec] = std::from_chars(first.data(), first.data() + first.size(), id);
  // The id is kept only when the whole first field parses as a number, so "5x" gives -1.
  m.id_ = ec == std::errc() && ptr == first.data() + first.size() ? id : -1;
  return m;
}

TwsMessage TwsMessage::from_fields(const std::vector<std::string>& fields) {
  std::string payload;
  for (const auto& f : fields) {
    payload += f;
    payload.push_back('\0');
  }
  auto m = from_payload(std::move(payload));
  // An empty field list gives an empty payload, which from_payload refuses; the result is then a
  // default message with no fields and id -1.
  return m ? std::move(m).value() : TwsMessage();
}

std::vector<std::string> TwsMessage::texts() const {
  std::vector<std::string> out;
  out.reserve(size());
  for (std::size_t i = 0; i < size(); ++i) out.emplace_back(field(i));
  return out;
}

int count_fields(std::string_view payload) {
  if (payload.empty() || payload.back() != '\0') return -1;
  int n = 0;
  const char* p = payload.data();
  const char* end = p + payload.size();
  while (p < end) {
    p = static_cast<const char*>(std::memchr(p, '\0', static_cast<std::size_t>(end - p))) + 1;
    ++n;
  }
  return n;
}

std::uint32_t read_frame_length(const unsigned char* b) {
  // Example: the bytes 0, 0, 1, 2 give 258.
  return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | std::uint32_t{b[3]};
}

void write_frame_length(std::uint32_t length, char* out) {
  out[0] = static_cast<char>((length >> 24) & 0xff);
  out[1] = static_cast<char>((length >> 16) & 0xff);
  out[2] = static_cast<char>((length >> 8) & 0xff);
  out[3] = static_cast<char>(length & 0xff);
}

Result<std::vector<std::string>> frame_fields(std::string_view frame) {
  if (frame.size() < 4) return Error::Io("frame shorter than its length prefix");
  const std::uint32_t length = read_frame_length(reinterpret_cast<const unsigned char*>(frame.data()));
  if (length != frame.size() - 4)
    return Error::Io(fmt::format("frame length {} but {} payload bytes", length, frame.size() - 4));
  auto m = TwsMessage::from_payload(std::string(frame.substr(4)));
  if (!m) return std::move(m).error();
  return m->texts();
}

}  // namespace qorvane::tws
