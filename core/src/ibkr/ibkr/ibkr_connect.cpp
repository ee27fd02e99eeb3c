#include "ibkr/ibkr_connect.hpp"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "trading/account_state.hpp"
#include "base/debug.hpp"
#include "ibkr/ibkr_broker.hpp"
#include "ibkr/ibkr_orders.hpp"
#include "ibkr/ibkr_positions.hpp"
#include "ibkr/ibkr_stream.hpp"
#include "tws/tws_client.hpp"

namespace qorvane {
namespace {

std::atomic<std::int32_t> connect_counter{0};

constexpr const char* kDefaultAddress = "127.0.0.1:4002";
constexpr std::int32_t kDefaultClientId = 2001;

// What the trader can check after a failed connect: a connection TWS
// dropped or reset in the handshake is what a client id in use, or API
// connections switched off, looks like; a refused one means nothing
// listens there.
std::string connect_hint(tws::Failure failure) {
  switch (failure) {
    case tws::Failure::Closed:
    case tws::Failure::Reset:
      return " — TWS/Gateway may have rejected the connection (duplicate client_id, or handshake failed). Check "
             "that TWS is running and API connections are enabled.";
    case tws::Failure::Refused: return " — is TWS/Gateway running and accepting API connections?";
    default: return "";
  }
}

std::vector<std::string> split_accounts(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    out.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) return out;
    start = comma + 1;
  }
}

Error managed_accounts_failed(std::string_view text) {
  return Error::Config(fmt::format("Failed to get managed accounts: {}", text));
}

// REQ_MANAGED_ACCTS and its first reply, sent again (up to four times in
// all) when the connection was reset. A stream that ends without a reply
// gives no accounts.
Result<std::vector<std::string>> managed_accounts(tws::TwsClient& client, const IbkrTiming& timing) {
  std::string last;
  for (int attempt = 0; attempt < 4; ++attempt) {
    auto sub = client.req_managed_accounts();
    if (!sub) {
      if (sub.error().kind() != tws::Failure::Reset) return managed_accounts_failed(sub.error().message());
      last = sub.error().message();
      continue;
    }
    // Nothing but the answer comes to this request: an unreadable one ends the wait too.
    const auto read = sub->read_until<tws::ManagedAccounts>(timing.managed_accounts,
                                                            [](const tws::ReplyPtr&) { return false; });
    using Status = tws::Subscription::Status;
    if (read.status == Status::Nothing) {
      write_stderr_line(fmt::format("[ibkr] {}", read.end_reason));
      return managed_accounts_failed(read.end_reason);
    }
    if (read.status == Status::Ended) {
      if (read.end_kind != tws::Failure::Reset) return std::vector<std::string>{};
      last = read.end_reason;
      continue;
    }
    return ibkr_managed_account_codes(*read.reply);
  }
  return managed_accounts_failed(last);
}

// Takes an open-orders answer's messages off the order-update stream, up
// to its end marker, which reached the stream before the fetch saw it. A
// fetch that failed leaves them: the thread then shows what did arrive.
void skip_open_orders_answer(tws::Subscription& updates) {
  for (;;) {
    auto read = updates.poll();
    if (read.status != tws::Subscription::Status::Message || read.get_if<tws::OpenOrderEnd>()) return;
  }
}

}  // namespace

Result<std::vector<std::string>> ibkr_managed_account_codes(const tws::Reply& answer) {
  if (const auto* accounts = answer.get_if<tws::ManagedAccounts>()) return split_accounts(accounts->accounts);
  if (const auto* unreadable = answer.get_if<tws::Unreadable>()) return managed_accounts_failed(unreadable->error);
  // The routing sends nothing else to this request; should that change, the
  // connect fails with what TWS wrote instead of reading a record that is not there.
  return managed_accounts_failed("unexpected message: " + answer.text());
}

std::string ibkr_gateway_address(const BrokerConfig& broker) {
  return broker.gateway_address.value_or(kDefaultAddress);
}

std::int32_t ibkr_client_id(const BrokerConfig& broker, std::int32_t taken) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(broker.client_id.value_or(kDefaultClientId)) +
                                   static_cast<std::uint32_t>(taken));
}

std::int32_t ibkr_connects_started() { return connect_counter.load(); }

ConnectResult connect_ibkr(const Config& config, const IbkrTiming& timing) {
  const std::int32_t taken = connect_counter.fetch_add(1);
  const std::string address = ibkr_gateway_address(config.broker);
  const std::int32_t client_id = ibkr_client_id(config.broker, taken);

  write_stderr_line(fmt::format("[ibkr] connecting to {} with client_id={}", address, client_id));
  auto connected = tws::TwsClient::connect(address, client_id, {timing.connect, timing.handshake, timing.send});
  if (!connected) {
    return Error::Config(fmt::format("Failed to connect to TWS/Gateway at {} (client_id={}): {}{}", address,
                                     client_id, connected.error().message(), connect_hint(connected.error().kind())));
  }
  std::shared_ptr<tws::TwsClient> client = std::move(connected).value();
  write_stderr_line(fmt::format("[ibkr] connected successfully (server_version={})", client->server_version()));

  auto codes = managed_accounts(*client, timing);
  if (!codes) return std::move(codes).error();
  if (codes->empty()) return Error::Config("No managed accounts returned by TWS");

  std::string chosen = codes->front();
  if (config.account.id) {
    for (const auto& code : *codes)
      if (code == *config.account.id) chosen = code;
  }

  AccountState state = AccountState::new_state();
  StateUpdate::Accounts accounts;
  for (const auto& code : *codes) accounts.available.push_back(ibkr_account(code));
  accounts.current = ibkr_account(chosen);
  state.apply(std::move(accounts));

  if (!config.account.allow_live && state.current_account && state.current_account->paper_money != true)
    return Error::LiveAccountGuard(state.current_account->id, state.current_account->paper_money);

  // A failed fetch leaves its part out of the first state; it is told on
  // standard error and never taken for an empty account.
  if (auto positions = fetch_ibkr_positions(*client, chosen, timing); positions && !positions->empty())
    state.apply(StateUpdate::Positions{chosen, std::move(positions).value()});

  // Open before the orders are fetched: a status or fill TWS sends after
  // the fetch's answer (during the account summary, say) waits here for
  // the order-update thread instead of being lost. The answer itself is
  // taken off it, as the first state already shows those orders.
  auto updates = client->order_updates();
  if (!updates) return Error::Config(fmt::format("Failed to start order update stream: {}", updates.error().message()));
  std::vector<IbkrOpenOrder> fetched;
  if (auto orders = fetch_ibkr_open_order_records(*client, timing)) {
    fetched = std::move(orders).value();
    skip_open_orders_answer(*updates);
  }
  if (!fetched.empty()) state.apply(StateUpdate::Orders{chosen, ibkr_orders(fetched)});
  if (auto metrics = fetch_ibkr_account_metrics(*client, chosen, timing))
    state.apply(StateUpdate::AccountMetrics{*metrics, chosen});

  auto pnl = client->req_pnl(chosen, "");
  if (!pnl) return Error::Config(fmt::format("Failed to start P&L stream: {}", pnl.error().message()));

  auto broker = std::make_shared<IbkrBroker>(std::move(client), chosen, timing);
  // Before the stream starts: the order-update thread must know the orders
  // the first state shows when TWS first reports a status of one of them.
  broker->fetched_orders().remember(fetched);
  IbkrStreamParts parts{std::move(updates).value(), std::move(pnl).value(), broker};
  return BrokerConnection{std::move(state), broker, ibkr_stream_starter(std::move(parts))};
}

}  // namespace qorvane
