// A loopback HTTP server that answers every request with a 200 whose
// headers promise 100 bytes of body and then sends only `{"root"`: it then
// either keeps the connection open without a further byte (the client's
// deadline breaks the body off) or closes it (the body is cut short).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace qorvane::testing {

class HalfReplyServer {
 public:
  enum class Then { Stall, Close };

  explicit HalfReplyServer(Then then) : then_(then) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof addr;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), size) == 0 && ::listen(listener_, 4) == 0 &&
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &size) == 0) {
      port_ = ntohs(addr.sin_port);
    }
    thread_ = std::thread([this] { serve(); });
  }
  ~HalfReplyServer() {
    stop_ = true;
    thread_.join();
    for (int fd : open_) ::close(fd);
    ::close(listener_);
  }
  HalfReplyServer(const HalfReplyServer&) = delete;
  HalfReplyServer& operator=(const HalfReplyServer&) = delete;

  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  // Polls in short steps so that the destructor's stop is seen at once.
  bool readable(int fd) const {
    pollfd p{fd, POLLIN, 0};
    while (!stop_) {
      if (::poll(&p, 1, 20) > 0) return true;
    }
    return false;
  }

  void serve() {
    while (readable(listener_)) {
      const int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) continue;
      std::string request;
      char buf[4096];
      while (request.find("\r\n\r\n") == std::string::npos && readable(fd)) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        request.append(buf, static_cast<std::size_t>(n));
      }
      const std::string half =
          "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n{\"root\"";
      [[maybe_unused]] ssize_t written = ::write(fd, half.data(), half.size());
      if (then_ == Then::Close) {
        ::close(fd);
      } else {
        open_.push_back(fd);
      }
    }
  }

  const Then then_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::vector<int> open_;  // the stalled connections, closed at the end
  std::thread thread_;
};

}  // namespace qorvane::testing
