// Opening the dxTrade stream: the Atmosphere connector URL built from the
// base URL, the handshake with the session's cookies, and the initial read
// that folds the account picture the server pushes into a new state.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "trading/account_state.hpp"
#include "dxtrade/dxtrade_timing.hpp"
#include "base/error.hpp"
#include "net/websocket_client.hpp"

namespace qorvane::dxtrade {

// What a connected stream starts with.
struct WsConnection {
  AccountState state;       // every message of the initial read applied
  std::string tracking_id;  // the Atmosphere tracking id; empty if none came
  std::unique_ptr<net::WebSocket> socket;  // open, read time-out `initial_read_timeout`
};

// "https://" -> "wss://", then "http://" -> "ws://", anywhere in the text.
std::string websocket_base(std::string_view base_url);
// The base followed by the connector's path and Atmosphere query.
std::string websocket_url(std::string_view base_url);
// The Host value: after the first "://" up to the next "/" or "://".
std::string websocket_host(std::string_view base_url);
// Host, Cookie (also when empty), Origin: the caller's part of the handshake.
net::HeaderList websocket_headers(std::string_view base_url, std::string_view cookie);

// Connects, then reads until the accounts arrived and a short while after
// (two phases). Error::WebSocket when the request cannot be built ("Failed
// to build WS request: {}") or the connection or handshake fails; a read
// failure or Close during the initial read is no error.
Result<WsConnection> ws_connect(std::string_view base_url, std::string_view cookie, const DxTradeTiming& timing);

// Changes the read time-out of the connection (absent: no limit).
void set_ws_read_timeout(net::WebSocket& socket, std::optional<std::chrono::milliseconds> timeout);

// The client's settings of a dxTrade stream.
net::WsOptions dxtrade_ws_options(const DxTradeTiming& timing);

}  // namespace qorvane::dxtrade
