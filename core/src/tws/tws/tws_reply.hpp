// What the TWS client hands its callers: each message TWS sent, decoded
// once by the reader thread in the layout of the negotiated server
// version, as one record of a closed set. Callers read records; message
// ids, field lists and versions stay below this line.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "tws/tws_contract.hpp"
#include "tws/tws_message.hpp"
#include "tws/tws_order.hpp"

namespace qorvane::tws {

// ERR_MSG: an error or a notice. Id -1 for notices about the connection
// (2104, 2106, 2158, ...), else the request id or order id it concerns.
struct ErrorMessage {
  std::int32_t id = -1;
  std::int32_t code = 0;
  std::string text;
  std::string advanced_order_reject_json;  // from server version 166

  bool operator==(const ErrorMessage&) const = default;
};

struct NextValidId {
  std::int32_t order_id = 0;

  bool operator==(const NextValidId&) const = default;
};

// MANAGED_ACCTS: the account codes as TWS joined them with commas.
struct ManagedAccounts {
  static constexpr std::string_view kName = "MANAGED_ACCTS";
  std::string accounts;

  bool operator==(const ManagedAccounts&) const = default;
};

struct PositionData {
  std::string account;
  TwsContract contract;
  double position = 0.0;
  double avg_cost = 0.0;  // 0 in message version 1 and 2

  bool operator==(const PositionData&) const = default;
};

struct AccountSummaryValue {
  std::int32_t req_id = 0;
  std::string account;
  std::string tag;
  std::string value;
  std::string currency;

  bool operator==(const AccountSummaryValue&) const = default;
};

// PNL of an account. A figure TWS does not have yet (no position, no trade
// today) it writes as the largest double; such a figure is absent here.
struct Pnl {
  std::int32_t req_id = 0;
  std::optional<double> daily_pnl;
  std::optional<double> unrealized_pnl;  // from server version 129
  std::optional<double> realized_pnl;    // from server version 135
  // The server version carries the realized part (an absent one may then
  // still be a figure TWS does not have).
  bool carries_realized_pnl = false;

  bool operator==(const Pnl&) const = default;
};

// The markers that end a request's list of replies, by the name a wait
// for one gives them; the ends of requests routed by id carry the id.
struct PositionEnd { static constexpr std::string_view kName = "POSITION_END"; };
struct OpenOrderEnd { static constexpr std::string_view kName = "OPEN_ORDER_END"; };
struct AccountSummaryEnd { static constexpr std::string_view kName = "ACCOUNT_SUMMARY_END"; std::int32_t req_id = 0; };
struct ContractDataEnd { static constexpr std::string_view kName = "CONTRACT_DATA_END"; std::int32_t req_id = 0; };

// A message whose own request or order was known but whose fields did not
// read: it reaches the waiter it belongs to, which then knows its answer
// is broken instead of waiting for one.
struct Unreadable {
  std::string_view what;  // "an order status", "a position", ...
  std::string error;      // the decoder's text, naming the field

  bool operator==(const Unreadable&) const = default;
};

using Record = std::variant<ErrorMessage, NextValidId, ManagedAccounts, PositionData, PositionEnd,
                            AccountSummaryValue, AccountSummaryEnd, OpenOrder, OrderStatus, OpenOrderEnd, Execution,
                            CommissionReport, Pnl, SymbolSamples, ContractDetails, ContractDataEnd, Unreadable>;

// Where T stands in Record.
template <class T, class... Ts>
constexpr std::size_t index_in(const std::variant<Ts...>*) {
  constexpr bool same[] = {std::is_same_v<T, Ts>...};
  std::size_t i = 0;
  while (i < sizeof...(Ts) && !same[i]) ++i;
  return i;
}
template <class T>
inline constexpr std::size_t kRecordIndex = index_in<T>(static_cast<const Record*>(nullptr));

class Reply;
using ReplyPtr = std::shared_ptr<const Reply>;

// One decoded message, shared by every subscription it was routed to. Each
// reply is allocated at the size of its own record, so an ORDER_STATUS
// does not carry the room of an OPEN_ORDER.
class Reply {
 public:
  // `message`, taken over, and its record, decoded by `server_version`
  // (an open order in the reply itself, never moved); null, and `message`
  // left as it was, for a message the terminal does not read.
  static ReplyPtr decode(TwsMessage& message, int server_version);
  // A reply of a record already decoded.
  static ReplyPtr of(Record record, TwsMessage message, int server_version);

  template <class T>
  const T* get_if() const {
    static_assert(kRecordIndex<T> < std::variant_size_v<Record>, "not a record of a reply");
    return index_ == kRecordIndex<T> ? &static_cast<const Holder<T>*>(this)->record : nullptr;
  }
  // Calls `f` with the record.
  template <class F>
  void visit(F&& f) const {
    visit_each(f, std::make_index_sequence<std::variant_size_v<Record>>{});
  }
  // The message as one line, with the texts TWS escapes decoded, e.g.
  // "4|2|17|200|No security definition has been found": what a failure
  // shows of an answer it did not expect.
  std::string text() const;

 private:
  friend class Connection;  // tells skipped messages as TWS wrote them
  template <class T>
  struct Holder;

  Reply(std::size_t index, TwsMessage message, int server_version)
      : index_(index), message_(std::move(message)), server_version_(server_version) {}
  template <class F, std::size_t... I>
  void visit_each(F& f, std::index_sequence<I...>) const {
    (void)((index_ == I && (f(*get_if<std::variant_alternative_t<I, Record>>()), true)) || ...);
  }

  std::size_t index_;
  TwsMessage message_;
  int server_version_;
};

template <class T>
struct Reply::Holder final : Reply {
  // The record to be decoded in place.
  Holder(TwsMessage message, int server_version) : Reply(kRecordIndex<T>, std::move(message), server_version) {}
  Holder(T&& value, TwsMessage message, int server_version)
      : Reply(kRecordIndex<T>, std::move(message), server_version), record(std::move(value)) {}
  T record;
};

// Tells on the debug lines that `reply`, an Unreadable its waiter passes
// over, was skipped ("[ibkr] skipped a position: ..."); nothing for any
// other reply.
void note_skipped(const Reply& reply);

// The record T of `reply` as a handle of its own, which keeps the reply
// alive as long as it is held; null when the reply holds another record.
template <class T>
std::shared_ptr<const T> share_record(const ReplyPtr& reply) {
  const T* record = reply ? reply->get_if<T>() : nullptr;
  return record ? std::shared_ptr<const T>(reply, record) : nullptr;
}

}  // namespace qorvane::tws
