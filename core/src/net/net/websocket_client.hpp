// A WebSocket client (RFC 6455) over Boost.Beast, plain for ws:// and TLS
// for wss:// (peer certificate and host name verified, SNI sent, the
// OpenSSL default paths honoured, SSL_CERT_FILE included).
//
// Beast's reads have no timeout of their own and any failed or cancelled
// operation ends a Beast stream for good, so a read "under a time-out" here
// leaves one asynchronous read pending across time-outs and runs the
// connection's own io_context until something arrives or the time is up.
// Knows nothing of any broker.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "net/http_agent.hpp"

namespace qorvane::net {

struct WsOptions {
  // Bounds connecting and the opening handshake (each attempt), and each send.
  std::chrono::milliseconds io_timeout{30000};
  // How long close() waits for the server to answer its Close frame.
  std::chrono::milliseconds close_timeout{1000};
  int max_redirects = 3;
  std::size_t max_message_size = 64u << 20;
};

// One thing a read returned.
struct WsMessage {
  enum class Kind { Text, Binary, Ping, Pong, Close, TimedOut, Failed };
  Kind kind = Kind::TimedOut;
  // The payload of Text, Binary, Ping and Pong, the reason of Close; valid
  // until the next call on the socket.
  std::string_view data;
  std::string error;  // Failed: the client's text
  // Text and Binary: this many bytes after `data` may be read too (they are
  // zero), so that a parser that reads a little past its input can take
  // the payload where it is.
  std::size_t readable_past = 0;
};

class WebSocket {
 public:
  // Connects and runs the opening handshake to a ws:// or wss:// URL. The
  // request carries `headers` exactly, in their order (a Host among them
  // replaces the one made from the URL), then Connection, Upgrade,
  // Sec-WebSocket-Version and Sec-WebSocket-Key; nothing else. A redirect
  // (3xx with Location) is followed with the same request, at most
  // `max_redirects` in a row and only to the same scheme, host and port:
  // any other target is refused, so the request's cookies never reach
  // another host or travel unencrypted. Error::WebSocket on any failure.
  static Result<std::unique_ptr<WebSocket>> connect(std::string_view url, const HeaderList& headers,
                                                    const WsOptions& options);

  ~WebSocket();
  WebSocket(const WebSocket&) = delete;
  WebSocket& operator=(const WebSocket&) = delete;

  // Absent: a read waits without limit. Takes effect at the next read.
  void set_read_timeout(std::optional<std::chrono::milliseconds> timeout);
  std::optional<std::chrono::milliseconds> read_timeout() const;

  // One message, or a time-out (nothing arrived; the read stays pending and
  // the next call goes on with it), or the end of the connection: Close when
  // the server sent one (it has been answered), Failed otherwise. Pings are
  // answered by the client itself, with the same payload, and reported.
  WsMessage read();

  Result<void> send_text(std::string_view text);
  Result<void> send_pong(std::string_view payload);
  // A Close frame without status code, then a bounded wait for the
  // server's answer; the outcome is not reported. After the server's own
  // Close it only ends the connection, at once, whether or not the server
  // has ended TCP. The connection is gone afterwards.
  void close();

 private:
  struct Impl;
  explicit WebSocket(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace qorvane::net
