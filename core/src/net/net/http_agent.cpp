#include "net/http_agent.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "net/url.hpp"
#include "base/utf8.hpp"

namespace qorvane::net {
namespace {

// A body beyond this is refused rather than held in memory.
constexpr std::size_t kMaxBodyBytes = 256u << 20;

bool has_header(const HeaderList& headers, std::string_view name) {
  for (const auto& h : headers) {
    if (same_header_name(h.name, name)) return true;
  }
  return false;
}

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct SlistFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistFree>;

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

// What the callbacks of one transfer collect.
struct Transfer {
  HeaderList headers;
  bool headers_complete = false;
  std::string body;
  bool body_too_large = false;
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  if (line.rfind("HTTP/", 0) == 0) {
    // A new status line: an interim response (100 Continue) is forgotten.
    t->headers.clear();
    t->headers_complete = false;
  } else if (trim(line).empty()) {
    t->headers_complete = true;
  } else if ((line.front() == ' ' || line.front() == '\t') && !t->headers.empty()) {
    // An obsolete folded line continues the previous header.
    t->headers.back().value += ' ';
    t->headers.back().value += trim(line);
  } else if (std::size_t colon = line.find(':'); colon != std::string_view::npos) {
    t->headers.push_back({std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1)))});
  }
  return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::size_t n = size * count;
  if (t->body.size() + n > kMaxBodyBytes) {
    t->body_too_large = true;
    return 0;
  }
  t->body.append(data, n);
  return n;
}

// curl's codes grouped into what a caller can act on.
TransportError kind_of(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return TransportError::TimedOut;
    case CURLE_COULDNT_CONNECT:
      return TransportError::Refused;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return TransportError::Unresolved;
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
      return TransportError::Closed;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
      return TransportError::Reset;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return TransportError::Tls;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
      return TransportError::BadUrl;
    default:
      return TransportError::Other;
  }
}

bool is_redirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

const char* method_text(HttpMethod m) {
  switch (m) {
    case HttpMethod::Get: return "GET";
    case HttpMethod::Post: return "POST";
    case HttpMethod::Put: return "PUT";
    case HttpMethod::Delete: return "DELETE";
  }
  return "GET";
}

// The header list as curl takes it: "Name;" sends a header with an empty
// value (curl drops "Name:"), "Expect:" keeps curl from waiting for a
// 100 Continue, and an empty "Content-Type:" keeps curl's form type off a
// body whose caller named none.
Slist curl_headers(const HttpRequest& request) {
  curl_slist* list = nullptr;
  auto add = [&list](const std::string& line) {
    if (curl_slist* grown = curl_slist_append(list, line.c_str())) list = grown;
  };
  for (const auto& h : request.headers) {
    add(h.value.empty() ? h.name + ";" : h.name + ": " + h.value);
  }
  add("Expect:");
  if (request.method != HttpMethod::Get && !has_header(request.headers, "Content-Type")) add("Content-Type:");
  return Slist(list);
}

// One curl handle with the buffer its error texts go to.
struct CurlHandle {
  CURL* easy = nullptr;
  char error_text[CURL_ERROR_SIZE] = {};

  CurlHandle() {
    init_curl_once();
    easy = curl_easy_init();
  }
  ~CurlHandle() {
    if (easy) curl_easy_cleanup(easy);
  }
  CurlHandle(const CurlHandle&) = delete;
  CurlHandle& operator=(const CurlHandle&) = delete;
};

// How every exchange talks: HTTP/1.1 only, redirects left to us, gzip, the
// time the request has left, and the trust store the environment names.
void set_connection_options(CurlHandle& curl, const std::string& user_agent, std::chrono::milliseconds remaining) {
  CURL* easy = curl.easy;
  curl_easy_reset(easy);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, curl.error_text);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  // Over TLS Debian's curl would pick HTTP/2, which writes header names in lower case.
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_USERAGENT, user_agent.c_str());
  curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "gzip");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(remaining.count()));
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(remaining.count()));
  if (const char* file = std::getenv("SSL_CERT_FILE"); file && *file) curl_easy_setopt(easy, CURLOPT_CAINFO, file);
  if (const char* dir = std::getenv("SSL_CERT_DIR"); dir && *dir) curl_easy_setopt(easy, CURLOPT_CAPATH, dir);
}

// What one exchange sends (URL, method, header lines, body) and where its
// answer goes. curl reads `request` and `headers` during the transfer.
void set_request(CURL* easy, const HttpRequest& request, curl_slist* headers, Transfer& transfer) {
  curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
  switch (request.method) {
    case HttpMethod::Get:
      curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
      break;
    case HttpMethod::Post:
      curl_easy_setopt(easy, CURLOPT_POST, 1L);
      break;
    case HttpMethod::Put:
    case HttpMethod::Delete:
      curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method_text(request.method));
      break;
  }
  if (request.method == HttpMethod::Post || request.body) {
    static const char kNoBody[] = "";
    const char* data = request.body ? request.body->data() : kNoBody;
    const std::size_t size = request.body ? request.body->size() : 0;
    // CURLOPT_POST sends the body; the custom method set above names the request.
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, data);
  }
}

// How curl ended one exchange, as an outcome: no response when it broke
// before the headers were whole, else the response, with the failure beside
// its body when the transfer broke after them.
HttpOutcome outcome_of(CURLcode code, long status, Transfer transfer, const char* error_text, const std::string& url) {
  TransportFailure failure;
  if (code != CURLE_OK) {
    failure.kind = transfer.body_too_large ? TransportError::TooLarge : kind_of(code);
    failure.text = transfer.body_too_large ? fmt::format("response body larger than {} bytes", kMaxBodyBytes)
                   : error_text[0]         ? std::string(error_text)
                                           : std::string(curl_easy_strerror(code));
  }
  if (code != CURLE_OK && !(transfer.headers_complete && status >= 200)) {
    return HttpOutcome::transport_failure(failure.kind, std::move(failure.text));
  }
  HttpResponse response;
  response.status = static_cast<int>(status);
  response.url = url;
  response.headers = std::move(transfer.headers);
  response.body = std::move(transfer.body);
  if (code != CURLE_OK) response.body_error = std::move(failure);
  return HttpOutcome::received(std::move(response));
}

// One exchange with the server: `request` sent and its answer read, all
// within `remaining`.
HttpOutcome exchange(CurlHandle& curl, const HttpRequest& request, const std::string& user_agent,
                     std::chrono::milliseconds remaining) {
  Transfer transfer;
  Slist headers = curl_headers(request);
  curl.error_text[0] = '\0';
  set_connection_options(curl, user_agent, remaining);
  set_request(curl.easy, request, headers.get(), transfer);
  const CURLcode code = curl_easy_perform(curl.easy);
  long status = 0;
  curl_easy_getinfo(curl.easy, CURLINFO_RESPONSE_CODE, &status);
  return outcome_of(code, status, std::move(transfer), curl.error_text, request.url);
}

// The Location a whole redirect answer names; none for any other outcome,
// which is final.
std::optional<std::string> redirect_location(const HttpOutcome& outcome) {
  const HttpResponse* response = outcome.response();
  if (!response || response->body_error || !is_redirect(response->status)) return std::nullopt;
  auto location = header_values(response->headers, "Location");
  if (location.empty()) return std::nullopt;
  return std::move(location.front());
}

// Turns `request` into the next one of a redirect (`status`, `location`),
// or says why the redirect ends the request; only a target within `origin`
// is followed.
std::optional<TransportFailure> follow_redirect(HttpRequest& request, int status, const std::string& location,
                                                const Url& origin) {
  auto next = resolve_url(request.url, location);
  if (!next.ok()) {
    return TransportFailure{TransportError::BadUrl,
                            fmt::format("invalid redirect location {}: {}", location, next.error().message())};
  }
  auto target = redirect_within_origin(origin, *next, location);
  if (!target.ok()) return TransportFailure{TransportError::Redirect, std::move(target).error()};
  request.url = std::move(*next);
  // As browsers do: a POST redirected by 301, 302 or 303, and anything
  // redirected by 303, comes back as a GET without its body.
  if ((request.method == HttpMethod::Post && status <= 303) || (status == 303 && request.method != HttpMethod::Get)) {
    request.method = HttpMethod::Get;
    request.body.reset();
  }
  return std::nullopt;
}

}  // namespace

bool same_header_name(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [&](char x, char y) { return lower(x) == lower(y); });
}

std::vector<std::string> header_values(const HeaderList& headers, std::string_view name) {
  std::vector<std::string> out;
  for (const auto& h : headers) {
    if (same_header_name(h.name, name)) out.push_back(h.value);
  }
  return out;
}

Result<std::string> HttpResponse::text() const {
  if (body_error) return Error::Io(body_error->text);
  if (!is_valid_utf8(body)) return Error::Io("stream did not contain valid UTF-8");
  return body;
}

HttpOutcome HttpOutcome::transport_failure(TransportError kind, std::string text) {
  HttpOutcome o;
  o.transport_ = {kind, std::move(text)};
  return o;
}

HttpOutcome HttpOutcome::received(HttpResponse response) {
  HttpOutcome o;
  o.response_ = std::move(response);
  return o;
}

HttpFailure HttpOutcome::failure() const {
  if (!response_) return HttpFailure::transport(transport_.text);
  return HttpFailure::status_failure(response_->status, response_->url,
                                     response_->body_error ? std::string() : response_->body);
}

Error http_error_from_client(const HttpOutcome& outcome) { return http_error(outcome.failure()); }

// The agent's curl handle: kept between requests so that its connections
// stay open, and reset before each exchange.
struct HttpAgent::Handle : CurlHandle {};

HttpAgent::HttpAgent(HttpAgentOptions options) : options_(std::move(options)), handle_(std::make_unique<Handle>()) {}

HttpAgent::~HttpAgent() = default;

HttpOutcome HttpAgent::send(const HttpRequest& original) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!handle_->easy) {
    return HttpOutcome::transport_failure(TransportError::Other, "could not create an HTTP client handle");
  }
  auto origin = parse_url(original.url);
  if (!origin.ok()) {
    return HttpOutcome::transport_failure(TransportError::BadUrl, fmt::format("invalid URL {}: {}", original.url,
                                                                              origin.error().message()));
  }
  const auto deadline = std::chrono::steady_clock::now() + options_.timeout;
  HttpRequest request = original;
  for (int redirects = 0;; ++redirects) {
    auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (remaining.count() <= 0) {
      // In curl's words, as when its own timer ends the transfer.
      return HttpOutcome::transport_failure(
          TransportError::TimedOut, fmt::format("Operation timed out after {} milliseconds", options_.timeout.count()));
    }
    HttpOutcome outcome = exchange(*handle_, request, options_.user_agent, remaining);
    const std::optional<std::string> location = redirect_location(outcome);
    if (!location) return outcome;
    if (redirects >= options_.max_redirects) {
      return HttpOutcome::transport_failure(TransportError::Redirect,
                                            fmt::format("Maximum ({}) redirects followed", options_.max_redirects));
    }
    if (auto refused = follow_redirect(request, outcome.response()->status, *location, *origin)) {
      return HttpOutcome::transport_failure(refused->kind, std::move(refused->text));
    }
  }
}

HttpOutcome HttpAgent::get(std::string url, HeaderList headers) {
  return send({HttpMethod::Get, std::move(url), std::move(headers), std::nullopt});
}

HttpOutcome HttpAgent::post(std::string url, HeaderList headers, std::optional<std::string> body) {
  return send({HttpMethod::Post, std::move(url), std::move(headers), std::move(body)});
}

HttpOutcome HttpAgent::put(std::string url, HeaderList headers, std::optional<std::string> body) {
  return send({HttpMethod::Put, std::move(url), std::move(headers), std::move(body)});
}

HttpOutcome HttpAgent::del(std::string url, HeaderList headers, std::optional<std::string> body) {
  return send({HttpMethod::Delete, std::move(url), std::move(headers), std::move(body)});
}

}  // namespace qorvane::net
