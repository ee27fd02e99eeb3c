#include "tws/tws_encoders.hpp"

#include <cmath>

#include <fmt/format.h>

#include "tws/tws_fields.hpp"
#include "tws/tws_message.hpp"
#include "tws/tws_protocol.hpp"

namespace qorvane::tws {
namespace {

Result<std::string> refuse(int server_version, std::string_view feature, int needed) {
  return Error::Io(too_old_text(server_version, feature, needed));
}

// The contract fields PLACE_ORDER and REQ_CONTRACT_DATA share, from the
// contract id to the local symbol and trading class.
void contract_core(FieldWriter& w, const TwsContract& c) {
  w.integer(c.con_id)
      .text(c.symbol)
      .text(c.sec_type)
      .text(c.last_trade_date_or_contract_month)
      .real(c.strike)
      .text(c.right)
      .text(c.multiplier)
      .text(c.exchange)
      .text(c.primary_exchange)
      .text(c.currency)
      .text(c.local_symbol)
      .text(c.trading_class);
}

}  // namespace

std::string too_old_text(int server_version, std::string_view feature, int needed) {
  return fmt::format("server version {} does not support {} (needs {})", server_version, feature, needed);
}

std::string encode_handshake() {
  const std::string range = fmt::format("v{}..{}", kMinClientVersion, kMaxClientVersion);
  std::string out("API\0", 4);
  char length[4];
  write_frame_length(static_cast<std::uint32_t>(range.size()), length);
  out.append(length, 4);
  out += range;
  return out;
}

Result<std::string> encode_start_api(int server_version, std::int32_t client_id) {
  FieldWriter w;
  w.integer(out::kStartApi).integer(2).integer(client_id);
  if (server_version >= sv::kOptionalCapabilities) w.text("");
  return w.finish();
}

Result<std::string> encode_req_managed_accts() {
  return FieldWriter().integer(out::kReqManagedAccts).integer(1).finish();
}

Result<std::string> encode_req_positions(int server_version) {
  if (server_version < sv::kPositions) return refuse(server_version, "positions", sv::kPositions);
  return FieldWriter().integer(out::kReqPositions).integer(1).finish();
}

Result<std::string> encode_cancel_positions(int server_version) {
  if (server_version < sv::kPositions) return refuse(server_version, "positions", sv::kPositions);
  return FieldWriter().integer(out::kCancelPositions).integer(1).finish();
}

Result<std::string> encode_req_account_summary(int server_version, std::int32_t req_id, std::string_view group,
                                               std::string_view tags) {
  if (server_version < sv::kAccountSummary) return refuse(server_version, "account summary", sv::kAccountSummary);
  return FieldWriter().integer(out::kReqAccountSummary).integer(1).integer(req_id).text(group).text(tags).finish();
}

Result<std::string> encode_cancel_account_summary(int server_version, std::int32_t req_id) {
  if (server_version < sv::kAccountSummary) return refuse(server_version, "account summary", sv::kAccountSummary);
  return FieldWriter().integer(out::kCancelAccountSummary).integer(1).integer(req_id).finish();
}

Result<std::string> encode_req_all_open_orders() {
  return FieldWriter().integer(out::kReqAllOpenOrders).integer(1).finish();
}

Result<std::string> encode_place_order(int server_version, std::int32_t order_id, const TwsContract& contract,
                                       const NewOrder& order) {
  if (contract.sec_type == "BAG") return Error::Io("combo orders are not supported");
  const int v = server_version;
  FieldWriter w;
  w.integer(out::kPlaceOrder);
  if (v < sv::kOrderContainer) w.integer(45);  // the message version before the container field
  w.integer(order_id);

  contract_core(w, contract);
  w.text(contract.sec_id_type).text(contract.sec_id);

  w.text(order.action);
  if (v >= sv::kFractionalPositions) {
    w.real(order.total_quantity);
  } else {
    if (order.total_quantity != std::trunc(order.total_quantity))
      return refuse(v, "fractional quantities", sv::kFractionalPositions);
    w.integer(static_cast<std::int64_t>(order.total_quantity));
  }
  w.text(order.order_type).real_max(order.limit_price).real_max(std::nullopt);  // aux price

  w.text(order.tif)
      .text("")   // OCA group
      .text(order.account)
      .text("")   // open/close
      .integer(0)  // origin: customer
      .text("")   // order ref
      .boolean(true)  // transmit
      .integer(0)     // parent id
      .boolean(false)  // block order
      .boolean(false)  // sweep to fill
      .integer(0)      // display size
      .integer(0)      // trigger method
      .boolean(false)  // outside regular trading hours
      .boolean(false)  // hidden
      .text("")        // shares allocation, no longer used
      .real(0.0)       // discretionary amount
      .text("")        // good after time
      .text("")        // good till date
      .text("")        // FA group
      .text("")        // FA method
      .text("")        // FA percentage
      .text("");       // FA profile
  if (v >= sv::kModelsSupport) w.text("");  // model code
  w.integer(0)     // short sale slot
      .text("")    // designated location
      .integer(-1)  // exempt code
      .integer(0)   // OCA type
      .text("")     // rule 80A
      .text("")     // settling firm
      .boolean(false)  // all or none
      .int_max(std::nullopt)   // minimum quantity
      .real_max(std::nullopt)  // percent offset
      .boolean(false)  // e-trade only, no longer used
      .boolean(false)  // firm quote only, no longer used
      .real_max(std::nullopt)  // NBBO price cap, no longer used
      .integer(0)              // auction strategy
      .real_max(std::nullopt)  // starting price
      .real_max(std::nullopt)  // stock reference price
      .real_max(std::nullopt)  // delta
      .real_max(std::nullopt)  // stock range lower
      .real_max(std::nullopt)  // stock range upper
      .boolean(false)          // override percentage constraints
      .real_max(std::nullopt)  // volatility
      .int_max(std::nullopt)   // volatility type
      .text("")                // delta-neutral order type (none, so no delta-neutral fields follow)
      .real_max(std::nullopt)  // delta-neutral aux price
      .boolean(false)          // continuous update
      .int_max(std::nullopt)   // reference price type
      .real_max(std::nullopt)  // trail stop price
      .real_max(std::nullopt)  // trailing percent
      .int_max(std::nullopt)   // scale initial level size
      .int_max(std::nullopt)   // scale subsequent level size
      .real_max(std::nullopt)  // scale price increment (unset, so no scale fields follow)
      .text("")                // scale table
      .text("")                // active start time
      .text("")                // active stop time
      .text("")                // hedge type (none, so no hedge parameter)
      .boolean(false)          // opt out of SMART routing
      .text("")                // clearing account
      .text("")                // clearing intent
      .boolean(false)          // not held
      .boolean(false)          // no delta-neutral contract
      .text("")                // algo strategy (none, so no parameters)
      .text("")                // algo id
      .boolean(false)          // what-if
      .text("")                // misc options
      .boolean(false)          // solicited
      .boolean(false)          // randomize size
      .boolean(false);         // randomize price
  if (v >= sv::kPeggedToBenchmark) {
    w.integer(0)                 // conditions (none, so no condition flags)
        .text("")                // adjusted order type
        .real_max(std::nullopt)  // trigger price
        .real_max(std::nullopt)  // limit price offset
        .real_max(std::nullopt)  // adjusted stop price
        .real_max(std::nullopt)  // adjusted stop limit price
        .real_max(std::nullopt)  // adjusted trailing amount
        .integer(0);             // adjustable trailing unit
  }
  if (v >= sv::kExtOperator) w.text("");
  if (v >= sv::kSoftDollarTier) w.text("").text("");
  if (v >= sv::kCashQty) w.real_max(std::nullopt);
  if (v >= sv::kDecisionMaker) w.text("").text("");
  if (v >= sv::kMifidExecution) w.text("").text("");
  if (v >= sv::kAutoPriceForHedge) w.boolean(false);
  if (v >= sv::kOrderContainer) w.boolean(false);
  if (v >= sv::kDPegOrders) w.boolean(false);
  if (v >= sv::kPriceMgmtAlgo) w.int_max(std::nullopt);
  if (v >= sv::kDuration) w.int_max(std::nullopt);
  if (v >= sv::kPostToAts) w.int_max(std::nullopt);
  if (v >= sv::kAutoCancelParent) w.boolean(false);
  if (v >= sv::kAdvancedOrderReject) w.text("");  // advanced error override
  if (v >= sv::kManualOrderTime) w.text("");      // manual order time
  // From 170 on, PEG BEST and PEG MID orders and orders on IBKRATS carry
  // more fields; a stock limit or market order on SMART carries none.
  return w.finish();
}

Result<std::string> encode_cancel_order(int server_version, std::int32_t order_id) {
  FieldWriter w;
  w.integer(out::kCancelOrder).integer(1).integer(order_id);
  if (server_version >= sv::kManualOrderTime) w.text("");  // manual order cancel time
  return w.finish();
}

Result<std::string> encode_req_pnl(int server_version, std::int32_t req_id, std::string_view account,
                                   std::string_view model_code) {
  if (server_version < sv::kPnl) return refuse(server_version, "PnL requests", sv::kPnl);
  return FieldWriter().integer(out::kReqPnl).integer(req_id).text(account).text(model_code).finish();
}

Result<std::string> encode_cancel_pnl(int server_version, std::int32_t req_id) {
  if (server_version < sv::kPnl) return refuse(server_version, "PnL requests", sv::kPnl);
  return FieldWriter().integer(out::kCancelPnl).integer(req_id).finish();
}

Result<std::string> encode_req_matching_symbols(int server_version, std::int32_t req_id, std::string_view pattern) {
  if (server_version < sv::kReqMatchingSymbols)
    return refuse(server_version, "matching symbols", sv::kReqMatchingSymbols);
  return FieldWriter().integer(out::kReqMatchingSymbols).integer(req_id).text(pattern).finish();
}

Result<std::string> encode_req_contract_data(int server_version, std::int32_t req_id, const TwsContract& contract) {
  FieldWriter w;
  w.integer(out::kReqContractData).integer(8).integer(req_id);
  contract_core(w, contract);
  w.boolean(contract.include_expired).text(contract.sec_id_type).text(contract.sec_id);
  if (server_version >= sv::kBondIssuerId) w.text(contract.issuer_id);
  return w.finish();
}

}  // namespace qorvane::tws
