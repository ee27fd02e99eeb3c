/*
 * Turns TWS message frames into typed records, reading fields strictly in wire order with a
 * FieldReader and deciding which optional fields exist from the message's own version field or,
 * where the message has none, from the server version agreed at connect. Each decoder settles its
 * Result from the reader's state through finish_all; finish, used for keys and end markers,
 * tolerates fields left over. message_key reads only a message's leading key fields, so Connection
 * can route a message whose body does not decode to the request or order it names. render_message
 * builds the text of debug lines.
 */
#include "tws/tws_decoders.hpp"

#include <limits>

#include <fmt/format.h>

#include "tws/tws_fields.hpp"
#include "tws/tws_protocol.hpp"
#include "tws/unicode_escapes.hpp"

namespace qorvane::tws {
namespace {

// Quantities are whole numbers before server version 101 and decimals
// from then on; both read as a real.
double read_quantity(FieldReader& r) { return r.real(); }

// A text field that TWS escapes from server version 153 on.
std::string escaped_text(FieldReader& r, int server_version) {
  const std::string_view raw = r.view();
  return server_version >= sv::kEncodeMsgAscii7 ? decode_unicode_escapes(raw) : std::string(raw);
}

}  // namespace

// Reads only as far as the request or order id, so it can name the owner of a message whose later
// fields fail to decode. Types not listed leave the key default-constructed, which Connection's
// unreadable routing skips unless its kind is Order or Request.
Result<MessageKey> message_key(const TwsMessage& m, int server_version) {
  FieldReader r(m);
  MessageKey key;
  switch (m.id()) {
    case in::kAccountSummary:
    case in::kAccountSummaryEnd:
    case in::kContractDataEnd:
    case in::kErrMsg:
      r.skip();  // version
      key = {MessageKey::Kind::Request, r.int32()};
      break;
    // PNL and SYMBOL_SAMPLES carry no version field, so the request id is the first field read.
    case in::kPnl:
    case in::kSymbolSamples:
      key = {MessageKey::Kind::Request, r.int32()};
      break;
    case in::kContractData:
      // Before kSizeRules the message leads with a version; from then on the request id comes
      // first. ORDER_STATUS and OPEN_ORDER below follow the same pattern with their own
      // thresholds.
      if (server_version < sv::kSizeRules) r.skip();
      key = {MessageKey::Kind::Request, r.int32()};
      break;
    case in::kOrderStatus:
      if (server_version < sv::kMarketCapPrice) r.skip();
      key = {MessageKey::Kind::Order, r.int32()};
      break;
    case in::kOpenOrder:
      if (server_version < sv::kOrderContainer) r.skip();
      key = {MessageKey::Kind::Order, r.int32()};
      break;
    case in::kExecutionData:
      // Older servers send version, request id, order id; newer ones drop only the version, so the
      // request id is skipped in both cases.
      if (server_version < sv::kLastLiquidity) r.skip();
      r.skip();  // request id
      key = {MessageKey::Kind::Order, r.int32()};
      break;
    default:
      break;
  }
  return r.finish(key);
}

// Connection uses this id to move its order-id counter forward, never back.
Result<std::int32_t> decode_next_valid_id(const TwsMessage& m) {
  FieldReader r(m);
  r.skip();  // version
  const std::int32_t id = r.int32();
  return r.finish_all(id);
}

Result<std::string> decode_managed_accts(const TwsMessage& m) {
  FieldReader r(m);
  r.skip();  // version
  std::string accounts = r.text();
  return r.finish_all(std::move(accounts));
}

// e.id is negative for connection notices, otherwise a request id or, below kFirstRequestId, an
// order id; Connection's router tells these apart.
Result<ErrorMessage> decode_error(const TwsMessage& m, int server_version) {
  FieldReader r(m);
  ErrorMessage e;
  r.skip();  // version
  e.id = r.int32();
  e.code = r.int32();
  e.text = escaped_text(r, server_version);
  // The reject JSON exists only from kAdvancedOrderReject on, and is escaped like the text.
  if (server_version >= sv::kAdvancedOrderReject) e.advanced_order_reject_json = escaped_text(r, server_version);
  return r.finish_all(std::move(e));
}

// POSITION_DATA carries its own version, read as a number rather than skipped, so trading_class
// (version 2) and avg_cost (version 3) are read only when sent; the server version is not
// consulted.
Result<PositionData> decode_position(const TwsMessage& m, int server_version) {
  (void)server_version;
  FieldReader r(m);
  PositionData p;
  const std::int32_t version = r.int32();
  p.account = r.text();
  auto& c = p.contract;
  c.con_id = r.int64();
  c.symbol = r.text();
  c.sec_type = r.text();
  c.last_trade_date_or_contract_month = r.text();
  c.strike = r.real();
  c.right = r.text();
  c.multiplier = r.text();
  c.exchange = r.text();
  c.currency = r.text();
  c.local_symbol = r.text();
  if (version >= 2) c.trading_class = r.text();
  p.position = read_quantity(r);
  if (version >= 3) p.avg_cost = r.real();
  return r.finish_all(std::move(p));
}

Result<AccountSummaryValue> decode_account_summary(const TwsMessage& m) {
  FieldReader r(m);
  AccountSummaryValue v;
  r.skip();  // version
  v.req_id = r.int32();
  v.account = r.text();
  v.tag = r.text();
  v.value = r.text();
  v.currency = r.text();
  return r.finish_all(std::move(v));
}

Result<std::int32_t> decode_request_end(const TwsMessage& m) {
  FieldReader r(m);
  r.skip();  // version
  const std::int32_t id = r.int32();
  // The marker ends its request whatever else it might carry.
  return r.finish(id);
}

Result<OrderStatus> decode_order_status(const TwsMessage& m, int server_version) {
  FieldReader r(m);
  OrderStatus s;
  // From 131 on the message has no version and every field is present.
  const std::int32_t version = server_version < sv::kMarketCapPrice ? r.int32() : 1000;
  // With version forced to 1000, every gated field below is read; an old server sending version 4
  // yields perm_id, parent_id and last_fill_price but leaves client_id and why_held at their
  // defaults.
  s.order_id = r.int32();
  s.status = r.text();
  s.filled = read_quantity(r);
  s.remaining = read_quantity(r);
  s.avg_fill_price = r.real();
  if (version >= 2) s.perm_id = r.int64();
  if (version >= 3) s.parent_id = r.int32();
  if (version >= 4) s.last_fill_price = r.real();
  // Connection compares this client_id with its own to decide whether the status reaches the
  // waiters on that order id.
  if (version >= 5) s.client_id = r.int32();
  if (version >= 6) s.why_held = r.text();
  // mkt_cap_price follows the message-version fields and is gated on the server version alone.
  if (server_version >= sv::kMarketCapPrice) s.mkt_cap_price = r.real();
  return r.finish_all(std::move(s));
}

Result<Execution> decode_execution(const TwsMessage& m, int server_version) {
  FieldReader r(m);
  Execution e;
  // As with ORDER_STATUS, 1000 stands for a server that sends no version and every field.
  const std::int32_t version = server_version < sv::kLastLiquidity ? r.int32() : 1000;
  // The request id precedes the order id from version 7; message_key skips it at the same
  // position.
  if (version >= 7) e.req_id = r.int32();
  e.order_id = r.int32();
  auto& c = e.contract;
  if (version >= 5) c.con_id = r.int64();
  c.symbol = r.text();
  c.sec_type = r.text();
  c.last_trade_date_or_contract_month = r.text();
  c.strike = r.real();
  c.right = r.text();
  if (version >= 9) c.multiplier = r.text();
  c.exchange = r.text();
  c.currency = r.text();
  c.local_symbol = r.text();
  if (version >= 10) c.trading_class = r.text();
  // Connection remembers exec_id so that a later COMMISSION_REPORT, which names only the
  // execution, reaches this order's waiters.
  e.exec_id = r.text();
  e.time = r.text();
  e.account = r.text();
  e.exchange = r.text();
  e.side = r.text();
  e.shares = read_quantity(r);
  e.price = r.real();
  if (version >= 2) e.perm_id = r.int64();
  if (version >= 3) e.client_id = r.int32();
  if (version >= 4) e.liquidation = r.int32();
  if (version >= 6) {
    e.cum_qty = read_quantity(r);
    e.avg_price = r.real();
  }
  if (version >= 8) e.order_ref = r.text();
  if (version >= 9) {
    e.ev_rule = r.text();
    e.ev_multiplier = r.real_max();
  }
  // model_code and last_liquidity are gated on the server version, not on the message version.
  if (server_version >= sv::kModelsSupport) e.model_code = r.text();
  if (server_version >= sv::kLastLiquidity) e.last_liquidity = r.int32();
  return r.finish_all(std::move(e));
}

Result<CommissionReport> decode_commission_report(const TwsMessage& m) {
  FieldReader r(m);
  CommissionReport c;
  r.skip();  // version
  c.exec_id = r.text();
  c.commission = r.real();
  c.currency = r.text();
  c.realized_pnl = r.real_max();
  c.yield = r.real_max();
  c.yield_redemption_date = r.int32();
  return r.finish_all(std::move(c));
}

Result<Pnl> decode_pnl(const TwsMessage& m, int server_version) {
  FieldReader r(m);
  Pnl p;
  // An empty figure reads as 0, like every number TWS leaves empty; only
  // the largest double stands for "none yet".
  auto figure = [&]() -> std::optional<double> {
    const double v = r.real();
    if (v == std::numeric_limits<double>::max()) return std::nullopt;
    return v;
  };
  // The request id comes first because PNL has no version field.
  p.req_id = r.int32();
  p.daily_pnl = figure();
  if (server_version >= sv::kUnrealizedPnl) p.unrealized_pnl = figure();
  // realized_pnl is nullopt both when the server cannot send it and when it means none yet; this
  // flag tells the two apart.
  p.carries_realized_pnl = server_version >= sv::kRealizedPnl;
  if (p.carries_realized_pnl) p.realized_pnl = figure();
  return r.finish_all(std::move(p));
}

Result<SymbolSamples> decode_symbol_samples(const TwsMessage& m, int server_version) {
  FieldReader r(m);
  SymbolSamples s;
  s.req_id = r.int32();
  const std::int32_t count = r.int32();
  // The count comes from the wire; the loop also stops once the reader fails, so a bogus count
  // ends at the first failed read instead of running on.
  for (std::int32_t i = 0; i < count && r.ok(); ++i) {
    ContractDescription d;
    d.contract.con_id = r.int64();
    d.contract.symbol = r.text();
    d.contract.sec_type = r.text();
    d.contract.primary_exchange = r.text();
    d.contract.currency = r.text();
    const std::int32_t derivatives = r.int32();
    for (std::int32_t j = 0; j < derivatives && r.ok(); ++j) d.derivative_sec_types.push_back(r.text());
    if (server_version >= sv::kBondIssuerId) {
      d.description = r.text();
      d.contract.issuer_id = r.text();
    }
    // A description whose fields did not all read is not kept.
    if (r.ok()) s.descriptions.push_back(std::move(d));
  }
  return r.finish_all(std::move(s));
}

Result<ContractDetails> decode_contract_data(const TwsMessage& m, int server_version) {
  FieldReader r(m);
  ContractDetails d;
  // 8 is the highest message version the checks below test, so from kSizeRules on every
  // version-gated block is read.
  const std::int32_t version = server_version < sv::kSizeRules ? r.int32() : 8;
  if (version >= 3) d.req_id = r.int32();
  auto& c = d.contract;
  c.symbol = r.text();
  c.sec_type = r.text();
  c.last_trade_date_or_contract_month = r.text();
  c.strike = r.real();
  c.right = r.text();
  c.exchange = r.text();
  c.currency = r.text();
  c.local_symbol = r.text();
  d.market_name = r.text();
  c.trading_class = r.text();
  c.con_id = r.int64();
  d.min_tick = r.real();
  // The size multiplier is sent only between kMdSizeMultiplier and kSizeRules; it is skipped so
  // the following fields stay aligned.
  if (server_version >= sv::kMdSizeMultiplier && server_version < sv::kSizeRules) r.skip();  // size multiplier
  c.multiplier = r.text();
  d.order_types = r.text();
  d.valid_exchanges = r.text();
  if (version >= 2) d.price_magnifier = r.int32();
  if (version >= 4) d.under_con_id = r.int32();
  if (version >= 5) {
    d.long_name = escaped_text(r, server_version);
    c.primary_exchange = r.text();
  }
  if (version >= 6) {
    d.contract_month = r.text();
    d.industry = r.text();
    d.category = r.text();
    d.subcategory = r.text();
    d.time_zone_id = r.text();
    d.trading_hours = r.text();
    d.liquid_hours = r.text();
  }
  // Wire order puts the version-8 fields before the version-7 security id list; swapping these
  // blocks would shift every later field.
  if (version >= 8) {
    d.ev_rule = r.text();
    d.ev_multiplier = r.real();
  }
  if (version >= 7) {
    const std::int32_t count = r.int32();
    for (std::int32_t i = 0; i < count && r.ok(); ++i) {
      // The tag is read into a local first because the evaluation order of emplace_back's
      // arguments is unspecified, and the tag must be read before its value.
      std::string tag = r.text();
      d.sec_id_list.emplace_back(std::move(tag), r.text());
    }
  }
  if (server_version >= sv::kAggGroup) d.agg_group = r.int32();
  if (server_version >= sv::kUnderlyingInfo) {
    d.under_symbol = r.text();
    d.under_sec_type = r.text();
  }
  if (server_version >= sv::kMarketRules) d.market_rule_ids = r.text();
  if (server_version >= sv::kRealExpirationDate) d.real_expiration_date = r.text();
  if (server_version >= sv::kStockType) d.stock_type = r.text();
  // The size tick is sent only between kFractionalSizeSupport and kSizeRules and is skipped to
  // keep later fields aligned.
  if (server_version >= sv::kFractionalSizeSupport && server_version < sv::kSizeRules) r.skip();  // size tick
  if (server_version >= sv::kSizeRules) {
    d.min_size = r.real_max();
    d.size_increment = r.real_max();
    d.suggested_size_increment = r.real_max();
  }
  return r.finish_all(std::move(d));
}

// Decodes through decode_with and wraps whichever record type it yields in a Record.
std::optional<Record> decode_record(const TwsMessage& m, int server_version) {
  return decode_with(m, server_version, [](auto&& record) -> std::optional<Record> {
    return Record(std::forward<decltype(record)>(record));
  });
}

// Joins every field, message id included, with '|' for debug lines; the payload size is only a
// capacity hint.
std::string render_message(const TwsMessage& m) {
  std::string out;
  out.reserve(m.payload().size());
  for (std::size_t i = 0; i < m.size(); ++i) {
    if (i) out.push_back('|');
    out += m.field(i);
  }
  return out;
}

std::string render_message(const TwsMessage& m, int server_version) {
  // Only error messages from servers that escape text get their text fields unescaped; every other
  // message prints raw.
  if (m.id() != in::kErrMsg || server_version < sv::kEncodeMsgAscii7) return render_message(m);
  // id, version, request or order id, code, then the text and the JSON.
  constexpr std::size_t kFirstText = 4;
  std::string out;
  out.reserve(m.payload().size());
  for (std::size_t i = 0; i < m.size(); ++i) {
    if (i) out.push_back('|');
    // Fields from index 4 on are the text and the JSON and are unescaped; earlier fields are
    // numbers and pass through unchanged.
    if (i >= kFirstText)
      out += decode_unicode_escapes(m.field(i));
    else
      out += m.field(i);
  }
  return out;
}

}  // namespace qorvane::tws
