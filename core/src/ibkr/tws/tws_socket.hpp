// The TCP socket under the TWS client: connect, send and read with explicit
// deadlines, and error texts that say what happened in the words the
// connect's hints look for ("Connection refused", "connection reset",
// "fill whole buffer").
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "error.hpp"

namespace qorvane::tws {

using Clock = std::chrono::steady_clock;

// Splits "host:port" (also "[::1]:port"); fails with a text naming the address.
Result<std::pair<std::string, std::uint16_t>> split_address(std::string_view address);

class TwsSocket {
 public:
  TwsSocket() = default;
  TwsSocket(TwsSocket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  TwsSocket& operator=(TwsSocket&& other) noexcept;
  TwsSocket(const TwsSocket&) = delete;
  TwsSocket& operator=(const TwsSocket&) = delete;
  ~TwsSocket();

  // Resolves and connects within `timeout` (each address in turn).
  static Result<TwsSocket> connect(const std::string& host, std::uint16_t port, std::chrono::milliseconds timeout);

  // Writes every byte, or fails when no byte could be written for
  // `timeout` (a peer that stopped reading) or the socket fails.
  Result<void> send_all(std::string_view bytes, std::chrono::milliseconds timeout) const;
  // Reads exactly `n` bytes, by `deadline` when one is given, else waiting
  // as long as the peer is silent. End of stream fails with a text holding
  // "failed to fill whole buffer".
  Result<void> read_exact(char* out, std::size_t n, std::optional<Clock::time_point> deadline) const;
  // Ends both directions; a read blocked on another thread returns. Safe
  // from any thread while the socket is open.
  void shutdown() const;

 private:
  explicit TwsSocket(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace qorvane::tws
