// A dxTrade platform server of our own for tests, on 127.0.0.1 with an
// ephemeral port, plain or TLS: the login page with its CSRF meta tag, the
// login, session cookies that change on login and on every switch, the
// account switch, the settings write, other REST routes a test scripts,
// and the Atmosphere WebSocket with the tracking-id frame, the account
// picture, periodic quotes, and the client's "X" and SAVE_USER_SETTINGS.
//
// It records every request (raw target, headers in order and letter case,
// body) and every WebSocket message it receives, so tests compare bytes.
// Routes can be scripted (any reply, a delay, a stall, a dropped
// connection) ahead of the built-in behaviour, and live streams can be
// pushed frames, pings, a Close (with or without the TCP connection's end)
// or a dropped connection.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "testservers/dxtrade/fake_account_data.hpp"

namespace qorvane::testservers::dxtrade {

struct RecordedHeader {
  std::string name;  // as the client wrote it
  std::string value;

  bool operator==(const RecordedHeader&) const = default;
};

struct RecordedRequest {
  std::size_t connection = 0;  // the TCP connection that carried it, from 1
  std::string method;
  std::string target;  // raw, as on the request line
  std::string path;    // the target before "?"
  std::vector<RecordedHeader> headers;
  std::string body;

  // The first value of a header (letter case of the name ignored); empty when absent.
  std::string header(std::string_view name) const;
  bool has_header(std::string_view name) const;
  // The value of a query parameter, percent-decoded.
  std::optional<std::string> query(std::string_view name) const;
};

struct FakeReply {
  int status = 200;
  std::vector<RecordedHeader> headers;  // Set-Cookie, Location, ...
  std::string body;
  std::string content_type = "application/json";
  bool gzip = false;
  std::chrono::milliseconds delay{0};  // before the reply is written
  bool stall = false;                  // never answer (until the server stops)
  bool stall_body = false;             // the headers and half the body, then nothing more
  bool drop = false;                   // close the connection without answering

  static FakeReply json(int status, std::string body);
  static FakeReply redirect(int status, std::string location);
};

// Scripted ahead of the built-in routes: the first handler of the path
// (the target without its query, base prefix included) that returns a
// reply answers; nullopt falls through.
using RouteHandler = std::function<std::optional<FakeReply>(const RecordedRequest&)>;

// What a new stream does after the upgrade.
struct StreamScript {
  bool send_tracking_id = true;
  std::chrono::milliseconds accounts_delay{0};  // between the tracking id and the picture
  bool one_frame = false;                       // the tracking id and the whole picture in one frame
  bool close_after_upgrade = false;             // a Close frame at once
  std::optional<std::size_t> drop_after_frames;  // close the TCP connection after this many frames
  bool send_picture = true;                      // the account picture after the tracking id
  std::chrono::milliseconds quote_interval{0};   // 0: no periodic quotes
};

// One message a stream received from the client.
struct WsRecord {
  std::size_t stream = 0;  // from 1, in upgrade order
  std::string kind;        // "text", "binary", "pong", "close"
  std::string data;
};

struct FakeDxTradeOptions {
  bool tls = false;
  // Present the authority's certificate for another host ("dx.other.example").
  bool tls_other_host = false;
  std::string prefix;  // the path of the base URL, "" or "/dx"
  std::string username = "trader";
  std::string password = "s3cret";
  FakeAccountData data = default_account_data();
  std::string current_account = "A1";
  StreamScript stream;
  // Refuse the upgrade (403) when the cookies name no logged-in session.
  bool stream_needs_login = true;
};

class FakeDxTradeServer {
 public:
  explicit FakeDxTradeServer(FakeDxTradeOptions options = {});
  ~FakeDxTradeServer();
  FakeDxTradeServer(const FakeDxTradeServer&) = delete;
  FakeDxTradeServer& operator=(const FakeDxTradeServer&) = delete;

  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:{port}{prefix}", or https (host "localhost" for TLS,
  // so that the certificate's name is checked).
  std::string base_url() const;

  // Scripting, safe while clients run.
  void on(std::string method, std::string path, RouteHandler handler);
  void set_stream_script(StreamScript script);
  void set_current_account(std::string id);
  std::string current_account() const;
  // The account data of later pictures.
  void set_account_data(FakeAccountData data);

  // Live streams.
  void push(std::string frame);
  void push_ping(std::string payload);
  void close_streams();
  // A Close frame, after which the server keeps the TCP connection open
  // until the client ends it (the client's answer is still recorded).
  void close_streams_keeping_tcp();
  void drop_streams();
  std::size_t open_streams() const;
  std::size_t streams_opened() const;
  // The periodic quote frames sent so far, over every stream.
  std::uint64_t quote_frames_sent() const;

  // Records.
  // Every TCP connection accepted so far, also one that never sent a request.
  std::size_t connections_accepted() const;
  std::vector<RecordedRequest> requests() const;
  std::vector<RecordedRequest> requests_to(std::string_view path) const;
  std::vector<WsRecord> ws_received() const;
  // The tracking id of each stream, in upgrade order.
  std::vector<std::string> tracking_ids() const;
  // Of each TLS handshake, in order: the host name the client sent (SNI),
  // empty when it sent none.
  std::vector<std::string> tls_server_names() const;
  // Of each TLS handshake whose client offered protocols (ALPN), in order:
  // the offered list, as "h2,http/1.1". The server selects none of them.
  std::vector<std::string> alpn_offers() const;
  // The CSRF token the login page of this run carries.
  std::string csrf_token() const;
  // The cookie values the server set last, by name.
  std::map<std::string, std::string> issued_cookies() const;

  // Waits (bounded) until `done` holds over the records; true when it did.
  bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(5)) const;

  // The server's insides (fake_server_impl.hpp), for its own source files.
  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
  std::uint16_t port_ = 0;
};

}  // namespace qorvane::testservers::dxtrade
