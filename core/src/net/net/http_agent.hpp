// One HTTP client for a broker session, over libcurl: HTTP/1.1 only, every
// caller header sent in its order and letter case, gzip bodies decoded,
// redirects followed by us and only within the origin of the request (a
// session's headers and body never go to another host), an overall
// deadline per request, and no cookie engine: the caller keeps its own
// cookies. Knows nothing of any broker.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace qorvane::net {

struct HttpHeader {
  std::string name;
  std::string value;

  bool operator==(const HttpHeader&) const = default;
};
using HeaderList = std::vector<HttpHeader>;

// Header names compare without regard to letter case.
bool same_header_name(std::string_view a, std::string_view b);

// The values of every header named `name` (letter case ignored), in order.
std::vector<std::string> header_values(const HeaderList& headers, std::string_view name);

enum class HttpMethod { Get, Post, Put, Delete };

struct HttpRequest {
  HttpMethod method = HttpMethod::Get;
  std::string url;
  HeaderList headers;  // sent in this order; an empty value is still sent
  std::optional<std::string> body;  // a POST without one sends Content-Length: 0
};

// What kept a request from its answer, or from all of it. Callers decide
// on the kind; the text beside it is the client's own, for the trader.
enum class TransportError {
  TimedOut,    // the request's deadline passed
  Refused,     // no connection could be made to the server
  Unresolved,  // the host name is unknown
  Closed,      // the server closed the connection before the answer was whole
  Reset,       // the connection broke while sending or receiving
  Tls,         // the TLS handshake or the certificate check failed
  Redirect,    // a redirect not followed: it leaves the origin, or one too many
  BadUrl,      // the URL or a redirect's Location cannot be read
  TooLarge,    // the body is larger than the agent holds
  Other,
};

struct TransportFailure {
  TransportError kind = TransportError::Other;
  std::string text;
};

// The final response of a request (after redirects).
struct HttpResponse {
  int status = 0;
  std::string url;     // the request URL, or the last redirect target
  HeaderList headers;  // as received, in order
  std::string body;    // after gzip decoding; raw bytes
  // Set when the transfer broke after the headers (deadline, dropped
  // connection): the body is then incomplete and cannot be read.
  std::optional<TransportFailure> body_error;

  // Every Set-Cookie value, in order.
  std::vector<std::string> set_cookies() const { return header_values(headers, "Set-Cookie"); }
  // The body as text: Error::Io when the transfer broke or it is not UTF-8.
  Result<std::string> text() const;
};

// How a request ended: a response below 400 (success), a response of 400
// or more (status failure, still carrying the response), or no response at
// all (transport failure: name resolution, connection, TLS, deadline).
class HttpOutcome {
 public:
  static HttpOutcome transport_failure(TransportError kind, std::string text);
  static HttpOutcome received(HttpResponse response);

  bool succeeded() const { return response_ && response_->status < 400; }
  bool is_status_failure() const { return response_ && response_->status >= 400; }
  bool is_transport_failure() const { return !response_; }

  // The response of a success or a status failure; nullptr otherwise.
  const HttpResponse* response() const { return response_ ? &*response_ : nullptr; }
  // What a transport failure was, and the client's own text for it.
  TransportError transport_error() const { return transport_.kind; }
  const std::string& transport_text() const { return transport_.text; }

  // The failure as the trading core's HTTP error helper reads it. Only for
  // outcomes that did not succeed.
  HttpFailure failure() const;

 private:
  std::optional<HttpResponse> response_;
  TransportFailure transport_;
};

// Error::Http from an outcome that did not succeed: the transport text, or
// "HTTP {} from {}: {}".
Error http_error_from_client(const HttpOutcome& outcome);

struct HttpAgentOptions {
  std::string user_agent;
  // Everything of one request, redirects included: connecting, sending,
  // receiving the whole response.
  std::chrono::milliseconds timeout{30000};
  int max_redirects = 5;
};

// Keeps its connections open between requests. Safe to share between
// threads: requests through one agent go out one at a time.
// Honours SSL_CERT_FILE and SSL_CERT_DIR as OpenSSL does (libcurl itself
// does not read them).
class HttpAgent {
 public:
  explicit HttpAgent(HttpAgentOptions options);
  ~HttpAgent();
  HttpAgent(const HttpAgent&) = delete;
  HttpAgent& operator=(const HttpAgent&) = delete;

  // A redirect (301, 302, 303, 307, 308 with a Location) is followed, at
  // most `max_redirects` in a row and only to the same scheme, host and
  // port as the request's URL; any other target ends the request as a
  // transport failure "refused redirect to {Location}: it leaves {origin}",
  // before anything is sent there. Only the final answer is handed back.
  HttpOutcome send(const HttpRequest& request);

  HttpOutcome get(std::string url, HeaderList headers);
  HttpOutcome post(std::string url, HeaderList headers, std::optional<std::string> body = std::nullopt);
  HttpOutcome put(std::string url, HeaderList headers, std::optional<std::string> body = std::nullopt);
  HttpOutcome del(std::string url, HeaderList headers, std::optional<std::string> body = std::nullopt);

  const HttpAgentOptions& options() const { return options_; }

 private:
  struct Handle;

  HttpAgentOptions options_;
  std::mutex mutex_;
  std::unique_ptr<Handle> handle_;
};

}  // namespace qorvane::net
