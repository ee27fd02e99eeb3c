/*
 * This is the account phase of the dxTrade connect. First the session's account is switched over
 * REST. Then the stream applies its updates for a while, and it is replaced when the account
 * changed. Finally, live accounts are refused unless allowed, and a missing STOCK route is written
 * through the stream or, failing that, over REST. Progress lines always go to standard error;
 * detail lines need the debug switch.
 */
#include "dxtrade/account_phase.hpp"

#include <chrono>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/debug.hpp"
#include "dxtrade/auth/switch_account.hpp"
#include "dxtrade/common_headers.hpp"
#include "dxtrade/sls_log.hpp"
#include "dxtrade/ws/atmosphere_frame.hpp"
#include "dxtrade/ws/stream_updates.hpp"
#include "json/json_value.hpp"
#include "base/utf8.hpp"

namespace qorvane::dxtrade {
namespace {

using Clock = std::chrono::steady_clock;

std::string lists_text(const AccountState& s) {
  return fmt::format("{} destinations, {} requests", s.short_locate_destinations.size(),
                     s.short_locate_requests.size());
}

// Applies what the stream brings for a while, so that the state follows
// the switch before the connect looks at it.
void drain(WsConnection& stream, const DxTradeTiming& timing) {
  using Kind = net::WsMessage::Kind;
  // Each read is bounded by the drain read timeout, so one read cannot hold the loop long past the
  // deadline.
  set_ws_read_timeout(*stream.socket, timing.drain_read_timeout);
  StreamParser parser;
  const auto deadline = Clock::now() + timing.drain;
  while (Clock::now() < deadline) {
    net::WsMessage m = stream.socket->read();
    // A closed or failed stream ends the drain early, and the state keeps what was applied up to
    // then.
    if (m.kind == Kind::Close || m.kind == Kind::Failed) break;
    if (m.kind != Kind::Text) continue;
    // The frame's tracking id is not taken here.
    for (auto& message : parser.split(m.data).messages) apply_stream_message(stream.state, std::move(message));
  }
}

// The STOCK entry of default_routes for the account, or none when either level is missing.
std::optional<std::string> stock_route(const AccountState& state, const std::string& account) {
  auto routes = state.default_routes.find(account);
  if (routes == state.default_routes.end()) return std::nullopt;
  auto stock = routes->second.find("STOCK");
  if (stock == routes->second.end()) return std::nullopt;
  return stock->second;
}

}  // namespace

Result<void> switch_to_target_account(net::HttpAgent& agent, std::string_view base_url, std::string_view csrf_token,
                                      CookieMap& jar, const std::optional<std::string>& target, WsConnection& stream,
                                      const DxTradeTiming& timing) {
  // With no target the session stays on whatever account it has, and nothing is logged.
  if (!target) return {};
  const std::optional<std::string> current = stream.state.current_account_id();
  // A stream with no known account also counts as a mismatch, so it gets replaced.
  const bool needs_new_ws = !current || *current != *target;
  write_stderr_line(fmt::format("[connect] Account switch: target={}, current={}, needs_new_ws={}", *target,
                                debug_optional(current), needs_new_ws));
  write_stderr_line(fmt::format("[connect] Pre-drain short locate: {}", lists_text(stream.state)));

  // The switch is sent even when the current account equals the target. A failure returns before
  // any wait or drain.
  if (auto switched = auth::switch_account(agent, base_url, csrf_token, *target, jar); !switched.ok()) return switched;
  std::this_thread::sleep_for(timing.switch_wait);
  drain(stream, timing);
  set_ws_read_timeout(*stream.socket, timing.initial_read_timeout);
  write_stderr_line(fmt::format("[connect] Post-drain short locate: {}", lists_text(stream.state)));

  if (needs_new_ws) {
    // Copies are taken before the close, because the assignment below replaces the whole
    // connection together with its state.
    std::vector<std::string> destinations = stream.state.short_locate_destinations;
    std::vector<ShortLocateRequest> requests = stream.state.short_locate_requests;
    write_stderr_line(fmt::format("[connect] Saved {} destinations and {} locates before new WS", destinations.size(),
                                  requests.size()));
    stream.socket->close();
    auto fresh = ws_connect(base_url, cookie_header(jar), timing);
    // On failure the old socket is already closed, and `stream` still holds it.
    if (!fresh.ok()) return std::move(fresh).error();
    stream = std::move(*fresh);
    write_stderr_line(fmt::format("[connect] New WS handshake: {}", lists_text(stream.state)));
    // Lists are taken over whole, and only into a list the new stream left empty.
    if (stream.state.short_locate_destinations.empty() && !destinations.empty()) {
      debug_line([&] {
        return fmt::format("[connect] Merging {} saved short locate destinations from pre-switch WS",
                           destinations.size());
      });
      stream.state.short_locate_destinations = std::move(destinations);
    }
    if (stream.state.short_locate_requests.empty() && !requests.empty()) {
      debug_line([&] {
        return fmt::format("[connect] Merging {} saved short locate requests from pre-switch WS", requests.size());
      });
      stream.state.short_locate_requests = std::move(requests);
    }
  }
  write_stderr_line(fmt::format("[connect] Final short locate: {}", lists_text(stream.state)));
  return {};
}

Result<void> check_live_account(bool allow_live, const AccountState& state) {
  if (allow_live) return {};
  if (!state.current_account) return Error::LiveAccountGuard("unknown", std::nullopt);
  // Only an explicit true passes; a paper_money that is missing or false is treated as live.
  if (state.current_account->paper_money == true) return {};
  return Error::LiveAccountGuard(state.current_account->id, state.current_account->paper_money);
}

std::optional<std::string> ensure_default_stock_route(net::HttpAgent& agent, std::string_view base_url,
                                                      std::string_view csrf_token, const CookieMap& jar,
                                                      const std::optional<std::string>& target,
                                                      const AccountState& state, net::WebSocket& socket,
                                                      const DxTradeTiming& timing) {
  std::optional<std::string> default_stock_route;
  // The route returned is looked up for the current account, while the one written below is keyed
  // by `target`.
  if (state.current_account) default_stock_route = stock_route(state, state.current_account->id);
  const bool has_route = state.has_default_stock_route();
  debug_line([&] {
    return fmt::format("[connect] default_stock_route={} user_has_stock_route={}", debug_optional(default_stock_route),
                       has_route);
  });
  // Nothing is written without a target or when a STOCK route already exists; in that case the
  // current account's route is returned, which may be none.
  if (!target || has_route) return default_stock_route;

  const std::string key = fmt::format("DEFAULT_ORDER_ROUTE_{} STOCK", *target);
  // The target's own STOCK entry is reused if it has one, else SMART. For target A1 with no entry,
  // DEFAULT_ORDER_ROUTE_A1 STOCK is set to SMART.
  const std::string value = stock_route(state, *target).value_or("SMART");
  debug_line([&] { return fmt::format("[connect] USER_SETTINGS missing STOCK route \xE2\x80\x94 setting {}={}", key, value); });
  nlohmann::json settings = {{"settings", {{key, value}}}};
  // The stream message wraps the settings as body with type SAVE_USER_SETTINGS, while the REST
  // fallback below sends the settings object alone.
  const std::string message = json::compact_text({{"body", settings}, {"type", "SAVE_USER_SETTINGS"}});
  debug_line([&] { return fmt::format("[ws] Writing user settings: {}", message); });
  if (auto sent = socket.send_text(message); sent.ok()) {
    debug_line([] { return std::string("[connect] Sent SAVE_USER_SETTINGS via WS for STOCK route"); });
    // No answer to the send is read; only the fixed settings wait follows it.
    std::this_thread::sleep_for(timing.settings_write_wait);
  } else {
    const Error failure = Error::WebSocket(sent.error().message());
    debug_line([&] {
      return fmt::format("[connect] WS settings write failed: {} \xE2\x80\x94 trying REST fallback", failure.to_string());
    });
    net::HttpOutcome outcome = agent.put(std::string(base_url) + "/api/users/settings",
                                         settings_write_headers(csrf_token, cookie_header(jar)),
                                         json::compact_text(settings));
    // A REST failure is only logged, and the function still goes on to return a route.
    if (!outcome.succeeded()) {
      write_stderr_line(fmt::format("[connect] WARNING: Could not set default stock route via REST: {}",
                                    http_error_from_client(outcome).message()));
    } else {
      // The cookies of this answer are not stored.
      auto body = outcome.response()->text();
      debug_line([&] {
        return fmt::format("[connect] userSettings REST response: {}", first_chars(body.ok() ? *body : "", 200));
      });
    }
  }
  // A route found earlier wins. Otherwise the value just written is returned, even when neither
  // write went through.
  return default_stock_route ? default_stock_route : std::optional<std::string>(value);
}

}  // namespace qorvane::dxtrade
