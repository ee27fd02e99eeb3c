/*
 * Runs a fake TWS server on a loopback port, with one thread that accepts connections and one
 * thread per connection. Each session thread reads the API prefix and the version range, plays any
 * handshake fault, answers with the server version and a time, and then reads START_API. It
 * rejects a client id that is already active, and otherwise sends the managed accounts, the next
 * valid order id and optional notices. After that it loops reading frames, recording each decoded
 * message and then answering it in handle. mutex_ guards the records, the open orders, the client
 * and order ids and the session list. Each Session's write_mutex keeps frames sent by the session
 * thread and by test threads from interleaving. changes_ and changed_ let wait_for wake on every
 * recorded change.
 */
#include "testservers/tws/fake_tws.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

namespace qorvane::testservers {

namespace msgs = fake_tws_messages;

// One client connection. fd becomes -1 once it is reset, and client_id stays -1 until a START_API
// is accepted.
struct FakeTws::Session {
  int fd = -1;
  int id = 0;
  int client_id = -1;
  std::mutex write_mutex;
  std::vector<std::int32_t> pnl_requests;  // guarded by FakeTws::mutex_

  // Loops because send may write only part of the buffer. MSG_NOSIGNAL turns a closed peer into a
  // failed return rather than SIGPIPE.
  bool write_all(const std::string& bytes) {
    std::lock_guard<std::mutex> lock(write_mutex);
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }
  // A frame is a 4-byte big-endian length followed by each field ended by a NUL: {"9","1","5"}
  // gives the 6-byte payload 9\0 1\0 5\0 and the prefix 00 00 00 06.
  bool send(const std::vector<std::string>& fields) {
    std::string payload;
    for (const auto& f : fields) {
      payload += f;
      payload.push_back('\0');
    }
    std::string frame(4, '\0');
    const auto n = static_cast<std::uint32_t>(payload.size());
    frame[0] = static_cast<char>(n >> 24);
    frame[1] = static_cast<char>(n >> 16);
    frame[2] = static_cast<char>(n >> 8);
    frame[3] = static_cast<char>(n);
    return write_all(frame + payload);
  }
  // Returns false on EOF or error; any bytes it has already read are discarded with the call.
  bool read_exact(char* out, std::size_t n) const {
    std::size_t got = 0;
    while (got < n) {
      const ssize_t r = ::recv(fd, out + got, n - got, 0);
      if (r <= 0) return false;
      got += static_cast<std::size_t>(r);
    }
    return true;
  }
  // One length-prefixed payload.
  std::optional<std::string> read_frame() const {
    unsigned char h[4];
    if (!read_exact(reinterpret_cast<char*>(h), 4)) return std::nullopt;
    const std::uint32_t n = (std::uint32_t{h[0]} << 24) | (std::uint32_t{h[1]} << 16) | (std::uint32_t{h[2]} << 8) | h[3];
    // A length above 1<<24 (16777216) ends the session instead of allocating; exactly 1<<24 is
    // still read.
    if (n > (1u << 24)) return std::nullopt;
    std::string payload(n, '\0');
    // A zero-length frame yields an empty payload without another recv.
    if (n > 0 && !read_exact(payload.data(), n)) return std::nullopt;
    return payload;
  }
};

// A reset instead of an orderly close: the client sees ECONNRESET. Closing
// is what sends the reset, so the descriptor is retired under both locks.
void FakeTws::reset_session(Session& s) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::lock_guard<std::mutex> write_lock(s.write_mutex);
  // A session that was already reset returns here, so a descriptor number reused elsewhere is
  // never closed twice.
  if (s.fd < 0) return;
  linger l{1, 0};
  ::setsockopt(s.fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  ::close(s.fd);
  s.fd = -1;
}

namespace {

// Each NUL ends a field, and trailing text without a NUL still becomes the last field. "a\0\0b"
// gives "a", "" and "b"; an empty payload gives no fields.
std::vector<std::string> split(const std::string& payload) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  while (start < payload.size()) {
    const std::size_t nul = payload.find('\0', start);
    if (nul == std::string::npos) {
      fields.push_back(payload.substr(start));
      break;
    }
    fields.push_back(payload.substr(start, nul - start));
    start = nul + 1;
  }
  return fields;
}

}  // namespace

FakeTws::FakeTws(FakeTwsOptions options) : options_(std::move(options)) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int one = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free port, which getsockname reads back below.
  addr.sin_port = 0;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 16) != 0)
    throw std::runtime_error(fmt::format("fake TWS cannot listen: {}", std::strerror(errno)));
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // Started last, so port_ and the listening socket are ready before any connection is handled.
  acceptor_ = std::thread([this] { accept_loop(); });
}

// The order matters. Shutting the sessions down makes their read_frame fail, and shutting the
// listener down makes accept4 fail. The acceptor is joined before the thread list is taken, so no
// thread can be added after the swap. Descriptors are closed only after every session thread has
// finished with them.
FakeTws::~FakeTws() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    for (auto& s : sessions_)
      if (s->fd >= 0) ::shutdown(s->fd, SHUT_RDWR);
  }
  ::shutdown(listen_fd_, SHUT_RDWR);
  acceptor_.join();
  ::close(listen_fd_);
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    threads.swap(session_threads_);
  }
  for (auto& t : threads) t.join();
  for (auto& s : sessions_)
    if (s->fd >= 0) ::close(s->fd);
}

std::string FakeTws::address() const { return fmt::format("127.0.0.1:{}", port_); }

void FakeTws::accept_loop() {
  for (;;) {
    // Fails once the destructor shuts the listener down, which ends the loop.
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    // TWS writes each message as it goes; without this, Nagle and the
    // client's delayed ACK hold back every second message by 40 ms.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    auto session = std::make_shared<Session>();
    session->fd = fd;
    std::lock_guard<std::mutex> lock(mutex_);
    // A connection accepted while the destructor runs is closed here rather than given a thread
    // that nobody would join.
    if (stopping_) {
      ::close(fd);
      return;
    }
    // Connection numbers start at 1 and tag every Received from this session.
    session->id = next_connection_++;
    sessions_.push_back(session);
    session_threads_.emplace_back([this, session] { run_session(session); });
  }
}

void FakeTws::record(Received message) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    received_.push_back(std::move(message));
    ++changes_;
  }
  // Notifies after releasing the lock, so woken waiters do not block on it at once.
  changed_.notify_all();
}

void FakeTws::run_session(const std::shared_ptr<Session>& s) {
  const int v = options_.server_version;
  // Frees one instance of this session's client id so the id can connect again. It shuts the
  // socket down rather than closing it, because the destructor closes it. It bumps changes_ so
  // that waiters also see disconnects.
  auto finish = [&] {
    std::lock_guard<std::mutex> lock(mutex_);
    if (s->client_id >= 0) {
      if (auto it = active_client_ids_.find(s->client_id); it != active_client_ids_.end()) active_client_ids_.erase(it);
    }
    if (s->fd >= 0) ::shutdown(s->fd, SHUT_RDWR);
    ++changes_;
    changed_.notify_all();
  };
  char api[4];
  if (!s->read_exact(api, 4) || std::memcmp(api, "API\0", 4) != 0) return finish();
  auto range = s->read_frame();
  if (!range) return finish();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    handshakes_.push_back(*range);
    ++changes_;
  }
  changed_.notify_all();
  // The fault is read once, after the version range has been recorded, so set_fault affects only
  // handshakes that reach this point afterwards.
  switch (fault()) {
    case FakeFault::CloseInHandshake: return finish();
    case FakeFault::ResetInHandshake: reset_session(*s); return finish();
    case FakeFault::Silent:
      // Reads and discards frames until the peer closes, so the client sees a connection that
      // never answers.
      while (s->read_frame()) {
      }
      return finish();
    case FakeFault::OversizeHello:
      s->write_all(std::string("\x01\x00\x00\x01", 4));  // 16 MiB and one byte, none of which follow
      while (s->read_frame()) {
      }
      return finish();
    default: break;
  }
  s->send({std::to_string(v), "20240115 09:30:00 EST"});

  auto start = s->read_frame();
  if (!start) return finish();
  Received start_api = decode_client_message(v, split(*start));
  start_api.connection = s->id;
  // A missing or non-numeric clientId becomes 0.
  const int client_id = std::atoi(start_api.field("clientId").c_str());
  bool duplicate;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    client_ids_.push_back(client_id);
    // Only ids of live sessions count as duplicates, but every START_API id is appended to
    // client_ids_, including rejected ones.
    duplicate = active_client_ids_.count(client_id) > 0;
    if (!duplicate) {
      active_client_ids_.insert(client_id);
      s->client_id = client_id;
    }
  }
  // Recorded before the rejection is sent, so a test sees the refused START_API in received().
  record(std::move(start_api));
  if (duplicate) {
    s->send(msgs::error(v, -1, 326,
                        "Unable to connect as the client id is already in use. Retry with a unique client id."));
    return finish();
  }
  s->send({"15", "1", options_.managed_accounts});
  {
    // The client's own numbering goes on past its orders, wherever the
    // other clients' numbers stand.
    std::lock_guard<std::mutex> lock(mutex_);
    // The next id is the largest of the configured start, the id remembered for this client and
    // the highest of this client's open orders plus one. With a start of 1, 5 remembered and an
    // own order 7, it is 8. Orders with no client id are not counted.
    std::int32_t next = options_.next_valid_id;
    if (auto it = next_order_ids_.find(client_id); it != next_order_ids_.end()) next = std::max(next, it->second);
    for (const auto& o : options_.open_orders)
      if (o.client_id == client_id) next = std::max(next, o.order_id + 1);
    next_order_ids_[client_id] = next;
    s->send({"9", "1", std::to_string(next)});
  }
  if (options_.send_notices) {
    s->send(msgs::error(v, -1, 2104, "Market data farm connection is OK:usfarm"));
    s->send(msgs::error(v, -1, 2106, "HMDS data farm connection is OK:ushmds"));
    s->send(msgs::error(v, -1, 2158, "Sec-def data farm connection is OK:secdefnj"));
  }
  // Ends when read_frame fails: EOF, a reset, a shutdown or an oversize frame.
  while (auto frame = s->read_frame()) {
    Received r = decode_client_message(v, split(*frame));
    r.connection = s->id;
    // The copy lets the message be recorded before handle runs, so a test that sees the reply also
    // finds the request in received().
    const Received copy = r;
    record(std::move(r));
    handle(s, copy);
  }
  finish();
}

void FakeTws::handle(const std::shared_ptr<Session>& s, const Received& r) {
  const int v = options_.server_version;
  const FakeFault fault = this->fault();
  // Messages that did not match their layout, and ids listed in unanswered, are only recorded.
  if (!r.error.empty() || options_.unanswered.count(r.msg_id) > 0) return;
  switch (r.msg_id) {
    case 17:
      if (fault == FakeFault::ResetOnManagedAccounts) {
        reset_session(*s);
        return;
      }
      if (fault == FakeFault::CloseOnManagedAccounts) {
        ::shutdown(s->fd, SHUT_RDWR);
        return;
      }
      s->send({"15", "1", options_.managed_accounts});
      return;
    case 61:
      if (fault == FakeFault::SilentPositions) return;
      if (fault == FakeFault::CloseOnPositions) {
        ::shutdown(s->fd, SHUT_RDWR);
        return;
      }
      for (const auto& p : options_.positions) s->send(msgs::position(v, options_.position_message_version, p));
      s->send({"62", "1"});
      return;
    case 62: {
      if (fault == FakeFault::SilentSummary) return;
      const std::string req = r.field("reqId");
      // Each row repeats the request's reqId; with CloseInSummary the rows are sent but the
      // closing message is not.
      for (const auto& row : options_.summary) s->send({"63", "1", req, row.account, row.tag, row.value, row.currency});
      if (fault == FakeFault::CloseInSummary) {
        ::shutdown(s->fd, SHUT_RDWR);
        return;
      }
      s->send({"64", "1", req});
      return;
    }
    case 16: {
      if (fault == FakeFault::SilentOpenOrders) return;
      std::vector<FakeOrder> orders;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        // Copied under the lock, because other sessions add and remove open orders concurrently.
        orders = options_.open_orders;
      }
      // TWS reports each open order first, then its status; a notice may
      // come in between and ends nothing.
      for (const auto& o : orders) {
        // An order without status_after gets no status message; with status_first set, the status
        // comes before the open order.
        if (o.status_after && o.status_first) s->send(msgs::order_status(v, o, s->client_id));
        s->send(msgs::open_order(v, o, s->client_id));
        if (o.status_after && !o.status_first) s->send(msgs::order_status(v, o, s->client_id));
      }
      if (options_.send_notices) s->send(msgs::error(v, -1, 2104, "Market data farm connection is OK:usfarm"));
      if (fault == FakeFault::OpenOrdersWithoutEnd) return;
      if (fault == FakeFault::CloseInOpenOrders) {
        ::shutdown(s->fd, SHUT_RDWR);
        return;
      }
      s->send({"53", "1"});
      return;
    }
    case 3: {
      FakeOrder o;
      o.order_id = std::atoi(r.field("orderId").c_str());
      o.symbol = r.field("symbol");
      o.action = r.field("action");
      o.quantity = std::atof(r.field("totalQuantity").c_str());
      o.order_type = r.field("orderType");
      if (!r.field("lmtPrice").empty()) o.limit_price = std::atof(r.field("lmtPrice").c_str());
      o.tif = r.field("tif");
      o.account = r.field("account");
      o.status = "PreSubmitted";
      o.status_after = "Submitted";
      o.remaining = o.quantity;
      o.client_id = s->client_id;
      bool duplicate = false;
      {
        // TWS refuses an order id its client already used.
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& x : options_.open_orders)
          duplicate = duplicate || (x.client_id == s->client_id && x.order_id == o.order_id);
        if (!duplicate) {
          // Perm ids rise across all clients from 5000001.
          o.perm_id = next_perm_id_++;
          options_.open_orders.push_back(o);
          auto& next = next_order_ids_[s->client_id];
          // Raises the remembered next id, so the next connection of this client starts past this
          // order.
          next = std::max(next, o.order_id + 1);
        }
      }
      if (duplicate) {
        s->send(msgs::error(v, o.order_id, 103, "Duplicate order id"));
        return;
      }
      s->send(msgs::open_order(v, o, s->client_id));
      s->send(msgs::order_status(v, o, s->client_id));
      return;
    }
    case 4: {
      const std::int32_t id = std::atoi(r.field("orderId").c_str());
      FakeOrder o;
      bool known = false;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        // A client cancels only its own orders; another client's order of
        // the same id is not found.
        auto& list = options_.open_orders;
        auto it = std::find_if(list.begin(), list.end(), [&](const FakeOrder& x) {
          // An order with no client id matches whichever client cancels it.
          return x.order_id == id && x.client_id.value_or(s->client_id) == s->client_id;
        });
        if (it != list.end()) {
          o = *it;
          // Removed from the open orders, so later open-order requests no longer list it.
          list.erase(it);
          known = true;
        }
      }
      if (!known) {
        s->send(msgs::error(v, id, 10147, fmt::format("OrderId {} that needs to be cancelled is not found.", id)));
        return;
      }
      o.status_after = "Cancelled";
      s->send(msgs::order_status(v, o, s->client_id));
      s->send(msgs::error(v, id, 202, "Order Canceled - reason:"));
      return;
    }
    case 92: {
      const std::int32_t req = std::atoi(r.field("reqId").c_str());
      {
        std::lock_guard<std::mutex> lock(mutex_);
        // Stored under mutex_, because send_pnl reads every session's requests from another
        // thread.
        s->pnl_requests.push_back(req);
      }
      if (options_.pnl_on_request) s->send(msgs::pnl(v, req, options_.pnl));
      return;
    }
    case 93: {
      const std::int32_t req = std::atoi(r.field("reqId").c_str());
      std::lock_guard<std::mutex> lock(mutex_);
      auto& list = s->pnl_requests;
      // Removes every entry with this reqId; an unknown reqId changes nothing and gets no reply.
      list.erase(std::remove(list.begin(), list.end(), req), list.end());
      return;
    }
    case 81: {
      const std::int32_t req = std::atoi(r.field("reqId").c_str());
      s->send(msgs::symbol_samples(v, req, options_.symbols));
      return;
    }
    case 9: {
      const std::int32_t req = std::atoi(r.field("reqId").c_str());
      bool any = false;
      // Contracts match on symbol alone. Each match is its own message, then a closing message, or
      // error 200 when nothing matched.
      for (const auto& c : options_.contracts) {
        if (c.symbol != r.field("symbol")) continue;
        s->send(msgs::contract_data(v, req, c));
        any = true;
      }
      if (any)
        s->send({"52", "1", std::to_string(req)});
      else
        s->send(msgs::error(v, req, 200, "No security definition has been found for the request"));
      return;
    }
    default: return;
  }
}

void FakeTws::set_fault(FakeFault fault) {
  std::lock_guard<std::mutex> lock(mutex_);
  options_.fault = fault;
}

FakeFault FakeTws::fault() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return options_.fault;
}

std::vector<Received> FakeTws::received() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return received_;
}

std::vector<Received> FakeTws::received(int msg_id) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<Received> out;
  for (const auto& r : received_)
    if (r.msg_id == msg_id) out.push_back(r);
  return out;
}

std::vector<std::string> FakeTws::handshakes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return handshakes_;
}

std::vector<int> FakeTws::client_ids() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return client_ids_;
}

bool FakeTws::wait_for(const std::function<bool()>& done, std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    // done() takes the lock itself; a change between its check and the
    // wait shows in the counter, so no notification is lost.
    const std::uint64_t seen = changes_;
    lock.unlock();
    if (done()) return true;
    lock.lock();
    // The predicate guards against spurious wakeups. At the deadline, done() gets one last check,
    // so a condition that became true just in time still returns true.
    if (!changed_.wait_until(lock, deadline, [&] { return changes_ != seen; })) {
      lock.unlock();
      return done();
    }
  }
}

bool FakeTws::wait_for_message(int msg_id, std::size_t count, std::chrono::milliseconds timeout) const {
  // received(msg_id) copies the matching records on every check; `count` is a lower bound, so
  // extra messages still satisfy it.
  return wait_for([&] { return received(msg_id).size() >= count; }, timeout);
}

void FakeTws::send_pnl(const FakePnl& pnl) {
  // Targets are collected under the lock and sent outside it, so a slow peer cannot hold mutex_. A
  // session with two open requests gets two messages.
  std::vector<std::pair<std::shared_ptr<Session>, std::int32_t>> targets;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& s : sessions_)
      for (auto req : s->pnl_requests) targets.emplace_back(s, req);
  }
  for (auto& [s, req] : targets) s->send(msgs::pnl(options_.server_version, req, pnl));
}

void FakeTws::send_to_all(const std::vector<std::string>& fields) {
  std::vector<std::shared_ptr<Session>> targets;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Includes sessions whose connection has ended; writes to them return false, and the other
    // sessions still receive the message.
    targets = sessions_;
  }
  for (auto& s : targets) s->send(fields);
}

void FakeTws::send_bytes_to_all(const std::string& bytes) {
  std::vector<std::shared_ptr<Session>> targets;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    targets = sessions_;
  }
  for (auto& s : targets) s->write_all(bytes);
}

void FakeTws::drop_connections() {
  // shutdown, not close: each session thread sees EOF, runs finish and frees its client id.
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& s : sessions_)
    if (s->fd >= 0) ::shutdown(s->fd, SHUT_RDWR);
}

int FakeTws::open_connections() const {
  std::lock_guard<std::mutex> lock(mutex_);
  int open = 0;
  // A session counts as open when its descriptor is still set and poll reports no hangup or error.
  // It must also either have no data waiting, or peek at least one byte; a readable socket that
  // peeks 0 bytes has been closed by the client.
  for (const auto& s : sessions_) {
    if (s->fd < 0) continue;
    pollfd p{s->fd, POLLIN, 0};
    if (::poll(&p, 1, 0) >= 0 && !(p.revents & (POLLHUP | POLLERR | POLLNVAL))) {
      char c;
      if (!(p.revents & POLLIN) || ::recv(s->fd, &c, 1, MSG_PEEK | MSG_DONTWAIT) > 0) ++open;
    }
  }
  return open;
}

}  // namespace qorvane::testservers
