// Inside the fake dxTrade server: the shared state of its threads (one
// accepting, one per connection), the built-in routes and the stream.
#pragma once

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/http.hpp>

#include "testservers/dxtrade/fake_dxtrade_server.hpp"

namespace qorvane::testservers::dxtrade {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using HttpRequestMessage = http::request<http::string_body>;

// One web session, named by its JSESSIONID cookie (and the older ids of it).
struct FakeSession {
  bool logged_in = false;
  std::string auth;  // the dxauth cookie of the login
};

// What a stream offers the other threads; every call is posted to the
// stream's own io_context.
class StreamControl {
 public:
  virtual ~StreamControl() = default;
  virtual void push(std::string frame) = 0;
  virtual void ping(std::string payload) = 0;
  virtual void close() = 0;
  virtual void close_keeping_tcp() = 0;
  virtual void drop() = 0;
};

struct Connection {
  std::size_t id = 0;
  asio::io_context ioc;
  int fd = -1;  // while open; shut down by the server's stop
  std::shared_ptr<StreamControl> stream;
  std::shared_ptr<FakeSession> session;  // of the stream
  std::thread thread;
};

struct FakeDxTradeServer::Impl {
  explicit Impl(FakeDxTradeOptions o) : options(std::move(o)) {}

  // Fixed after construction.
  FakeDxTradeOptions options;  // its stream script, data and current account change under `mutex`
  std::optional<asio::ssl::context> tls;
  std::string csrf;

  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  bool stopping = false;
  std::vector<RecordedRequest> requests;
  std::vector<WsRecord> ws_records;
  std::vector<std::string> tracking_ids;
  std::vector<std::string> tls_server_names;
  std::vector<std::string> alpn_offers;
  struct Route {
    std::string method;
    std::string path;
    RouteHandler handler;
  };
  std::vector<Route> routes;
  std::map<std::string, std::shared_ptr<FakeSession>> sessions;  // by cookie value
  std::map<std::string, std::string> issued_cookies;
  std::vector<std::shared_ptr<Connection>> connections;
  std::size_t streams_opened = 0;
  // The picture of each account as last written, until the data changes
  // (12,000 instruments take a while to write).
  std::map<std::string, std::vector<std::string>> pictures;
  std::atomic<std::uint64_t> counter{0};
  std::atomic<std::uint64_t> quote_frames{0};  // periodic quote frames of every stream

  asio::io_context accept_ioc;
  tcp::acceptor acceptor{accept_ioc};
  std::thread accept_thread;

  void accept_loop();
  void serve(std::shared_ptr<Connection> connection, tcp::socket socket);

  // Records one request; returns the record.
  RecordedRequest record(const Connection& connection, const HttpRequestMessage& request);
  void record_ws(std::size_t stream, std::string kind, std::string data);

  // A scripted reply, if a handler gives one.
  std::optional<FakeReply> scripted(const RecordedRequest& request);
  // The built-in behaviour of a request that is not an upgrade.
  FakeReply builtin(const RecordedRequest& request);
  // The trading routes (fake_trading_routes.cpp) for a logged-in session;
  // nullopt for any other path.
  std::optional<FakeReply> trading(const RecordedRequest& request, const std::shared_ptr<FakeSession>& session);
  std::uint64_t orders_placed = 0;  // under `mutex`
  std::uint64_t quote_ticks = 0;    // under `mutex`
  // The session the request's JSESSIONID names, logged in with its dxauth.
  std::shared_ptr<FakeSession> logged_in_session(const RecordedRequest& request);

  // The envelopes of an account's picture; the caller holds `mutex`.
  const std::vector<std::string>& picture_locked(const std::string& account);

  // Applies a SAVE_USER_SETTINGS message of a stream.
  void save_user_settings(std::string_view text);

  // Waits, unless the server stops first; false when it stopped.
  bool wait_for(std::chrono::milliseconds delay);
  void wait_until_stopping();

  std::string next_value(std::string_view prefix);
};

std::string cookie_value(const RecordedRequest& request, std::string_view name);

// The stream of one upgraded connection, run on the connection's thread
// until it ends.
template <class Stream>
void run_stream(FakeDxTradeServer::Impl& server, Connection& connection, Stream& stream,
                const HttpRequestMessage& request, std::shared_ptr<FakeSession> session);

}  // namespace qorvane::testservers::dxtrade
