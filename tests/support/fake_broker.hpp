// A Broker for tests: records every call with its arguments, in order, as
// text such as "place_order(AAPL,BUY,LIMIT,100,10.5,-,DAY,-,-)" (absent
// values as "-"), and answers each operation with a scripted result.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "trading/broker.hpp"

namespace qorvane::testing {

// Every override appends its call text through record() before it looks at its scripted error, so
// a failed call is listed too. Only name_ and calls_ are guarded by mutex_; the public script and
// reply fields are read without the lock.
class FakeBroker : public Broker {
 public:
  // The name is what name() reports until set_name() changes it.
  explicit FakeBroker(std::string name = "dxtrade") : name_(std::move(name)) {}

  // Scripted answers; an operation without a script succeeds with an empty value.
  std::optional<Error> place_order_error, cancel_order_error, close_position_error, search_symbols_error,
      instrument_info_error, switch_account_error, subscribe_quotes_error, subscribe_depth_error,
      subscribe_time_and_sales_error, fetch_positions_error, fetch_orders_error, request_order_history_error,
      short_locate_issue_error, short_locate_accept_error, short_locate_decline_error;
  // Returned by place_order only while place_order_error is empty, because a set error is checked
  // first.
  std::string place_order_reply = "order-1";
  std::string cancel_order_reply = "cancelled";
  std::string close_position_reply = "closed";
  std::vector<SymbolMatch> search_reply;
  Instrument instrument_reply;
  std::vector<Position> positions_reply;
  std::vector<Order> orders_reply;
  // False plays a broker whose positions and orders come only from its stream.
  bool fetches_see_account_reply = true;
  // How the broker names an order for the status line, by its cancel id;
  // an id not listed is shown as Broker shows it.
  std::map<std::string, std::string, std::less<>> shown_order_ids;

  // Locked because name() may be read by another thread while a test renames the broker.
  void set_name(std::string name) {
    std::lock_guard<std::mutex> lock(mutex_);
    name_ = std::move(name);
  }

  // Every call so far, oldest first.
  std::vector<std::string> calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  // Only the record is emptied; scripts and replies stay as they are.
  void clear_calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.clear();
  }
  // Calls whose text starts with `prefix` (e.g. "subscribe_quotes(").
  std::vector<std::string> calls_of(std::string_view prefix) const {
    // Filters one snapshot from calls(). Because substr clips to the entry's length, an entry
    // shorter than the prefix simply fails to match. For example, "subscribe_quotes(" matches
    // "subscribe_quotes(AAPL,MSFT)" but not "subscribe_depth(AAPL;)".
    std::vector<std::string> out;
    for (auto& c : calls())
      if (std::string_view(c).substr(0, prefix.size()) == prefix) out.push_back(c);
    return out;
  }

  Result<std::string> place_order(std::string_view symbol, std::string_view side, std::string_view order_type,
                                  double quantity, std::optional<double> limit_price,
                                  std::optional<double> stop_price, std::string_view time_in_force,
                                  std::optional<std::string_view> position_effect,
                                  std::optional<std::string_view> instrument_id) override {
    // Quantity 100.0 prints as "100" and a limit of 10.5 as "10.5". An absent price, effect or id
    // prints as "-", giving "place_order(AAPL,BUY,LIMIT,100,10.5,-,DAY,-,-)".
    record(fmt::format("place_order({},{},{},{},{},{},{},{},{})", symbol, side, order_type, num(quantity),
                       opt(limit_price), opt(stop_price), time_in_force, opt(position_effect), opt(instrument_id)));
    if (place_order_error) return *place_order_error;
    return place_order_reply;
  }
  Result<std::string> cancel_order(std::string_view account_id, std::string_view order_id) override {
    record(fmt::format("cancel_order({},{})", account_id, order_id));
    if (cancel_order_error) return *cancel_order_error;
    return cancel_order_reply;
  }
  Result<std::string> close_position(std::string_view position_id, std::string_view symbol) override {
    record(fmt::format("close_position({},{})", position_id, symbol));
    if (close_position_error) return *close_position_error;
    return close_position_reply;
  }
  Result<std::vector<SymbolMatch>> search_symbols(std::string_view text) override {
    record(fmt::format("search_symbols({})", text));
    if (search_symbols_error) return *search_symbols_error;
    return search_reply;
  }
  Result<Instrument> instrument_info(std::string_view symbol) override {
    record(fmt::format("instrument_info({})", symbol));
    if (instrument_info_error) return *instrument_info_error;
    return instrument_reply;
  }
  Result<void> switch_account(std::string_view account_id) override {
    record(fmt::format("switch_account({})", account_id));
    if (switch_account_error) return *switch_account_error;
    return {};
  }
  Result<void> subscribe_quotes(const std::vector<std::string>& symbols) override {
    record(fmt::format("subscribe_quotes({})", list(symbols)));
    if (subscribe_quotes_error) return *subscribe_quotes_error;
    return {};
  }
  Result<void> subscribe_depth(const std::vector<std::string>& add, const std::vector<std::string>& remove) override {
    // The added and removed lists are split by ';' and each is joined by ','. An empty list leaves
    // its side blank, as in "subscribe_depth(AAPL;)".
    record(fmt::format("subscribe_depth({};{})", list(add), list(remove)));
    if (subscribe_depth_error) return *subscribe_depth_error;
    return {};
  }
  Result<void> subscribe_time_and_sales(const std::vector<std::string>& add,
                                        const std::vector<std::string>& remove) override {
    record(fmt::format("subscribe_time_and_sales({};{})", list(add), list(remove)));
    if (subscribe_time_and_sales_error) return *subscribe_time_and_sales_error;
    return {};
  }
  Result<std::vector<Position>> fetch_positions() override {
    record("fetch_positions()");
    if (fetch_positions_error) return *fetch_positions_error;
    return positions_reply;
  }
  Result<std::vector<Order>> fetch_orders() override {
    record("fetch_orders()");
    if (fetch_orders_error) return *fetch_orders_error;
    return orders_reply;
  }
  std::string_view name() const override {
    // Not recorded: the terminal asks for it while drawing as well.
    std::lock_guard<std::mutex> lock(mutex_);
    return name_;
  }
  // The two bounds are printed as plain integers, in the order given.
  Result<void> request_order_history(std::int64_t from, std::int64_t to) override {
    record(fmt::format("request_order_history({},{})", from, to));
    if (request_order_history_error) return *request_order_history_error;
    return {};
  }
  // The quantity is an integer here, so it prints without the decimal formatting used by
  // place_order.
  Result<void> short_locate_issue(std::string_view symbol, std::int64_t quantity) override {
    record(fmt::format("short_locate_issue({},{})", symbol, quantity));
    if (short_locate_issue_error) return *short_locate_issue_error;
    return {};
  }
  Result<void> short_locate_accept(std::string_view id) override {
    record(fmt::format("short_locate_accept({})", id));
    if (short_locate_accept_error) return *short_locate_accept_error;
    return {};
  }
  Result<void> short_locate_decline(std::string_view id) override {
    record(fmt::format("short_locate_decline({})", id));
    if (short_locate_decline_error) return *short_locate_decline_error;
    return {};
  }
  // Only recorded: there is no scripted error and nothing to return.
  void disconnect() override { record("disconnect()"); }
  // The flag is read unlocked, straight from the public field.
  bool fetches_see_account() const override { return fetches_see_account_reply; }
  std::string shown_order_id(std::string_view cancel_id) const override {
    // The map's std::less<> is transparent, so the string_view is looked up without building a
    // std::string.
    if (auto it = shown_order_ids.find(cancel_id); it != shown_order_ids.end()) return it->second;
    // An id with no entry falls back to the base class's way of showing it.
    return Broker::shown_order_id(cancel_id);
  }

 private:
  // Formatting with fmt's "{}" gives the shortest text that reads back to the same double, with no
  // trailing ".0".
  static std::string num(double v) { return fmt::format("{}", v); }
  static std::string opt(std::optional<double> v) { return v ? num(*v) : "-"; }
  // The view is copied into a std::string, so the recorded text does not point into the caller's
  // memory.
  static std::string opt(std::optional<std::string_view> v) { return v ? std::string(*v) : "-"; }
  // The elements are joined by ',' with no spaces, and an empty vector gives an empty string.
  static std::string list(const std::vector<std::string>& v) { return fmt::format("{}", fmt::join(v, ",")); }
  // This is the only place calls_ grows, and it takes the same lock that calls() and clear_calls()
  // use.
  void record(std::string call) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(std::move(call));
  }

  // Mutable so that the const calls() and name() can still lock it.
  mutable std::mutex mutex_;
  std::string name_;
  std::vector<std::string> calls_;
};

}  // namespace qorvane::testing
