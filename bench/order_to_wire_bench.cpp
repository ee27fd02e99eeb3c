// Key press to order on the wire: from the Enter of the order entry (and
// from a limit hotkey) to the order request arriving at the fake dxTrade
// server on loopback, through the real key handlers and DxTradeBroker.
// 1,000 orders each; prints p50 and p99 with and without the pre-check's
// round trip (the second figure runs from the moment the server answers the
// pre-check). The "[order]" lines go to a file, as a terminal's standard
// error does.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "dxtrade/common_headers.hpp"
#include "dxtrade/dxtrade_broker.hpp"
#include "main/app.hpp"
#include "main/keys.hpp"
#include "testservers/dxtrade/fake_dxtrade_server.hpp"

using namespace qorvane;
using Clock = std::chrono::steady_clock;

namespace {

// Written by the fake server's handlers and read by the main thread after each key, always under
// the mutex.
struct Wire {
  std::mutex mutex;
  Clock::time_point precheck_answered;
  Clock::time_point order_arrived;
};

// Gets the login page and posts the login, storing each response's cookies when one exists, then
// builds a broker with the server's CSRF token and account A1.
std::shared_ptr<dxtrade::DxTradeBroker> logged_in_broker(const testservers::dxtrade::FakeDxTradeServer& server) {
  auto agent = dxtrade::make_dxtrade_agent(std::chrono::seconds(30));
  auto jar = std::make_shared<dxtrade::CookieJar>();
  auto page = agent->get(server.base_url(), dxtrade::login_page_headers());
  if (page.response()) jar->store(*page.response());
  auto login = agent->post(server.base_url() + "/api/auth/login",
                           dxtrade::login_headers(server.base_url(), jar->header()),
                           std::string(R"({"password":"s3cret","username":"trader"})"));
  if (login.response()) jar->store(*login.response());
  return std::make_shared<dxtrade::DxTradeBroker>(server.base_url(), server.csrf_token(),
                                                  "3f2b9c1e-7a4d-4e6b-9f10-2c8d5e7a1b34", std::string("SMART"),
                                                  std::move(agent), jar,
                                                  std::make_shared<dxtrade::AccountCell>(std::string("A1")), false);
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Takes the vectors by value so sorting leaves the caller's data alone. The quantile index is
// q*(n-1) truncated: for 1,000 values p50 is index 499 (499.5) and p99 is index 989 (989.01).
void report(const char* what, std::vector<double> whole, std::vector<double> after_precheck) {
  std::sort(whole.begin(), whole.end());
  std::sort(after_precheck.begin(), after_precheck.end());
  const auto at = [](const std::vector<double>& v, double q) { return v[static_cast<std::size_t>(q * (v.size() - 1))]; };
  std::printf("%s, %zu orders: key to order on the wire p50 %.3f ms, p99 %.3f ms; "
              "pre-check answer to order on the wire p50 %.3f ms, p99 %.3f ms (target p99 < 5 ms)\n",
              what, whole.size(), at(whole, 0.5), at(whole, 0.99), at(after_precheck, 0.5), at(after_precheck, 0.99));
}

}  // namespace

int main() {
  testservers::dxtrade::FakeDxTradeServer server;
  Wire wire;
  server.on("POST", "/api/prospectiveMetrics/orders/single", [&](const testservers::dxtrade::RecordedRequest&) {
    std::lock_guard<std::mutex> lock(wire.mutex);
    wire.precheck_answered = Clock::now();
    return testservers::dxtrade::FakeReply::json(
        200, R"({"resultingBP":48250.5,"estimatedBPEffect":-1875.0,"metrics":{"potentialDayTrader":false}})");
  });
  server.on("POST", "/api/orders/single", [&](const testservers::dxtrade::RecordedRequest&) {
    std::lock_guard<std::mutex> lock(wire.mutex);
    wire.order_arrived = Clock::now();
    return testservers::dxtrade::FakeReply::json(200, R"({"orderId":"7001","status":"ACCEPTED"})");
  });
  auto broker = logged_in_broker(server);

  // The "[order]" lines of 2,000 orders: to a file, not the console.
  if (!std::freopen("/tmp/qorvane_order_to_wire_stderr.txt", "w", stderr)) return 1;

  App app{Config()};
  app.broker = broker;
  // The account id matches the AccountCell given to the broker, and the AAPL quote gives the
  // hotkey a price to use.
  app.state.current_account = Account{"A1", {}, {}, {}, {}, true};
  Quote quote;
  quote.symbol = "AAPL";
  quote.bid = 187.40;
  quote.ask = 187.50;
  app.state.quotes["AAPL"] = quote;
  app.active_symbol = "AAPL";

  // prepare runs before each press because handle_key may change the mode and entry fields. The
  // timestamps are read right after handle_key returns, with no wait, so each reading is that
  // order's only if it has arrived by then.
  const auto measure = [&](const tk::KeyEvent& key, auto prepare) {
    std::vector<double> whole, after_precheck;
    for (int i = 0; i < 1000; ++i) {
      prepare();
      const auto pressed = Clock::now();
      handle_key(app, key);
      std::lock_guard<std::mutex> lock(wire.mutex);
      whole.push_back(ms(wire.order_arrived - pressed));
      after_precheck.push_back(ms(wire.order_arrived - wire.precheck_answered));
    }
    return std::make_pair(whole, after_precheck);
  };

  // Enter in order-entry mode with symbol, quantity and price filled in each round.
  auto entry = measure(tk::KeyEvent{tk::KeyCode(tk::Key::Enter), tk::KeyModifiers::None}, [&] {
    app.mode = Mode::OrderEntry;
    app.entry_symbol = "AAPL";
    app.entry_quantity = "10";
    app.entry_price = "187.50";
  });
  // Shift+! in the main mode, relying on the active symbol and its quote set above.
  auto hotkey = measure(tk::KeyEvent{tk::KeyCode::character('!'), tk::KeyModifiers::Shift},
                        [&] { app.mode = Mode::Main; });
  // Closes the file that stderr was redirected to, so the "[order]" lines are flushed before the
  // check.
  std::fclose(stderr);
  // rfind(prefix, 0) == 0 tests a prefix. The statuses come from the last press of each kind and
  // must show both a buy and a sent entry before any figures are printed.
  if (app.status.rfind("Buy AAPL", 0) != 0 || app.entry_status.rfind("Sent: ", 0) != 0) {
    std::printf("orders did not go through: %s / %s\n", app.status.c_str(), app.entry_status.c_str());
    return 1;
  }
  report("order entry Enter", entry.first, entry.second);
  report("limit hotkey Shift+!", hotkey.first, hotkey.second);
  return 0;
}
