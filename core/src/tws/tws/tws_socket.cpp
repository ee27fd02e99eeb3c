/*
 * Turns a host:port into a connected, blocking TCP descriptor and moves TWS frames over it.
 * connect resolves the host, then tries each address with connect_one against one shared deadline,
 * so later addresses get only the time that is left. TwsSocket owns the descriptor and closes it
 * when destroyed or move-assigned over. send_all uses non-blocking sends and polls only when the
 * kernel buffer is full, while read_exact blocks in recv and polls first only when given a
 * deadline. read_frame calls read_exact twice, first for the 4-byte length and then for the
 * payload.
 */
#include "tws/tws_socket.hpp"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include <fmt/format.h>

namespace qorvane::tws {
namespace {

// The system's failure as its kind, in the system's words except for a
// reset and a broken pipe, which the trader has always read this way.
TwsError system_failure(int err) {
  if (err == ECONNRESET) return TwsError(Failure::Reset, "connection reset by peer");
  if (err == EPIPE) return TwsError(Failure::Reset, "connection reset by peer (broken pipe)");
  return TwsError(err == ECONNREFUSED ? Failure::Refused : Failure::Other, std::strerror(err));
}

int remaining_ms(std::optional<Clock::time_point> deadline) {
  // No deadline gives -1, which poll takes as a wait without limit.
  if (!deadline) return -1;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
  // A passed deadline gives 0, so poll checks once without waiting. Long waits are capped at 1<<30
  // ms (about 12 days) so the value fits in an int.
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

TwsResult<int> connect_one(const addrinfo* ai, Clock::time_point deadline) {
  // The socket starts non-blocking so that connect returns EINPROGRESS at once, and the deadline
  // can then bound the wait in poll.
  const int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
  if (fd < 0) return system_failure(errno);
  if (::connect(fd, ai->ai_addr, ai->ai_addrlen) != 0 && errno != EINPROGRESS) {
    const int err = errno;
    ::close(fd);
    return system_failure(err);
  }
  // Writable means the handshake ended, whether it succeeded or failed; SO_ERROR below tells
  // which.
  pollfd p{fd, POLLOUT, 0};
  int ready;
  do {
    ready = ::poll(&p, 1, remaining_ms(deadline));
  } while (ready < 0 && errno == EINTR);
  // A passed deadline and a poll error both end this address as TimedOut.
  if (ready <= 0) {
    ::close(fd);
    return TwsError(Failure::TimedOut, "timed out");
  }
  int err = 0;
  socklen_t len = sizeof err;
  ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
  if (err != 0) {
    ::close(fd);
    return system_failure(err);
  }
  // Reads block on the reader thread; sends poll for their own deadline.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // TCP_NODELAY makes small writes go out at once instead of being held back to coalesce.
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

}  // namespace

TwsResult<std::pair<std::string, std::uint16_t>> split_address(std::string_view address) {
  // Splitting at the last colon lets a bracketed IPv6 host keep its inner colons: "[::1]:7497"
  // gives host "::1" and port 7497.
  const auto colon = address.rfind(':');
  auto bad = [&] {
    return TwsError(Failure::BadAddress, fmt::format("invalid address \"{}\": expected host:port", address));
  };
  if (colon == std::string_view::npos || colon == 0) return bad();
  std::string_view host = address.substr(0, colon);
  const std::string_view port_text = address.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  unsigned port = 0;
  auto [ptr, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  // from_chars must reach the end of the port text, so "h:12a" and "h:" fail. Port 0, ports over
  // 65535 and an empty host (as in "[]:4001") also fail.
  if (ec != std::errc() || ptr != port_text.data() + port_text.size() || port == 0 || port > 65535 || host.empty())
    return bad();
  return std::pair<std::string, std::uint16_t>(std::string(host), static_cast<std::uint16_t>(port));
}

// Any descriptor already held is closed before the other's is taken. The other is left at -1, so
// its destructor closes nothing.
TwsSocket& TwsSocket::operator=(TwsSocket&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

TwsSocket::~TwsSocket() {
  if (fd_ >= 0) ::close(fd_);
}

TwsResult<TwsSocket> TwsSocket::connect(const std::string& host, std::uint16_t port, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  const std::string service = std::to_string(port);
  if (const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list); rc != 0)
    return TwsError(Failure::Unresolved, fmt::format("cannot resolve {}: {}", host, ::gai_strerror(rc)));
  // This text survives only if resolution gives no addresses at all.
  TwsError last(Failure::Other, "no address");
  for (const addrinfo* ai = list; ai; ai = ai->ai_next) {
    auto fd = connect_one(ai, deadline);
    if (fd) {
      ::freeaddrinfo(list);
      return TwsSocket(*fd);
    }
    // Only the last address's failure is kept for the final message.
    last = std::move(fd).error();
    // Once the deadline has passed, no more addresses are tried.
    if (Clock::now() >= deadline) break;
  }
  ::freeaddrinfo(list);
  // A timeout names the whole budget, e.g. "connect to h:7497 timed out after 5000 ms".
  if (last.kind() == Failure::TimedOut)
    return TwsError(Failure::TimedOut, fmt::format("connect to {}:{} timed out after {} ms", host, port, timeout.count()));
  return TwsError(last.kind(), fmt::format("cannot connect to {}:{}: {}", host, port, last.message()));
}

// MSG_DONTWAIT makes each send non-blocking on a blocking descriptor, so a full buffer returns
// EAGAIN and the wait moves into poll. The timeout restarts after every wait, so it bounds one
// stall, not the whole call. MSG_NOSIGNAL turns a closed peer into EPIPE instead of SIGPIPE.
TwsResult<void> TwsSocket::send_all(std::string_view bytes, std::chrono::milliseconds timeout) const {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd_, POLLOUT, 0};
      int ready;
      do {
        ready = ::poll(&p, 1, static_cast<int>(timeout.count()));
      } while (ready < 0 && errno == EINTR);
      if (ready == 0)
        return TwsError(Failure::TimedOut, fmt::format("send timed out after {} ms: TWS is not reading", timeout.count()));
      if (ready < 0) return system_failure(errno);
      continue;
    }
    // A send that writes zero bytes of non-empty data counts as a broken pipe and is reported as
    // Reset.
    return system_failure(n < 0 ? errno : EPIPE);
  }
  return {};
}

// With a deadline, each recv follows a poll bounded by the time left, so the whole read must
// finish by the deadline, not each chunk. Without one, recv blocks until data arrives, the stream
// ends or shutdown is called.
TwsResult<void> TwsSocket::read_exact(char* out, std::size_t n, std::optional<Clock::time_point> deadline) const {
  std::size_t got = 0;
  while (got < n) {
    if (deadline) {
      pollfd p{fd_, POLLIN, 0};
      const int ready = ::poll(&p, 1, remaining_ms(deadline));
      // EINTR retries the loop, which works out the remaining time again.
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) return system_failure(errno);
      if (ready == 0) return TwsError(Failure::TimedOut, "timed out");
    }
    const ssize_t r = ::recv(fd_, out + got, n - got, 0);
    if (r > 0) {
      got += static_cast<std::size_t>(r);
    } else if (r == 0) {
      return TwsError(Failure::Closed, "failed to fill whole buffer: TWS closed the connection");
    } else if (errno != EINTR) {
      return system_failure(errno);
    }
  }
  return {};
}

// shutdown leaves the descriptor open, so a recv blocked on another thread returns 0 and reports
// Closed.
void TwsSocket::shutdown() const {
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

TwsResult<TwsMessage> read_frame(const TwsSocket& socket, std::optional<Clock::time_point> deadline) {
  unsigned char header[4];
  // On TooLarge the payload is left unread, so the stream now sits inside a frame.
  if (auto got = socket.read_exact(reinterpret_cast<char*>(header), 4, deadline); !got) return std::move(got).error();
  const std::uint32_t length = read_frame_length(header);
  if (length > kMaxFrameSize)
    return TwsError(Failure::TooLarge,
                    fmt::format("TWS sent a frame of {} bytes, more than the {} allowed", length, kMaxFrameSize));
  std::string payload(length, '\0');
  // An empty payload skips the read and gives the message an empty string.
  if (length > 0) {
    if (auto got = socket.read_exact(payload.data(), length, deadline); !got) return std::move(got).error();
  }
  auto message = TwsMessage::from_payload(std::move(payload));
  // A parse failure keeps its message but becomes Malformed. The whole frame was read, so the next
  // read starts on a frame boundary.
  if (!message) return TwsError(Failure::Malformed, message.error().message());
  return std::move(message).value();
}

}  // namespace qorvane::tws
