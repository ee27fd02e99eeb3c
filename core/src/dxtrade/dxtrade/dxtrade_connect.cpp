/*
 * Runs the connect in a fixed order. It logs in (a page GET for cookies and the CSRF token, then
 * the login POST), opens the stream with the jar's cookies, and switches to the target account.
 * Next it checks the live guard and ensures the default stock route. It then moves the jar into a
 * shared CookieJar and the account into an AccountCell; the broker and the stream's session
 * refresh hold both. Each failing step returns its Error and ends the connect. The stream is only
 * packed into a StreamStarter, not started.
 */
#include "dxtrade/dxtrade_connect.hpp"

#include <memory>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "trading/credentials/credentials.hpp"
#include "dxtrade/account_phase.hpp"
#include "dxtrade/common_headers.hpp"
#include "dxtrade/dxtrade_broker.hpp"
#include "dxtrade/sls_log.hpp"
#include "dxtrade/ws/dxtrade_stream.hpp"
#include "dxtrade/ws/ws_connect.hpp"
#include "json/json_value.hpp"

namespace qorvane::dxtrade {
namespace {

// The login answer as JSON, or the Error of a body that is not JSON.
Result<nlohmann::json> read_json(const net::HttpResponse& response) {
  // A body the agent failed to read becomes an Io error before any parsing.
  if (response.body_error) return Error::Io(response.body_error->text);
  try {
    // Malformed text, an empty body included, makes parse throw. The catch below turns that into
    // an Io error.
    return nlohmann::json::parse(response.body);
  } catch (const nlohmann::json::exception& e) {
    return Error::Io(fmt::format("Failed to read JSON: {}", e.what()));
  }
}

bool login_succeeded(const nlohmann::json& answer) {
  if (!answer.is_object()) return false;
  auto info = answer.find("loginInfoTO");
  if (info == answer.end() || !info->is_object()) return false;
  auto successful = info->find("successful");
  // {"loginInfoTO":{"successful":true}} gives true. A string "true", a missing key or a non-object
  // at any level gives false.
  return successful != info->end() && successful->is_boolean() && successful->get<bool>();
}

// Page and login; the jar gets the cookies of both. The credentials go into
// the login body only.
Result<std::string> log_in(net::HttpAgent& agent, const std::string& base_url, CookieMap& jar) {
  // Credentials load before any request, so missing credentials fail without touching the network.
  auto credentials = load_credentials();
  if (!credentials.ok()) return std::move(credentials).error();

  net::HttpOutcome page = agent.get(base_url, login_page_headers());
  if (!page.succeeded()) return http_error_from_client(page);
  // The page's cookies are stored before the login POST, so that request carries them.
  store_set_cookies(jar, *page.response());
  auto page_text = page.response()->text();
  if (!page_text.ok()) return std::move(page_text).error();
  // A page without a token does not fail; the login goes on with an empty token.
  std::string csrf_token = scrape_csrf_token(*page_text);

  const std::string body =
      json::compact_text({{"password", credentials->password}, {"username", credentials->username}});
  net::HttpOutcome login =
      agent.post(base_url + "/api/auth/login", login_headers(base_url, cookie_header(jar)), body);
  if (!login.succeeded()) return http_error_from_client(login);
  store_set_cookies(jar, *login.response());
  auto answer = read_json(*login.response());
  if (!answer.ok()) return std::move(answer).error();
  // The error message carries the whole answer, indented by 2.
  if (!login_succeeded(*answer)) return Error::Login("Login failed: " + answer->dump(2));
  // The token is the result. The jar was filled through the reference.
  return csrf_token;
}

}  // namespace

// For `<meta name="csrf" content="abc">` this gives "abc". The content search starts at the name,
// so any content= before it is ignored.
std::string scrape_csrf_token(std::string_view page) {
  std::size_t name = page.find("name=\"csrf\"");
  if (name == std::string_view::npos) return std::string();
  constexpr std::string_view kContent = "content=\"";
  std::size_t content = page.find(kContent, name);
  if (content == std::string_view::npos) return std::string();
  std::size_t start = content + kContent.size();
  std::size_t end = page.find('"', start);
  if (end == std::string_view::npos) return std::string();
  // The length is end minus start, so content="" gives an empty token.
  return std::string(page.substr(start, end - start));
}

ConnectResult dxtrade_connect(const Config& config) { return dxtrade_connect(config, DxTradeTiming{}); }

ConnectResult dxtrade_connect(const Config& config, const DxTradeTiming& timing) {
  // Every request of this agent, the later broker calls included, uses timing.http_request as its
  // deadline.
  std::unique_ptr<net::HttpAgent> agent = make_dxtrade_agent(timing.http_request);
  const std::string base_url = trim_base_url(config.broker.base_url);
  const std::optional<std::string> configured_account = config.account.id;
  const bool allow_live = config.account.allow_live;

  // The jar is the connect's alone until the session is handed over.
  CookieMap jar;
  auto csrf_token = log_in(*agent, base_url, jar);
  if (!csrf_token.ok()) return std::move(csrf_token).error();

  auto first = ws_connect(base_url, cookie_header(jar), timing);
  if (!first.ok()) return std::move(first).error();
  WsConnection stream = std::move(*first);

  // A configured id wins. Otherwise the target is the account the stream's first picture names,
  // which may be none.
  const std::optional<std::string> target =
      configured_account ? configured_account : stream.state.current_account_id();
  if (auto switched = switch_to_target_account(*agent, base_url, *csrf_token, jar, target, stream, timing);
      !switched.ok()) {
    return std::move(switched).error();
  }
  // The guard runs after the switch, so it checks the state the switch left.
  if (auto guard = check_live_account(allow_live, stream.state); !guard.ok()) return std::move(guard).error();
  std::optional<std::string> route =
      ensure_default_stock_route(*agent, base_url, *csrf_token, jar, target, stream.state, *stream.socket, timing);

  init_sls_log_path();
  sls_log("[connect] SLS diagnostic log initialized");
  // This log reads the local jar, so it must stay before the jar is moved out below.
  sls_log(fmt::format("[connect] Final cookie keys: {}", debug_list(cookie_names(cookie_header(jar)))));

  // From here on, the local jar is empty and the shared CookieJar holds the cookies.
  auto cookies = std::make_shared<CookieJar>(std::move(jar));
  // Orders carry this account, so it is the one the live guard checked: the
  // state's current account; the configured id only when the state has none.
  std::optional<std::string> account = stream.state.current_account_id();
  // Example: configured "A" and state current "B" give "B". A state with no current account gives
  // "A".
  if (!account) account = configured_account;
  auto account_cell = std::make_shared<AccountCell>(std::move(account));

  // The refresh and the broker share the same cookies and account_cell pointers, so an account
  // moved by switch_account is the one the refresh names.
  SessionRefresh refresh{base_url, *csrf_token, stream.tracking_id, cookies, account_cell};
  auto broker = std::make_shared<DxTradeBroker>(base_url, *csrf_token, stream.tracking_id, std::move(route),
                                                std::move(agent), cookies, account_cell, allow_live);
  DxTradeStream data{std::move(stream.socket), std::move(refresh), timing};
  // The lambda owns the stream data and is mutable because start_dxtrade_stream takes it by move.
  // The stream runs only when the starter is called.
  return BrokerConnection{std::move(stream.state), std::move(broker),
                          StreamStarter([data = std::move(data)]() mutable { return start_dxtrade_stream(std::move(data)); })};
}

}  // namespace qorvane::dxtrade
