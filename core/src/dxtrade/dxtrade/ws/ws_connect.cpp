/*
 * Builds the connector URL and handshake headers from the REST base URL, opens the WebSocket, and
 * reads the initial stream into a fresh AccountState. ws_connect checks the URL and header values
 * before connecting. It then splits each text frame with one StreamParser, keeps a tracking id and
 * applies every message in order. Reading runs in two deadline phases: the first frame carrying
 * accounts ends the first phase and starts a wait of timing.second_phase for the rest.
 */
#include "dxtrade/ws/ws_connect.hpp"

#include <fmt/format.h>

#include "base/replace_all.hpp"
#include "dxtrade/ws/atmosphere_frame.hpp"
#include "dxtrade/ws/stream_updates.hpp"
#include "net/url.hpp"

namespace qorvane::dxtrade {
namespace {

using Clock = std::chrono::steady_clock;

// Appended as-is to the websocket base, so its query values are written already percent-encoded.
constexpr std::string_view kConnectorQuery =
    "/client/connector?X-Atmosphere-tracking-id=0&X-Atmosphere-Framework=2.3.2-javascript"
    "&X-Atmosphere-Transport=websocket&X-Atmosphere-TrackMessageSize=true"
    "&Content-Type=text%2Fx-gwt-rpc%3B+charset%3DUTF-8&X-atmo-protocol=true&sessionState=dx-new&guest-mode=false";

// Rejects any header value holding a control byte other than tab, or DEL. For example, a cookie
// containing a newline gives "invalid value of the Cookie header"; the first bad header found is
// the one reported.
std::optional<std::string> invalid_header(const net::HeaderList& headers) {
  for (const auto& h : headers) {
    for (char ch : h.value) {
      auto c = static_cast<unsigned char>(ch);
      if ((c < 32 && c != '\t') || c == 127) return fmt::format("invalid value of the {} header", h.name);
    }
  }
  return std::nullopt;
}

// Checked before the frame's messages are moved into the state, because applying them consumes the
// frame.
bool has_accounts(const AtmosphereFrame& frame) {
  for (const auto& m : frame.messages) {
    if (m.get_if<StreamMessage::Accounts>()) return true;
  }
  return false;
}

}  // namespace

std::string websocket_base(std::string_view base_url) {
  std::string url(base_url);
  replace_all(url, "https://", "wss://");
  replace_all(url, "http://", "ws://");
  return url;
}

std::string websocket_url(std::string_view base_url) { return websocket_base(base_url) + std::string(kConnectorQuery); }

std::string websocket_host(std::string_view base_url) {
  std::size_t scheme = base_url.find("://");
  std::string_view rest = scheme == std::string_view::npos ? base_url : base_url.substr(scheme + 3);
  std::size_t end = std::min(rest.find('/'), rest.find("://"));
  return std::string(rest.substr(0, end));
}

net::HeaderList websocket_headers(std::string_view base_url, std::string_view cookie) {
  return {{"Host", websocket_host(base_url)}, {"Cookie", std::string(cookie)}, {"Origin", std::string(base_url)}};
}

// The handshake time-out and the close wait come from timing; the redirect limit is fixed at
// three.
net::WsOptions dxtrade_ws_options(const DxTradeTiming& timing) {
  net::WsOptions o;
  o.io_timeout = timing.ws_handshake;
  o.close_timeout = timing.ws_close;
  o.max_redirects = 3;
  return o;
}

void set_ws_read_timeout(net::WebSocket& socket, std::optional<std::chrono::milliseconds> timeout) {
  socket.set_read_timeout(timeout);
}

Result<WsConnection> ws_connect(std::string_view base_url, std::string_view cookie, const DxTradeTiming& timing) {
  const std::string url = websocket_url(base_url);
  const net::HeaderList headers = websocket_headers(base_url, cookie);
  // The parse result is only checked, so a malformed URL is reported as a build error before any
  // connection is tried.
  if (auto parsed = net::parse_url(url); !parsed.ok()) {
    return Error::WebSocket(fmt::format("Failed to build WS request: {}", parsed.error().message()));
  }
  if (auto reason = invalid_header(headers)) return Error::WebSocket("Failed to build WS request: " + *reason);

  auto connected = net::WebSocket::connect(url, headers, dxtrade_ws_options(timing));
  if (!connected.ok()) return std::move(connected).error();

  WsConnection c{AccountState::new_state(), std::string(), std::move(*connected)};
  // With this time-out a quiet stream yields TimedOut reads, so the loop gets back to its deadline
  // check instead of blocking.
  set_ws_read_timeout(*c.socket, timing.initial_read_timeout);
  StreamParser parser;
  // First phase: until a frame with the accounts has been applied. Second
  // phase: a little longer for the rest of the picture, keeping the first
  // tracking id. The deadline is looked at before each read only.
  bool second_phase = false;
  auto deadline = Clock::now() + timing.first_phase;
  while (Clock::now() < deadline) {
    net::WsMessage m = c.socket->read();
    if (m.kind == net::WsMessage::Kind::TimedOut) continue;
    if (m.kind == net::WsMessage::Kind::Close || m.kind == net::WsMessage::Kind::Failed) break;
    if (m.kind != net::WsMessage::Kind::Text) continue;
    AtmosphereFrame frame = parser.split(m.data);
    // In the first phase each frame's id replaces the one kept; once the second phase starts, an
    // id is only taken if none came yet.
    if (frame.tracking_id && (!second_phase || c.tracking_id.empty())) c.tracking_id = std::move(*frame.tracking_id);
    const bool accounts = has_accounts(frame);
    // The accounts frame itself is applied too, before the phase switch below.
    for (auto& message : frame.messages) apply_stream_message(c.state, std::move(message));
    if (accounts && !second_phase) {
      second_phase = true;
      deadline = Clock::now() + timing.second_phase;
    }
  }
  // A Close or Failed read ends the loop early, yet the connection is still returned with whatever
  // was applied so far.
  return c;
}

}  // namespace qorvane::dxtrade
