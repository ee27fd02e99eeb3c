// The one interface through which the terminal trades with either broker,
// and what a successful connect hands to the terminal.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "trading/account_state.hpp"
#include "base/error.hpp"
#include "trading/records/instrument.hpp"
#include "trading/records/order.hpp"
#include "trading/records/position.hpp"
#include "base/queue.hpp"
#include "trading/state_update.hpp"

namespace qorvane {

// One hit of a symbol search, as both brokers report it; every field may be
// missing from a broker's reply.
struct SymbolMatch {
  std::optional<std::string> id;               // IBKR contract id in decimal, dxTrade suggestion id as text
  std::optional<std::string> symbol;           // the ticker
  std::optional<std::string> description;
  std::optional<std::string> instrument_type;  // "Stock", "ETF", ... in the broker's own words
  std::optional<std::string> exchange;
  std::optional<double> tick_size;             // dxTrade only

  bool operator==(const SymbolMatch&) const = default;
};

// Every operation blocks the calling (UI) thread until the broker answers.
// Implementations are shared with their own threads, so every operation
// must be safe to call while those threads run. The order of the
// operations is fixed.
class Broker {
 public:
  virtual ~Broker() = default;

  virtual Result<std::string> place_order(std::string_view symbol, std::string_view side, std::string_view order_type,
                                          double quantity, std::optional<double> limit_price,
                                          std::optional<double> stop_price, std::string_view time_in_force,
                                          std::optional<std::string_view> position_effect,
                                          std::optional<std::string_view> instrument_id) = 0;
  virtual Result<std::string> cancel_order(std::string_view account_id, std::string_view order_id) = 0;
  virtual Result<std::string> close_position(std::string_view position_id, std::string_view symbol) = 0;
  virtual Result<std::vector<SymbolMatch>> search_symbols(std::string_view text) = 0;
  virtual Result<Instrument> instrument_info(std::string_view symbol) = 0;
  virtual Result<void> switch_account(std::string_view account_id) = 0;
  virtual Result<void> subscribe_quotes(const std::vector<std::string>& symbols) = 0;
  virtual Result<void> subscribe_depth(const std::vector<std::string>& add, const std::vector<std::string>& remove) = 0;
  virtual Result<void> subscribe_time_and_sales(const std::vector<std::string>& add,
                                                const std::vector<std::string>& remove) = 0;
  virtual Result<std::vector<Position>> fetch_positions() = 0;
  virtual Result<std::vector<Order>> fetch_orders() = 0;
  // "dxtrade" or "ibkr".
  virtual std::string_view name() const = 0;
  // Window in epoch milliseconds; the orders arrive later as state updates.
  virtual Result<void> request_order_history(std::int64_t from, std::int64_t to) = 0;
  virtual Result<void> short_locate_issue(std::string_view symbol, std::int64_t quantity) = 0;
  virtual Result<void> short_locate_accept(std::string_view short_locate_order_id) = 0;
  virtual Result<void> short_locate_decline(std::string_view locate_id) = 0;
  virtual void disconnect() = 0;

  // Whether fetch_positions and fetch_orders report the account. A broker
  // whose positions and orders reach the terminal only on its stream answers
  // both with empty lists; a refresh must then keep what the stream
  // delivered instead of applying those lists.
  virtual bool fetches_see_account() const { return true; }

  // The order as the trader knows it, for the status line, given the id
  // its cancel names. A broker whose cancel id is not the order id the
  // trader saw when placing it says which that is.
  virtual std::string shown_order_id(std::string_view cancel_id) const { return std::string(cancel_id); }
};

// A thread handle that detaches when dropped: the adapters' threads run
// on their own and are never joined.
class ThreadHandle {
 public:
  ThreadHandle() = default;
  explicit ThreadHandle(std::thread thread) : thread_(std::move(thread)) {}
  ThreadHandle(ThreadHandle&&) noexcept = default;
  ThreadHandle& operator=(ThreadHandle&& other) noexcept {
    detach();
    thread_ = std::move(other.thread_);
    return *this;
  }
  ~ThreadHandle() { detach(); }

  std::thread::id id() const { return thread_.get_id(); }
  void detach() {
    if (thread_.joinable()) thread_.detach();
  }

 private:
  std::thread thread_;
};

// What a started stream gives back: the receiving end of the broker-event
// queue and the handle of the first adapter thread.
struct StreamStart {
  Receiver<StateUpdate> events;
  ThreadHandle thread;
};

// A one-shot operation that starts the adapter's threads. It owns what they
// will need (an open WebSocket, a TWS subscription); dropping it uncalled
// releases those.
class StreamStarter {
 public:
  StreamStarter() = default;
  template <class F>
  explicit StreamStarter(F start) : impl_(std::make_unique<Impl<F>>(std::move(start))) {}
  StreamStarter(StreamStarter&&) noexcept = default;
  StreamStarter& operator=(StreamStarter&&) noexcept = default;

  explicit operator bool() const { return impl_ != nullptr; }

  // Consumes the starter; calling an empty starter is a WebSocket error.
  Result<StreamStart> operator()() {
    if (!impl_) return Error::WebSocket("stream already started");
    auto impl = std::move(impl_);
    return impl->call();
  }

 private:
  struct Base {
    virtual ~Base() = default;
    virtual Result<StreamStart> call() = 0;
  };
  template <class F>
  struct Impl final : Base {
    explicit Impl(F f) : f(std::move(f)) {}
    Result<StreamStart> call() override { return f(); }
    F f;
  };
  std::unique_ptr<Base> impl_;
};

struct BrokerConnection {
  AccountState state;
  std::shared_ptr<Broker> broker;
  StreamStarter start_stream;
};

using ConnectResult = Result<BrokerConnection>;

}  // namespace qorvane
