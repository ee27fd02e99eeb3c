// The WebSocket client reading what a server sends: the input's first byte
// chooses where its bytes go. Mode 0: a proper 101 answer, then the rest as
// the raw byte stream of frames (text, binary, control frames, fragments,
// a Close, garbage), read as the stream reader reads it, pings answered,
// until the connection ends. Mode 1: the rest is the whole handshake answer
// (status line, headers, a redirect that is followed or refused).
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "fuzz_check.hpp"
#include "net/websocket_client.hpp"
#include "base/utf8.hpp"

namespace {

using namespace std::chrono_literals;

// A one-connection-at-a-time raw server on loopback playing the input.
class RawServer {
 public:
  RawServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listener_, 8);
    socklen_t len = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    std::thread([this] { serve(); }).detach();  // lives as long as the process
  }

  std::uint16_t port() const { return port_; }

  // Every connection of one input is accepted before its connect returns,
  // so the count belongs to the input last played.
  void play(bool raw_handshake, std::string bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    raw_handshake_ = raw_handshake;
    bytes_ = std::move(bytes);
    connections_ = 0;
  }

  int connections() const { return connections_; }

 private:
  static std::string accept_key(const std::string& key) {
    std::string text = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    unsigned char out[64];
    int n = EVP_EncodeBlock(out, digest, SHA_DIGEST_LENGTH);
    return std::string(reinterpret_cast<char*>(out), static_cast<std::size_t>(n));
  }

  void serve() {
    for (;;) {
      int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      ++connections_;
      timeval tv{0, 200000};
      ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      std::string request;
      char buf[4096];
      while (request.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        request.append(buf, static_cast<std::size_t>(n));
      }
      bool raw;
      std::string bytes;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        raw = raw_handshake_;
        bytes = bytes_;
      }
      std::string out;
      if (!raw) {
        std::string key;
        if (auto at = request.find("Sec-WebSocket-Key: "); at != std::string::npos) {
          key = request.substr(at + 19, request.find("\r\n", at) - at - 19);
        }
        out = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
              "Sec-WebSocket-Accept: " + accept_key(key) + "\r\n\r\n";
      }
      out += bytes;
      for (std::size_t sent = 0; sent < out.size();) {
        ssize_t n = ::send(fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
      }
      // The client may still write (pongs, a Close): read it so the close
      // is orderly, then end the connection.
      ::shutdown(fd, SHUT_WR);
      while (::read(fd, buf, sizeof buf) > 0) {
      }
      ::close(fd);
    }
  }

  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::mutex mutex_;
  bool raw_handshake_ = false;
  std::string bytes_;
  std::atomic<int> connections_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qorvane;
  if (size == 0) return 0;
  static RawServer server;
  const bool raw_handshake = data[0] & 1;
  server.play(raw_handshake, std::string(reinterpret_cast<const char*>(data) + 1, size - 1));

  net::WsOptions options;
  options.io_timeout = 500ms;
  options.close_timeout = 50ms;
  const std::string url = "ws://127.0.0.1:" + std::to_string(server.port()) + "/client/connector?x=1";
  auto connected = net::WebSocket::connect(url, {{"Cookie", "s=1"}}, options);
  // The first attempt and at most max_redirects more, all on this origin.
  QORVANE_FUZZ_CHECK(server.connections() >= 1 && server.connections() <= options.max_redirects + 1);
  if (!connected.ok()) {
    QORVANE_FUZZ_CHECK(connected.error().kind() == Error::Kind::WebSocket);
    return 0;
  }
  // A handshake answer of our own cannot carry the accept value of the
  // client's random key.
  QORVANE_FUZZ_CHECK(!raw_handshake);
  QORVANE_FUZZ_CHECK(server.connections() == 1);
  auto& socket = *connected;
  socket->set_read_timeout(100ms);
  std::size_t payload = 0;
  for (int i = 0; i < 256; ++i) {
    net::WsMessage m = socket->read();
    if (m.kind == net::WsMessage::Kind::Text) QORVANE_FUZZ_CHECK(is_valid_utf8(m.data));
    if (m.kind == net::WsMessage::Kind::Ping || m.kind == net::WsMessage::Kind::Pong) {
      QORVANE_FUZZ_CHECK(m.data.size() <= 125);
    }
    if (m.kind == net::WsMessage::Kind::Text || m.kind == net::WsMessage::Kind::Binary) payload += m.data.size();
    // Nothing is read that the server did not send.
    QORVANE_FUZZ_CHECK(payload < size);
    if (m.kind == net::WsMessage::Kind::Failed) QORVANE_FUZZ_CHECK(!m.error.empty());
    if (m.kind == net::WsMessage::Kind::Close || m.kind == net::WsMessage::Kind::Failed ||
        m.kind == net::WsMessage::Kind::TimedOut) {
      break;
    }
  }
  (void)socket->send_text("X");
  socket->close();
  return 0;
}
