/*
 * Runs a local HTTP or HTTPS server on its own threads and records everything clients send. The
 * constructor binds a loopback socket and starts accept_loop. accept_loop starts one thread per
 * connection running serve, which does the optional TLS handshake and hands the stream to
 * serve_http. serve_http records each request, then tries scripted routes, then the stream
 * upgrade, then the built-in replies. All shared records and options sit in Impl under one mutex.
 * The condition variable changed is notified on each new record and on stop, which wakes
 * wait_until, wait_for and wait_until_stopping. The destructor shuts sockets down and joins every
 * thread.
 */
#include "testservers/dxtrade/fake_dxtrade_server.hpp"

#include <openssl/ssl.h>
#include <sys/socket.h>

#include <algorithm>
#include <sstream>

#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "testservers/dxtrade/fake_server_impl.hpp"
#include "testservers/dxtrade/gzip.hpp"
#include "testservers/dxtrade/test_certificates.hpp"

namespace qorvane::testservers::dxtrade {
namespace {

namespace beast = boost::beast;
namespace websocket = beast::websocket;

// Compares header names case-insensitively, as HTTP requires.
bool same_name(std::string_view a, std::string_view b) {
  return beast::iequals(beast::string_view(a.data(), a.size()), beast::string_view(b.data(), b.size()));
}

// Returns -1 for any character that is not a hex digit, which lets callers reject a malformed
// escape.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // A '%' without two hex digits after it is copied literally, so "%4" or "%zz" pass through
    // unchanged. '+' becomes a space, as in form encoding.
    if (s[i] == '%' && i + 2 < s.size() && hex_digit(s[i + 1]) >= 0 && hex_digit(s[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_digit(s[i + 1]) * 16 + hex_digit(s[i + 2])));
      i += 2;
    } else if (s[i] == '+') {
      out.push_back(' ');
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// Records what the client offers and selects nothing: the connection goes
// on without ALPN, as an HTTP/1.1 server that does not speak it would.
int record_alpn(SSL*, const unsigned char**, unsigned char*, const unsigned char* in, unsigned int in_length,
                void* arg) {
  // arg is the Impl pointer registered in the constructor.
  auto& s = *static_cast<FakeDxTradeServer::Impl*>(arg);
  std::string offered;
  // The client's list is length-prefixed. The bytes 2 'h' '2' 8 "http/1.1" become "h2,http/1.1".
  // std::min keeps a length byte from reading past in_length.
  for (unsigned int at = 0; at < in_length;) {
    const unsigned int n = in[at++];
    if (!offered.empty()) offered += ',';
    offered.append(reinterpret_cast<const char*>(in + at), std::min(n, in_length - at));
    at += n;
  }
  std::lock_guard<std::mutex> lock(s.mutex);
  s.alpn_offers.push_back(std::move(offered));
  // NOACK tells OpenSSL that no protocol was chosen, so the handshake continues without ALPN.
  return SSL_TLSEXT_ERR_NOACK;
}

template <class Stream>
void write_reply(Stream& stream, const FakeReply& reply, unsigned version, bool keep_alive,
                 beast::error_code& ec) {
  http::response<http::string_body> res{static_cast<http::status>(reply.status), version};
  res.set(http::field::server, "fake-dxtrade");
  if (!reply.content_type.empty()) res.set(http::field::content_type, reply.content_type);
  // insert, unlike set, allows repeated names, so several Set-Cookie headers all reach the client.
  for (const auto& h : reply.headers) res.insert(h.name, h.value);
  if (reply.gzip) {
    res.set(http::field::content_encoding, "gzip");
    res.body() = gzip_encode(reply.body);
  } else {
    res.body() = reply.body;
  }
  res.keep_alive(keep_alive);
  // Sets Content-Length from the final body, so after gzip it counts compressed bytes.
  res.prepare_payload();
  if (!reply.stall_body) {
    http::write(stream, res, ec);
    return;
  }
  std::ostringstream whole;
  whole << res;
  const std::string text = whole.str();
  // The serialized response ends with the body, so dropping half the body's length sends the
  // headers plus the first half. With a 10-byte body, Content-Length says 10 but only 5 body bytes
  // go out, leaving the client waiting.
  asio::write(stream, asio::buffer(text.data(), text.size() - res.body().size() / 2), ec);
}

}  // namespace

// Returns the value of the first matching header, or an empty string when the header is absent. An
// absent header and an empty value cannot be told apart here; has_header distinguishes them.
std::string RecordedRequest::header(std::string_view name) const {
  for (const auto& h : headers) {
    if (same_name(h.name, name)) return h.value;
  }
  return std::string();
}

bool RecordedRequest::has_header(std::string_view name) const {
  for (const auto& h : headers) {
    if (same_name(h.name, name)) return true;
  }
  return false;
}

// Only the first pair whose decoded name matches counts. For "?x=a%20b&y", query("x") is "a b",
// query("y") is "" because y has no '=', and any other name gives nullopt.
std::optional<std::string> RecordedRequest::query(std::string_view name) const {
  std::size_t q = target.find('?');
  if (q == std::string::npos) return std::nullopt;
  std::string_view rest = std::string_view(target).substr(q + 1);
  while (!rest.empty()) {
    std::size_t amp = rest.find('&');
    std::string_view pair = rest.substr(0, amp);
    std::size_t eq = pair.find('=');
    if (percent_decode(pair.substr(0, eq)) == name) {
      return eq == std::string_view::npos ? std::string() : percent_decode(pair.substr(eq + 1));
    }
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

FakeReply FakeReply::json(int status, std::string body) {
  FakeReply r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

FakeReply FakeReply::redirect(int status, std::string location) {
  FakeReply r;
  r.status = status;
  r.content_type = "text/html";
  r.headers.push_back({"Location", std::move(location)});
  return r;
}

// Splits the Cookie header on ';', skips leading spaces and compares names case-sensitively. For
// "a=1; b=2", name "b" gives "2". A missing cookie or a missing header gives an empty string.
std::string cookie_value(const RecordedRequest& request, std::string_view name) {
  std::string cookies = request.header("Cookie");
  std::string_view all = cookies;
  while (!all.empty()) {
    std::size_t end = all.find(';');
    std::string_view pair = all.substr(0, end);
    while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
    std::size_t eq = pair.find('=');
    if (eq != std::string_view::npos && pair.substr(0, eq) == name) return std::string(pair.substr(eq + 1));
    if (end == std::string_view::npos) break;
    all.remove_prefix(end + 1);
  }
  return std::string();
}

FakeDxTradeServer::FakeDxTradeServer(FakeDxTradeOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {
  Impl& s = *impl_;
  // The token is a counter value between fixed text, such as "csrf-1-Zq9" when 1 is the counter
  // after increment. It is set once here and read later without the lock.
  s.csrf = s.next_value("csrf-") + "-Zq9";
  if (s.options.tls) {
    const TestCertificates& certs = shared_test_certificates();
    s.tls.emplace(asio::ssl::context::tls_server);
    const bool other = s.options.tls_other_host;
    s.tls->use_certificate_chain(asio::buffer(other ? certs.other_cert_pem : certs.server_cert_pem));
    s.tls->use_private_key(asio::buffer(other ? certs.other_key_pem : certs.server_key_pem),
                           asio::ssl::context::pem);
    // Every handshake on this context calls record_alpn with the Impl as its argument.
    SSL_CTX_set_alpn_select_cb(s.tls->native_handle(), &record_alpn, &s);
  }
  // Port 0 lets the OS pick a free port, which is then read back into port_.
  tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
  s.acceptor.open(endpoint.protocol());
  s.acceptor.set_option(asio::socket_base::reuse_address(true));
  s.acceptor.bind(endpoint);
  s.acceptor.listen();
  port_ = s.acceptor.local_endpoint().port();
  // The accept thread starts last, after the acceptor is listening and port_ is known.
  s.accept_thread = std::thread([&s] { s.accept_loop(); });
}

// Joining happens outside the mutex because each connection thread takes the mutex as serve ends.
// Joining while holding the lock would deadlock.
FakeDxTradeServer::~FakeDxTradeServer() {
  Impl& s = *impl_;
  std::vector<std::shared_ptr<Connection>> connections;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.stopping = true;
    // Wakes the blocked accept (and every blocked read below).
    ::shutdown(s.acceptor.native_handle(), SHUT_RDWR);
    // Only connections still open are shut down. serve sets fd to -1 once a connection has
    // finished.
    for (auto& c : s.connections) {
      if (c->fd >= 0) ::shutdown(c->fd, SHUT_RDWR);
    }
  }
  s.changed.notify_all();
  // Once the accept thread has returned, no connection can be added, so the copy below is
  // complete.
  s.accept_thread.join();
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    connections = s.connections;
  }
  // Each connection ends on its own once its socket is shut down: a
  // blocked read fails, and a stream's pending operations complete.
  for (auto& c : connections) {
    if (c->thread.joinable()) c->thread.join();
  }
}

std::string FakeDxTradeServer::base_url() const {
  const auto& o = impl_->options;
  return o.tls ? "https://localhost:" + std::to_string(port_) + o.prefix
               : "http://127.0.0.1:" + std::to_string(port_) + o.prefix;
}

void FakeDxTradeServer::Impl::accept_loop() {
  for (;;) {
    // The Connection is created before accept so that the socket belongs to that connection's
    // io_context.
    auto connection = std::make_shared<Connection>();
    tcp::socket socket(connection->ioc);
    beast::error_code ec;
    acceptor.accept(socket, ec);
    std::lock_guard<std::mutex> lock(mutex);
    // A connection accepted while stopping is discarded rather than served.
    if (stopping) return;
    if (ec) continue;
    socket.set_option(tcp::no_delay(true), ec);
    // Ids start at 1 and follow accept order, since connections only grows.
    connection->id = connections.size() + 1;
    // The raw descriptor is kept so the destructor can shut the socket down from another thread.
    connection->fd = socket.native_handle();
    connections.push_back(connection);
    // The thread holds its own shared_ptr, so the Connection outlives any copy in connections.
    connection->thread = std::thread([this, connection, sock = std::move(socket)]() mutable {
      serve(connection, std::move(sock));
    });
  }
}

namespace {

template <class Stream>
void serve_http(FakeDxTradeServer::Impl& s, Connection& c, Stream& stream) {
  beast::flat_buffer buffer;
  for (;;) {
    // A parser reads only one message, so each request needs a new one. buffer persists because it
    // may already hold bytes of the next request on a keep-alive connection.
    http::request_parser<http::string_body> parser;
    // The body limit is 64 MiB (64 << 20 bytes).
    parser.body_limit(64u << 20);
    beast::error_code ec;
    http::read(stream, buffer, parser, ec);
    if (ec) return;
    const HttpRequestMessage& req = parser.get();
    // Each request is recorded before any reply is chosen, so even stalled or dropped requests
    // appear in requests().
    RecordedRequest record = s.record(c, req);
    std::optional<FakeReply> reply = s.scripted(record);
    const std::string& prefix = s.options.prefix;
    // A scripted reply for the connector path takes priority over the upgrade. The rfind at 0
    // tests whether the path starts with the prefix plus "/client/connector".
    if (!reply && websocket::is_upgrade(req) && record.path.rfind(prefix + "/client/connector", 0) == 0) {
      std::shared_ptr<FakeSession> session = s.logged_in_session(record);
      bool needs_login;
      {
        // options can change through the setters while clients run, so the flag is read under the
        // mutex.
        std::lock_guard<std::mutex> lock(s.mutex);
        needs_login = s.options.stream_needs_login;
      }
      // After the stream ends the connection ends too; there is no return to HTTP.
      if (session || !needs_login) {
        run_stream(s, c, stream, req, session);
        return;
      }
      // The 403 is written like any other reply and then falls through to the checks below.
      reply = FakeReply::json(403, R"({"error":"no session"})");
    }
    if (!reply) reply = s.builtin(record);
    // The checks run in a fixed order: stall, then drop, then delay. A reply flagged both stall
    // and drop therefore stalls.
    if (reply->stall) {
      s.wait_until_stopping();
      return;
    }
    if (reply->drop) return;
    // wait_for returns false when the server is stopping, and the connection then ends without
    // writing.
    if (reply->delay.count() > 0 && !s.wait_for(reply->delay)) return;
    write_reply(stream, *reply, req.version(), req.keep_alive(), ec);
    if (reply->stall_body) {
      s.wait_until_stopping();
      return;
    }
    // The loop continues only for keep-alive requests whose reply was written successfully.
    if (ec || !req.keep_alive()) return;
  }
}

}  // namespace

void FakeDxTradeServer::Impl::serve(std::shared_ptr<Connection> connection, tcp::socket socket) {
  if (tls) {
    asio::ssl::stream<tcp::socket> stream(std::move(socket), *tls);
    beast::error_code ec;
    stream.handshake(asio::ssl::stream_base::server, ec);
    if (!ec) {
      // SSL_get_servername gives null when the client sent no SNI, which is recorded as an empty
      // string.
      const char* name = SSL_get_servername(stream.native_handle(), TLSEXT_NAMETYPE_host_name);
      {
        std::lock_guard<std::mutex> lock(mutex);
        tls_server_names.emplace_back(name ? name : "");
      }
      changed.notify_all();
      serve_http(*this, *connection, stream);
    }
    std::lock_guard<std::mutex> lock(mutex);
    // fd -1 and a null stream mark the connection as ended. The destructor then skips it and
    // open_streams stops counting it.
    connection->fd = -1;
    connection->stream.reset();
  } else {
    serve_http(*this, *connection, socket);
    std::lock_guard<std::mutex> lock(mutex);
    connection->fd = -1;
    connection->stream.reset();
  }
}

RecordedRequest FakeDxTradeServer::Impl::record(const Connection& connection, const HttpRequestMessage& request) {
  RecordedRequest r;
  r.connection = connection.id;
  r.method = std::string(request.method_string());
  r.target = std::string(request.target());
  // With no '?', find returns npos and substr keeps the whole target.
  r.path = r.target.substr(0, r.target.find('?'));
  // Fields are copied in wire order, with names in the client's letter case.
  for (const auto& field : request.base()) {
    r.headers.push_back({std::string(field.name_string()), std::string(field.value())});
  }
  r.body = request.body();
  {
    std::lock_guard<std::mutex> lock(mutex);
    requests.push_back(r);
  }
  // Notified after the lock is released, to wake any wait_until polling the records.
  changed.notify_all();
  return r;
}

void FakeDxTradeServer::Impl::record_ws(std::size_t stream, std::string kind, std::string data) {
  {
    std::lock_guard<std::mutex> lock(mutex);
    ws_records.push_back({stream, std::move(kind), std::move(data)});
  }
  changed.notify_all();
}

std::optional<FakeReply> FakeDxTradeServer::Impl::scripted(const RecordedRequest& request) {
  // Matching handlers are copied under the lock and called without it, so a handler may itself
  // call on() or other locked members.
  std::vector<RouteHandler> handlers;
  {
    std::lock_guard<std::mutex> lock(mutex);
    for (const auto& route : routes) {
      if (route.method == request.method && route.path == request.path) handlers.push_back(route.handler);
    }
  }
  for (const auto& h : handlers) {
    // Handlers are tried in registration order, and the first one that returns a reply answers.
    if (auto reply = h(request)) return reply;
  }
  return std::nullopt;
}

bool FakeDxTradeServer::Impl::wait_for(std::chrono::milliseconds delay) {
  std::unique_lock<std::mutex> lock(mutex);
  // Returns true when the whole delay passed, and false as soon as stopping is set.
  return !changed.wait_for(lock, delay, [&] { return stopping; });
}

void FakeDxTradeServer::Impl::wait_until_stopping() {
  std::unique_lock<std::mutex> lock(mutex);
  changed.wait(lock, [&] { return stopping; });
}

std::string FakeDxTradeServer::Impl::next_value(std::string_view prefix) {
  // counter is shared by all callers, so every value is distinct within one server.
  return std::string(prefix) + std::to_string(++counter);
}

void FakeDxTradeServer::on(std::string method, std::string path, RouteHandler handler) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->routes.push_back({std::move(method), std::move(path), std::move(handler)});
}

void FakeDxTradeServer::set_stream_script(StreamScript script) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->options.stream = script;
}

void FakeDxTradeServer::set_current_account(std::string id) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->options.current_account = std::move(id);
}

std::string FakeDxTradeServer::current_account() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->options.current_account;
}

void FakeDxTradeServer::set_account_data(FakeAccountData data) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->options.data = std::move(data);
  impl_->pictures.clear();
}

namespace {

template <class F>
void each_stream(FakeDxTradeServer::Impl& s, F&& f) {
  std::lock_guard<std::mutex> lock(s.mutex);
  for (auto& c : s.connections) {
    // f runs while the server mutex is held, so it must not call back into locked members.
    if (c->stream) f(*c->stream);
  }
}

}  // namespace

void FakeDxTradeServer::push(std::string frame) {
  each_stream(*impl_, [&](StreamControl& st) { st.push(frame); });
}

void FakeDxTradeServer::push_ping(std::string payload) {
  each_stream(*impl_, [&](StreamControl& st) { st.ping(payload); });
}

void FakeDxTradeServer::close_streams() {
  each_stream(*impl_, [](StreamControl& st) { st.close(); });
}

void FakeDxTradeServer::close_streams_keeping_tcp() {
  each_stream(*impl_, [](StreamControl& st) { st.close_keeping_tcp(); });
}

void FakeDxTradeServer::drop_streams() {
  each_stream(*impl_, [](StreamControl& st) { st.drop(); });
}

std::uint64_t FakeDxTradeServer::quote_frames_sent() const { return impl_->quote_frames.load(); }

std::size_t FakeDxTradeServer::open_streams() const {
  std::size_t n = 0;
  std::lock_guard<std::mutex> lock(impl_->mutex);
  // Only connections whose stream is set are counted.
  for (auto& c : impl_->connections) n += c->stream != nullptr;
  return n;
}

std::size_t FakeDxTradeServer::streams_opened() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->streams_opened;
}

std::size_t FakeDxTradeServer::connections_accepted() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  // Counts every connection accepted, including finished ones, since connections is never pruned.
  return impl_->connections.size();
}

std::vector<RecordedRequest> FakeDxTradeServer::requests() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->requests;
}

std::vector<RecordedRequest> FakeDxTradeServer::requests_to(std::string_view path) const {
  std::vector<RecordedRequest> out;
  std::lock_guard<std::mutex> lock(impl_->mutex);
  for (const auto& r : impl_->requests) {
    if (r.path == path) out.push_back(r);
  }
  return out;
}

std::vector<WsRecord> FakeDxTradeServer::ws_received() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->ws_records;
}

std::vector<std::string> FakeDxTradeServer::tracking_ids() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->tracking_ids;
}

std::vector<std::string> FakeDxTradeServer::tls_server_names() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->tls_server_names;
}

std::vector<std::string> FakeDxTradeServer::alpn_offers() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->alpn_offers;
}

// quote_frames and csrf are read without the mutex.
std::string FakeDxTradeServer::csrf_token() const { return impl_->csrf; }

std::map<std::string, std::string> FakeDxTradeServer::issued_cookies() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->issued_cookies;
}

bool FakeDxTradeServer::wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // `done` reads the records through the public calls, so it runs unlocked.
    if (done()) return true;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    std::unique_lock<std::mutex> lock(impl_->mutex);
    // The wait wakes on any change notification and at least every 20 ms, never later than the
    // deadline, so done is re-checked even without notifications.
    impl_->changed.wait_until(lock, std::min(deadline, now + std::chrono::milliseconds(20)));
  }
}

}  // namespace qorvane::testservers::dxtrade
