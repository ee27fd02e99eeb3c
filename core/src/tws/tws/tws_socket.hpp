// The TCP socket under the TWS client: connect, send and read with explicit
// deadlines, each failure a kind (timed out, closed, reset, refused, ...)
// beside a text that says what happened; and the one reader of TWS's
// length-prefixed frames.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tws/tws_error.hpp"
#include "tws/tws_message.hpp"
#include "tws/tws_time.hpp"

namespace qorvane::tws {

// Splits "host:port" (also "[::1]:port"); fails with a text naming the address.
TwsResult<std::pair<std::string, std::uint16_t>> split_address(std::string_view address);

class TwsSocket {
 public:
  TwsSocket() = default;
  TwsSocket(TwsSocket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  TwsSocket& operator=(TwsSocket&& other) noexcept;
  TwsSocket(const TwsSocket&) = delete;
  TwsSocket& operator=(const TwsSocket&) = delete;
  ~TwsSocket();

  // Resolves and connects within `timeout` (each address in turn).
  static TwsResult<TwsSocket> connect(const std::string& host, std::uint16_t port, std::chrono::milliseconds timeout);

  // Writes every byte, or fails when no byte could be written for
  // `timeout` (a peer that stopped reading) or the socket fails.
  TwsResult<void> send_all(std::string_view bytes, std::chrono::milliseconds timeout) const;
  // Reads exactly `n` bytes, by `deadline` when one is given, else waiting
  // as long as the peer is silent. End of stream is Closed ("failed to
  // fill whole buffer: TWS closed the connection").
  TwsResult<void> read_exact(char* out, std::size_t n, std::optional<Clock::time_point> deadline) const;
  // Ends both directions; a read blocked on another thread returns. Safe
  // from any thread while the socket is open.
  void shutdown() const;

 private:
  explicit TwsSocket(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// Reads one frame (the 4-byte length, then the payload) as its message.
// A length beyond kMaxFrameSize is TooLarge, and nothing after it can be
// trusted to be a frame; a payload that does not split into fields is
// Malformed, and the next frame starts right after it.
TwsResult<TwsMessage> read_frame(const TwsSocket& socket, std::optional<Clock::time_point> deadline);

}  // namespace qorvane::tws
