// The replies the terminal reads from TWS, each decoded from one message in
// the layout of the negotiated server version. A decoder fails, never
// crashes, on a message that is too short or holds a field that does not
// read; its text names the field. The reader thread decodes every message
// with decode_with; the single decoders are its parts.
//
// From server version 153 on, TWS writes the non-ASCII characters of some
// text fields as \uXXXX escapes; their decoders hand them up as UTF-8:
//
//   field                                       escaped from
//   ERR_MSG error text                          153
//   ERR_MSG advanced order reject JSON          166 (the field's first version)
//   CONTRACT_DATA long name                     153
//
// Below 153, and in every other field, a text is what TWS wrote, byte for
// byte.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/error.hpp"
#include "tws/tws_contract.hpp"
#include "tws/tws_message.hpp"
#include "tws/tws_order.hpp"
#include "tws/tws_protocol.hpp"
#include "tws/tws_reply.hpp"

namespace qorvane::tws {

// The record of one message at `server_version`: Unreadable, with the
// decoder's text, when its fields do not read; none for a message the
// terminal does not read.
std::optional<Record> decode_record(const TwsMessage& m, int server_version);
// The same record handed to `take` as its own type (a Record alternative,
// as an rvalue), so that it is moved once to where it is kept; what `take`
// returns, or a default one for a message the terminal does not read.
template <class Take>
auto decode_with(const TwsMessage& m, int server_version, Take&& take);

// The id a message concerns: the request id of replies to a request, the
// order id of order messages; absent for messages routed by type. How the
// reader routes a message whose fields do not all read.
struct MessageKey {
  enum class Kind { None, Request, Order };
  Kind kind = Kind::None;
  std::int32_t id = 0;
};
// Reads only as far as the key; fails like the decoders.
Result<MessageKey> message_key(const TwsMessage& m, int server_version);

Result<std::int32_t> decode_next_valid_id(const TwsMessage& m);
Result<std::string> decode_managed_accts(const TwsMessage& m);
Result<ErrorMessage> decode_error(const TwsMessage& m, int server_version);
Result<PositionData> decode_position(const TwsMessage& m, int server_version);
Result<AccountSummaryValue> decode_account_summary(const TwsMessage& m);
// ACCOUNT_SUMMARY_END and CONTRACT_DATA_END: the request id, which is all
// an end marker is read for.
Result<std::int32_t> decode_request_end(const TwsMessage& m);
Result<OrderStatus> decode_order_status(const TwsMessage& m, int server_version);
Result<OpenOrder> decode_open_order(const TwsMessage& m, int server_version);
// Into `out`, a new OpenOrder.
Result<void> decode_open_order(const TwsMessage& m, int server_version, OpenOrder& out);
Result<Execution> decode_execution(const TwsMessage& m, int server_version);
Result<CommissionReport> decode_commission_report(const TwsMessage& m);
Result<Pnl> decode_pnl(const TwsMessage& m, int server_version);
Result<SymbolSamples> decode_symbol_samples(const TwsMessage& m, int server_version);
Result<ContractDetails> decode_contract_data(const TwsMessage& m, int server_version);

// One line for logs: the message id and its fields as TWS wrote them, e.g.
// "4|2|17|200|No security definition has been found".
std::string render_message(const TwsMessage& m);
// The same line for an error text the trader reads: an ERR_MSG's text
// fields decoded as its decoder decodes them at `server_version`.
std::string render_message(const TwsMessage& m, int server_version);

namespace detail {
template <class T, class Take>
auto take_decoded(Result<T> decoded, std::string_view what, Take& take) {
  if (!decoded) return take(Unreadable{what, decoded.error().message()});
  return take(std::move(decoded).value());
}
}  // namespace detail

template <class Take>
auto decode_with(const TwsMessage& m, int server_version, Take&& take) {
  using detail::take_decoded;
  using Out = std::invoke_result_t<Take&, Unreadable&&>;
  const int v = server_version;
  switch (m.id()) {
    case in::kErrMsg: return take_decoded(decode_error(m, v), "an error", take);
    case in::kNextValidId: {
      auto id = decode_next_valid_id(m);
      if (!id) return take(Unreadable{"the next valid id", id.error().message()});
      return take(NextValidId{*id});
    }
    case in::kManagedAccts: {
      auto accounts = decode_managed_accts(m);
      if (!accounts) return take(Unreadable{"the managed accounts", accounts.error().message()});
      return take(ManagedAccounts{std::move(accounts).value()});
    }
    case in::kPositionData: return take_decoded(decode_position(m, v), "a position", take);
    case in::kPositionEnd: return take(PositionEnd{});
    case in::kAccountSummary: return take_decoded(decode_account_summary(m), "a summary value", take);
    case in::kAccountSummaryEnd: {
      auto id = decode_request_end(m);
      if (!id) return take(Unreadable{"a summary end", id.error().message()});
      return take(AccountSummaryEnd{*id});
    }
    case in::kOpenOrder: return take_decoded(decode_open_order(m, v), "an open order", take);
    case in::kOrderStatus: return take_decoded(decode_order_status(m, v), "an order status", take);
    case in::kOpenOrderEnd: return take(OpenOrderEnd{});
    case in::kExecutionData: return take_decoded(decode_execution(m, v), "an execution", take);
    case in::kCommissionReport: return take_decoded(decode_commission_report(m), "a commission report", take);
    case in::kPnl: return take_decoded(decode_pnl(m, v), "a P&L tick", take);
    case in::kSymbolSamples: return take_decoded(decode_symbol_samples(m, v), "a symbol search reply", take);
    case in::kContractData: return take_decoded(decode_contract_data(m, v), "a contract-details entry", take);
    case in::kContractDataEnd: {
      auto id = decode_request_end(m);
      if (!id) return take(Unreadable{"a contract-details end", id.error().message()});
      return take(ContractDataEnd{*id});
    }
    default: return Out{};
  }
}

}  // namespace qorvane::tws
