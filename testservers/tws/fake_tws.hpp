// A fake TWS / IB Gateway for tests: listens on an ephemeral loopback port,
// speaks the TWS API socket protocol at a chosen server version, answers
// the requests the terminal makes the way TWS does, records every client
// message as its field list (decoded by the layout of the negotiated
// version), and plays scripted faults.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace qorvane::testservers {

struct FakePosition {
  std::string account;
  std::int64_t con_id = 0;
  std::string symbol;
  double position = 0.0;
  double avg_cost = 0.0;
  std::string sec_type = "STK";
  std::string currency = "USD";
};

// An order as TWS holds it. TWS numbers orders per API client, and an
// order entered in TWS itself has order id 0 and client id 0; its perm id
// is what tells it from the others.
struct FakeOrder {
  std::int32_t order_id = 0;
  std::string symbol;
  std::string action = "BUY";
  double quantity = 0.0;
  std::string order_type = "LMT";
  std::optional<double> limit_price;
  std::string tif = "DAY";
  std::string account;
  std::string status = "Submitted";  // the order state's status in OPEN_ORDER
  // The ORDER_STATUS sent after the OPEN_ORDER (none when absent).
  std::optional<std::string> status_after;
  double filled = 0.0;
  double remaining = 0.0;
  double avg_fill_price = 0.0;
  // Sends the ORDER_STATUS before the OPEN_ORDER instead of after it.
  bool status_first = false;
  // The API client that placed it; absent: whichever client asks (for tests
  // that do not care who placed it).
  std::optional<int> client_id = std::nullopt;
  // TWS's own id of the order; 0: 1000000 + order_id.
  std::int64_t perm_id = 0;
};

struct FakeSummaryValue {
  std::string account;
  std::string tag;
  std::string value;
  std::string currency = "USD";
};

struct FakeSymbol {
  std::int64_t con_id = 0;
  std::string symbol;
  std::string sec_type = "STK";
  std::string primary_exchange = "NASDAQ";
  std::string currency = "USD";
  std::vector<std::string> derivative_sec_types;
  std::string description;
  std::string issuer_id;
};

struct FakeContract {
  std::int64_t con_id = 0;
  std::string symbol;
  std::string sec_type = "STK";
  std::string currency = "USD";
  std::string multiplier;
  double min_tick = 0.01;
  std::string long_name;
  std::string trading_hours;
};

struct FakePnl {
  double daily = 0.0;
  double unrealized = 0.0;
  double realized = 0.0;
};

enum class FakeFault {
  None,
  CloseInHandshake,        // closes after reading the version range
  ResetInHandshake,        // resets the connection after reading the version range
  Silent,                  // accepts and reads, never answers
  ResetOnManagedAccounts,  // resets the connection on REQ_MANAGED_ACCTS
  CloseOnManagedAccounts,  // closes the connection on REQ_MANAGED_ACCTS, without a reply
  CloseInSummary,          // closes the connection after the summary values, before their end
  SilentPositions,         // no answer to REQ_POSITIONS
  CloseOnPositions,        // closes the connection on REQ_POSITIONS, without a reply
  SilentOpenOrders,        // no answer to REQ_ALL_OPEN_ORDERS
  OpenOrdersWithoutEnd,    // the open orders and their statuses, never OPEN_ORDER_END
  CloseInOpenOrders,       // the open orders and their statuses, then closes before OPEN_ORDER_END
  SilentSummary,           // no answer to REQ_ACCOUNT_SUMMARY
  OversizeHello,           // answers the version range with a frame longer than TWS ever sends
};

struct FakeTwsOptions {
  int server_version = 176;
  std::string managed_accounts = "DU111,DU222";
  std::int32_t next_valid_id = 1;
  std::vector<FakePosition> positions;
  std::vector<FakeSummaryValue> summary;
  std::vector<FakeOrder> open_orders;
  FakePnl pnl;
  bool pnl_on_request = true;  // one PNL message right after REQ_PNL
  std::vector<FakeSymbol> symbols;
  std::vector<FakeContract> contracts;
  FakeFault fault = FakeFault::None;
  int position_message_version = 3;
  // Notices with id -1 after START_API, as TWS sends them.
  bool send_notices = true;
  // Client messages (by id) that the fake records but does not answer, so a
  // test can script the replies with send_to_all.
  std::set<int> unanswered;
};

// One client message as the fake read it.
struct Received {
  int connection = 0;
  int msg_id = -1;
  std::vector<std::string> fields;  // every field, the message id first
  std::vector<std::string> names;   // the layout's name of each field, when it decoded
  std::string error;                // why it did not match its layout; empty when it did

  // The value of the field named `name` ("" when there is none).
  std::string field(const std::string& name) const;
};

class FakeTws {
 public:
  explicit FakeTws(FakeTwsOptions options = {});
  ~FakeTws();
  FakeTws(const FakeTws&) = delete;
  FakeTws& operator=(const FakeTws&) = delete;

  std::uint16_t port() const { return port_; }
  std::string address() const;

  // Every client message so far, in arrival order (the handshake's version
  // range is not a message; see handshakes()).
  std::vector<Received> received() const;
  std::vector<Received> received(int msg_id) const;
  // The version-range texts of the handshakes so far ("v100..176").
  std::vector<std::string> handshakes() const;
  // The client ids of START_API, in arrival order.
  std::vector<int> client_ids() const;
  // Waits until `done()` holds (checked on every message), at most `timeout`.
  bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
  // Waits until at least `count` messages of `msg_id` arrived.
  bool wait_for_message(int msg_id, std::size_t count = 1,
                        std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

  // Changes the fault the fake plays from the next message on (a TWS that
  // turns bad after the connect).
  void set_fault(FakeFault fault);
  FakeFault fault() const;

  // Sends one PNL message on every open P&L request.
  void send_pnl(const FakePnl& pnl);
  // Sends a message with these fields to every connection.
  void send_to_all(const std::vector<std::string>& fields);
  // Sends these bytes as they are (a frame's length prefix and all) to every connection.
  void send_bytes_to_all(const std::string& bytes);
  // Closes every client connection (a TWS that went away).
  void drop_connections();
  int open_connections() const;

 private:
  struct Session;
  void accept_loop();
  void run_session(const std::shared_ptr<Session>& session);
  void handle(const std::shared_ptr<Session>& session, const Received& message);
  void record(Received message);
  void reset_session(Session& session);

  FakeTwsOptions options_;
  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  std::thread acceptor_;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::uint64_t changes_ = 0;  // counts what wait_for waits on
  bool stopping_ = false;
  std::vector<Received> received_;
  std::vector<std::string> handshakes_;
  std::vector<int> client_ids_;
  std::multiset<int> active_client_ids_;
  std::vector<std::shared_ptr<Session>> sessions_;
  std::vector<std::thread> session_threads_;
  // The next order id of each client id that connected or placed an order,
  // kept across its connections as TWS keeps it.
  std::map<int, std::int32_t> next_order_ids_;
  std::int64_t next_perm_id_ = 5000001;
  int next_connection_ = 1;
};

// The fields of the server messages the fake sends, by the layout of
// `version`; tests use them to build replies for the client's decoders.
namespace fake_tws_messages {
// `text` (UTF-8) as TWS writes the fields it escapes at `version`: from 153
// on every non-ASCII character as \uXXXX escapes of its UTF-16 code units
// (the error text, the contract's long name); below 153 unchanged.
std::string ascii7_text(int version, const std::string& text);
// `client_id`: the client to name when the order names none.
std::vector<std::string> open_order(int version, const FakeOrder& order, int client_id);
std::vector<std::string> order_status(int version, const FakeOrder& order, int client_id);
std::vector<std::string> position(int version, int message_version, const FakePosition& p);
std::vector<std::string> error(int version, std::int32_t id, std::int32_t code, const std::string& text);
std::vector<std::string> pnl(int version, std::int32_t req_id, const FakePnl& pnl);
std::vector<std::string> symbol_samples(int version, std::int32_t req_id, const std::vector<FakeSymbol>& symbols);
std::vector<std::string> contract_data(int version, std::int32_t req_id, const FakeContract& c);
std::vector<std::string> execution(int version, std::int32_t req_id, std::int32_t order_id, const std::string& symbol,
                                   const std::string& exec_id, double shares, double price, int client_id = 2001);
std::vector<std::string> commission_report(const std::string& exec_id, double commission);
}  // namespace fake_tws_messages

// Decodes one client message by the layout of `version`: its field names,
// or an error naming the mismatch.
Received decode_client_message(int version, std::vector<std::string> fields);

}  // namespace qorvane::testservers
