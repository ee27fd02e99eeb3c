/*
 * Opens a WebSocket over plain TCP or TLS with Boost.Beast and serves it through blocking calls.
 * Each call starts an asynchronous Beast operation, then drives the shared io_context through
 * run_until until the operation's handler sets a flag or a deadline passes. WebSocket::connect
 * resolves and connects, runs the TLS handshake with a host-name check for wss, then sends the
 * upgrade with the caller's headers. It follows redirects only within the first URL's origin. The
 * Channel it keeps holds the state of one connection: control frames queued ahead of data, the
 * pending read and write, and whether the stream ended with the server's Close or with a failure.
 */
#include "net/websocket_client.hpp"

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cstring>
#include <deque>
#include <functional>
#include <utility>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <fmt/format.h>

#include "net/url.hpp"

namespace qorvane::net {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// Runs the context until `done()` holds or the deadline passes (absent: no
// deadline). Ready handlers run first, so a zero time-out still sees what
// has already arrived. False when `done()` does not hold at the end.
bool run_until(asio::io_context& ioc, const std::function<bool()>& done, std::optional<Clock::time_point> deadline) {
  // A context that ran out of work stays stopped, and run_one would then return at once.
  ioc.restart();
  // Waiting runs what is ready before it blocks; only a deadline that has
  // passed already needs the poll (a system call a read would pay for
  // every message otherwise).
  if (deadline && *deadline <= Clock::now()) ioc.poll();
  while (!done()) {
    // The context stops each time it runs out of work; restarting lets the next turn wait for work
    // that was added since.
    if (ioc.stopped()) ioc.restart();
    std::size_t n = deadline ? ioc.run_one_until(*deadline) : ioc.run_one();
    // run_one_until returns 0 both when the deadline passes and when no work is left, so done()
    // alone decides the result.
    if (n == 0) return done();  // the deadline passed, or nothing is left to wait for
  }
  return true;
}

// tls_handshake uses this to choose between an IP-address check and SNI with a host-name check.
bool is_ip_literal(const std::string& host) {
  beast::error_code ec;
  asio::ip::make_address(host, ec);
  return !ec;
}

// A Location of a WebSocket handshake may name the http(s) form of the URL.
std::string as_websocket_url(std::string url) {
  if (url.rfind("https://", 0) == 0) return "wss://" + url.substr(8);
  if (url.rfind("http://", 0) == 0) return "ws://" + url.substr(7);
  return url;
}

// How one handshake attempt ended.
struct Attempt {
  // handshake sets exactly one outcome: upgraded, a Location to follow, or the error text.
  bool upgraded = false;
  std::optional<std::string> location;  // a redirect
  std::string error;
};

// The connection after the handshake, whatever its transport.
class Channel {
 public:
  virtual ~Channel() = default;
  virtual WsMessage read(std::optional<std::chrono::milliseconds> timeout) = 0;
  virtual Result<void> send_text(std::string_view text) = 0;
  virtual Result<void> send_pong(std::string_view payload) = 0;
  virtual void close(std::chrono::milliseconds wait) = 0;
};

// Next is the layer under the WebSocket stream: beast::tcp_stream, or an ssl_stream over one.
template <class Next>
class ChannelT final : public Channel {
 public:
  template <class... Args>
  ChannelT(asio::io_context& ioc, const WsOptions& options, Args&&... args)
      : ioc_(ioc), options_(options), ws_(std::forward<Args>(args)...) {}

  ~ChannelT() override {
    // Dropped without a Close frame: the TCP connection just ends. Pending
    // handlers die with the io_context, never run.
    beast::error_code ec;
    beast::get_lowest_layer(ws_).socket().close(ec);
  }

  websocket::stream<Next>& ws() { return ws_; }

  // The opening handshake on a connected (and, for TLS, secured) stream.
  Attempt handshake(const std::string& host, const std::string& target, const HeaderList& headers,
                    Clock::time_point deadline) {
    // The lambda captures the headers by value because it runs later, inside async_handshake. The
    // key Beast generated is kept across clear(), since the server's Sec-WebSocket-Accept is
    // checked against it.
    ws_.set_option(websocket::stream_base::decorator([headers](websocket::request_type& req) {
      // Our headers first and in our order, then the four of the protocol;
      // Beast's own (and any User-Agent) are dropped.
      std::string key(req[http::field::sec_websocket_key]);
      req.clear();
      for (const auto& h : headers) req.insert(h.name, h.value);
      req.insert("Connection", "Upgrade");
      req.insert("Upgrade", "websocket");
      req.insert("Sec-WebSocket-Version", "13");
      req.insert("Sec-WebSocket-Key", key);
    }));
    ws_.read_message_max(options_.max_message_size);
    // The stream's timer bounds the whole handshake and ends it with beast::error::timeout, so
    // run_until needs no deadline of its own.
    beast::get_lowest_layer(ws_).expires_at(deadline);
    websocket::response_type response;
    bool done = false;
    beast::error_code ec;
    ws_.async_handshake(response, host, target, [&](beast::error_code e) {
      ec = e;
      done = true;
    });
    run_until(ioc_, [&] { return done; }, std::nullopt);
    // Without this, the handshake deadline would also cut off later reads.
    beast::get_lowest_layer(ws_).expires_never();
    Attempt a;
    if (!ec) {
      a.upgraded = true;
      // Pings and pongs are queued so that read hands them out in arrival order, ahead of data.
      ws_.control_callback([this](websocket::frame_type kind, beast::string_view payload) {
        if (kind == websocket::frame_type::ping) controls_.push_back({WsMessage::Kind::Ping, std::string(payload)});
        if (kind == websocket::frame_type::pong) controls_.push_back({WsMessage::Kind::Pong, std::string(payload)});
        // Beast answers a Close and then waits for the server to end TCP
        // before the read completes; the stream is over already.
        if (kind == websocket::frame_type::close) {
          peer_close_read_ = true;
          close_reason_ = std::string(payload);
        }
      });
      return a;
    }
    const int status = response.result_int();
    // A 3xx answer to the upgrade is a redirect; connect follows its Location.
    if (ec == websocket::error::upgrade_declined && status >= 300 && status < 400) {
      auto location = response.find(http::field::location);
      if (location != response.end()) {
        a.location = std::string(location->value());
        return a;
      }
      a.error = fmt::format("redirect {} without a Location", status);
      return a;
    }
    // A status of 0 means no HTTP answer was read at all.
    if (ec == websocket::error::upgrade_declined && status != 0) {
      a.error = fmt::format("WebSocket upgrade declined by the server: HTTP {} {}", status,
                            std::string(response.reason()));
      return a;
    }
    a.error = ec == beast::error::timeout ? "WebSocket handshake timed out" : ec.message();
    return a;
  }

  WsMessage read(std::optional<std::chrono::milliseconds> timeout) override {
    // The message handed out last points into buffer_, so the buffer is emptied only here, on the
    // next read.
    if (consume_) {
      buffer_.consume(buffer_.size());
      consume_ = false;
    }
    if (!controls_.empty()) return pop_control();
    if (ended_) return ended_message();
    // A read that timed out is left pending, and the next call waits on it rather than starting a
    // second one, which Beast does not allow.
    if (!reading_) {
      reading_ = true;
      ws_.async_read(buffer_, [this](beast::error_code ec, std::size_t) {
        read_ec_ = ec;
        read_done_ = true;
      });
    }
    std::optional<Clock::time_point> deadline;
    if (timeout) deadline = Clock::now() + *timeout;
    run_until(ioc_, [this] { return read_done_ || !controls_.empty() || peer_close_read_; }, deadline);
    // A control frame can come in while a message is on its way.
    if (!controls_.empty()) return pop_control();
    // After the server's Close, Beast's read waits for the server to end TCP, so the Close is
    // reported now.
    if (!read_done_ && peer_close_read_) {
      ended_ = true;
      closed_by_peer_ = true;
      return ended_message();
    }
    // reading_ stays set, so the next call keeps waiting on the same read.
    if (!read_done_) return {WsMessage::Kind::TimedOut, {}, {}};
    read_done_ = false;
    reading_ = false;
    if (!read_ec_) {
      consume_ = true;
      // Room after the message, zeroed, that its reader may read past it.
      auto room = buffer_.prepare(kReadablePast);
      std::memset(room.data(), 0, room.size());
      auto data = buffer_.data();
      WsMessage m{ws_.got_text() ? WsMessage::Kind::Text : WsMessage::Kind::Binary,
                  std::string_view(static_cast<const char*>(data.data()), data.size()), {}};
      m.readable_past = kReadablePast;
      return m;
    }
    ended_ = true;
    // websocket::error::closed means the server ended the stream with a Close frame, whose reason
    // is kept.
    if (read_ec_ == websocket::error::closed) {
      close_reason_ = std::string(ws_.reason().reason.data(), ws_.reason().reason.size());
      closed_by_peer_ = true;
    } else {
      end_error_ = read_ec_.message();
    }
    return ended_message();
  }

  Result<void> send_text(std::string_view text) override {
    // This sets the type of the frames the next write sends.
    ws_.text(true);
    return write([&](auto handler) { ws_.async_write(asio::buffer(text.data(), text.size()), handler); });
  }

  Result<void> send_pong(std::string_view payload) override {
    // 125 bytes is the protocol's limit for a control frame's payload.
    if (payload.size() > 125) return Error::WebSocket("pong payload longer than 125 bytes");
    websocket::ping_data data(payload.data(), payload.size());
    return write([&](auto handler) {
      // The handler is adapted to the (error, bytes) shape that write passes.
      ws_.async_pong(data, [handler](beast::error_code ec) { handler(ec, 0); });
    });
  }

  void close(std::chrono::milliseconds wait) override {
    // The server's Close has already been answered by Beast, so no second Close is sent; the
    // connection is simply ended.
    if (closed_by_peer_ && reading_) {
      end_after_peer_close();
      return;
    }
    if (ended_ || closing_) return;
    closing_ = true;
    ws_.async_close(websocket::close_reason(websocket::close_code::none),
                    [this](beast::error_code) { close_done_ = true; });
    // The close waits for the server's Close; a pending read sees it too.
    if (!run_until(ioc_, [this] { return close_done_; }, Clock::now() + wait)) {
      beast::error_code ec;
      // Closing the socket aborts the close; the next second lets its handler run.
      beast::get_lowest_layer(ws_).socket().close(ec);
      run_until(ioc_, [this] { return close_done_; }, Clock::now() + std::chrono::seconds(1));
    }
    ended_ = true;
    // This text is what later reads and sends report.
    if (end_error_.empty() && !closed_by_peer_) end_error_ = "the connection was closed";
  }

 private:
  template <class Start>
  Result<void> write(Start&& start) {
    // Only one write may be pending on a Beast stream.
    if (writing_) return Error::WebSocket("a send is still in progress");
    if (ended_) return Error::WebSocket(closed_by_peer_ ? "the server closed the connection" : end_error_);
    writing_ = true;
    write_done_ = false;
    start([this](beast::error_code ec, std::size_t) {
      write_ec_ = ec;
      write_done_ = true;
    });
    if (!run_until(ioc_, [this] { return write_done_; }, Clock::now() + options_.io_timeout)) {
      // A send that cannot finish in time leaves the stream unusable.
      beast::error_code ec;
      beast::get_lowest_layer(ws_).socket().close(ec);
      // This lets the aborted write's handler run, so no write is left pending.
      run_until(ioc_, [this] { return write_done_; }, Clock::now() + std::chrono::seconds(1));
      writing_ = false;
      return Error::WebSocket("send timed out");
    }
    writing_ = false;
    if (write_ec_) return Error::WebSocket(write_ec_.message());
    return {};
  }

  // After the server's Close: Beast's answer goes out with the handlers
  // already due, and the connection ends now rather than when the server
  // ends TCP, which a server may never do (the TIME_WAIT that falls to us
  // then costs a client nothing).
  void end_after_peer_close() {
    // A deadline of now runs only the handlers that are already due.
    run_until(ioc_, [this] { return read_done_; }, Clock::now());
    if (!read_done_) {
      beast::error_code ec;
      beast::get_lowest_layer(ws_).socket().close(ec);
      run_until(ioc_, [this] { return read_done_; }, Clock::now() + std::chrono::seconds(1));
    }
    reading_ = false;
    read_done_ = false;
  }

  WsMessage pop_control() {
    // The control is kept in last_control_ so the returned message's payload outlives the pop.
    last_control_ = std::move(controls_.front());
    controls_.pop_front();
    return {last_control_.kind, last_control_.payload, {}};
  }

  WsMessage ended_message() const {
    if (closed_by_peer_) return {WsMessage::Kind::Close, close_reason_, {}};
    return {WsMessage::Kind::Failed, {}, end_error_};
  }

  struct Control {
    WsMessage::Kind kind;
    std::string payload;
  };

  // The number of zeroed bytes placed after each data message in buffer_.
  static constexpr std::size_t kReadablePast = 64;

  asio::io_context& ioc_;
  const WsOptions& options_;
  websocket::stream<Next> ws_;
  beast::flat_buffer buffer_;
  std::deque<Control> controls_;
  Control last_control_{WsMessage::Kind::Ping, {}};
  // reading_ marks a pending async_read; read_done_ marks that its handler has run, with its error
  // in read_ec_.
  bool reading_ = false;
  bool read_done_ = false;
  beast::error_code read_ec_;
  bool consume_ = false;
  bool writing_ = false;
  bool write_done_ = false;
  beast::error_code write_ec_;
  // Once set, reads return ended_message() and writes fail.
  bool ended_ = false;
  bool closing_ = false;
  bool close_done_ = false;
  // Decides whether the end is reported as a Close carrying close_reason_ or as a failure carrying
  // end_error_.
  bool closed_by_peer_ = false;
  bool peer_close_read_ = false;  // its Close frame has been read
  std::string close_reason_;
  std::string end_error_;
};

using PlainChannel = ChannelT<beast::tcp_stream>;
using TlsChannel = ChannelT<beast::ssl_stream<beast::tcp_stream>>;

// Resolves and connects the TCP stream under `channel` before the deadline.
template <class Ws>
std::optional<std::string> connect_tcp(asio::io_context& ioc, Ws& ws, const Url& url, Clock::time_point deadline) {
  // The resolver has no timer of its own, so run_until enforces the deadline.
  tcp::resolver resolver(ioc);
  bool resolved = false;
  beast::error_code ec;
  tcp::resolver::results_type endpoints;
  resolver.async_resolve(url.host, std::to_string(url.port), [&](beast::error_code e, tcp::resolver::results_type r) {
    ec = e;
    endpoints = std::move(r);
    resolved = true;
  });
  if (!run_until(ioc, [&] { return resolved; }, deadline)) {
    // After cancel, the handler is waited for so that it does not write to these locals after the
    // function returns.
    resolver.cancel();
    run_until(ioc, [&] { return resolved; }, std::nullopt);
    return "name resolution timed out";
  }
  if (ec) return fmt::format("cannot resolve {}: {}", url.host, ec.message());
  auto& tcp_stream = beast::get_lowest_layer(ws);
  // The stream's timer bounds the connect, which then fails with beast::error::timeout.
  tcp_stream.expires_at(deadline);
  bool connected = false;
  tcp_stream.async_connect(endpoints, [&](beast::error_code e, const tcp::endpoint&) {
    ec = e;
    connected = true;
  });
  run_until(ioc, [&] { return connected; }, std::nullopt);
  tcp_stream.expires_never();
  if (ec) {
    return ec == beast::error::timeout ? fmt::format("connecting to {}:{} timed out", url.host, url.port)
                                       : fmt::format("cannot connect to {}:{}: {}", url.host, url.port, ec.message());
  }
  beast::error_code ignored;
  // Small frames go out without delay; a failure to set the option is ignored.
  tcp_stream.socket().set_option(tcp::no_delay(true), ignored);
  return std::nullopt;
}

std::optional<std::string> tls_handshake(asio::io_context& ioc, beast::ssl_stream<beast::tcp_stream>& stream,
                                         const Url& url, Clock::time_point deadline) {
  SSL* handle = stream.native_handle();
  // An IP literal is checked against the certificate's IP addresses and sends no SNI. A host name
  // goes out as SNI and is checked against the certificate's names.
  if (is_ip_literal(url.host)) {
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(handle), url.host.c_str());
  } else {
    SSL_set_tlsext_host_name(handle, url.host.c_str());
    SSL_set1_host(handle, url.host.c_str());
  }
  stream.set_verify_mode(ssl::verify_peer);
  beast::get_lowest_layer(stream).expires_at(deadline);
  bool done = false;
  beast::error_code ec;
  stream.async_handshake(ssl::stream_base::client, [&](beast::error_code e) {
    ec = e;
    done = true;
  });
  run_until(ioc, [&] { return done; }, std::nullopt);
  beast::get_lowest_layer(stream).expires_never();
  if (!ec) return std::nullopt;
  if (ec == beast::error::timeout) return "TLS handshake timed out";
  std::string text = ec.message();
  // The certificate check's own reason is added when it is what failed.
  long verify = SSL_get_verify_result(handle);
  if (verify != X509_V_OK) text += fmt::format(" ({})", X509_verify_cert_error_string(verify));
  return fmt::format("TLS handshake with {} failed: {}", url.host, text);
}

}  // namespace

// The TLS context is created for the first wss attempt and reused by later redirects; ioc drives
// every channel.
struct WebSocket::Impl {
  asio::io_context ioc;
  std::optional<ssl::context> tls;
  WsOptions options;
  std::unique_ptr<Channel> channel;
  std::optional<std::chrono::milliseconds> read_timeout;
};

WebSocket::WebSocket(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

WebSocket::~WebSocket() {
  // The channel's stream goes before the io_context it runs on.
  if (impl_) impl_->channel.reset();
}

Result<std::unique_ptr<WebSocket>> WebSocket::connect(std::string_view url_text, const HeaderList& headers,
                                                      const WsOptions& options) {
  auto first = parse_url(url_text);
  if (!first.ok()) return Error::WebSocket(fmt::format("invalid URL {}: {}", url_text, first.error().message()));
  if (first->scheme != "ws" && first->scheme != "wss") {
    return Error::WebSocket(fmt::format("not a WebSocket URL: {}", url_text));
  }
  // A CR or LF in a value would end the header line early, so control characters other than tab
  // are refused.
  for (const auto& h : headers) {
    for (char ch : h.value) {
      auto c = static_cast<unsigned char>(ch);
      if ((c < 32 && c != '\t') || c == 127) {
        return Error::WebSocket(fmt::format("header {} holds a control character", h.name));
      }
    }
  }
  HeaderList sent = headers;
  bool has_host = false;
  for (const auto& h : headers) has_host = has_host || same_header_name(h.name, "Host");
  if (!has_host) {
    const bool default_port = first->port == (first->scheme == "wss" ? 443 : 80);
    sent.insert(sent.begin(), {"Host", default_port ? first->host : fmt::format("{}:{}", first->host, first->port)});
  }

  auto impl = std::make_unique<Impl>();
  impl->options = options;
  std::string current(url_text);
  Url url = *first;
  for (int attempt = 0;; ++attempt) {
    // Each attempt, redirects included, gets a fresh io_timeout for connecting and its handshake.
    const auto deadline = Clock::now() + options.io_timeout;
    Attempt outcome;
    if (url.scheme == "wss") {
      if (!impl->tls) {
        impl->tls.emplace(ssl::context::tls_client);
        beast::error_code ec;
        impl->tls->set_default_verify_paths(ec);
      }
      // The last two arguments go to the ssl_stream's constructor.
      auto channel = std::make_unique<TlsChannel>(impl->ioc, impl->options, impl->ioc, *impl->tls);
      if (auto failure = connect_tcp(impl->ioc, channel->ws(), url, deadline)) return Error::WebSocket(*failure);
      if (auto failure = tls_handshake(impl->ioc, channel->ws().next_layer(), url, deadline)) {
        return Error::WebSocket(*failure);
      }
      outcome = channel->handshake(url.host, url.target, sent, deadline);
      // A channel that did not upgrade is destroyed at the end of this scope, which closes its
      // socket.
      if (outcome.upgraded) impl->channel = std::move(channel);
    } else {
      auto channel = std::make_unique<PlainChannel>(impl->ioc, impl->options, impl->ioc);
      if (auto failure = connect_tcp(impl->ioc, channel->ws(), url, deadline)) return Error::WebSocket(*failure);
      outcome = channel->handshake(url.host, url.target, sent, deadline);
      if (outcome.upgraded) impl->channel = std::move(channel);
    }
    if (outcome.upgraded) return std::unique_ptr<WebSocket>(new WebSocket(std::move(impl)));
    if (!outcome.location) return Error::WebSocket(outcome.error);
    // With max_redirects at 5, five redirects are followed and a sixth Location is refused.
    if (attempt == options.max_redirects) {
      return Error::WebSocket(fmt::format("too many redirects (more than {}), the last to {}", options.max_redirects,
                                          *outcome.location));
    }
    // The Location resolves against the URL that answered, but the origin check below is against
    // the first URL.
    auto next = resolve_url(current, *outcome.location);
    if (!next.ok()) return Error::WebSocket(fmt::format("invalid redirect location {}", *outcome.location));
    std::string next_text = as_websocket_url(std::move(*next));
    auto next_url = redirect_within_origin(*first, next_text, *outcome.location);
    if (!next_url.ok()) return Error::WebSocket(std::move(next_url).error());
    current = std::move(next_text);
    url = std::move(*next_url);
  }
}

// The timeout applies to each later read; with none set, a read waits until something arrives.
void WebSocket::set_read_timeout(std::optional<std::chrono::milliseconds> timeout) { impl_->read_timeout = timeout; }

std::optional<std::chrono::milliseconds> WebSocket::read_timeout() const { return impl_->read_timeout; }

WsMessage WebSocket::read() { return impl_->channel->read(impl_->read_timeout); }

Result<void> WebSocket::send_text(std::string_view text) { return impl_->channel->send_text(text); }

Result<void> WebSocket::send_pong(std::string_view payload) { return impl_->channel->send_pong(payload); }

// close_timeout bounds the wait for the server's Close in answer to ours.
void WebSocket::close() { impl_->channel->close(impl_->options.close_timeout); }

}  // namespace qorvane::net
