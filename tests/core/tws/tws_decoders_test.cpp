// Decoding tables of every reply the terminal reads, at the versions whose
// layouts differ: what each field becomes, and that a message longer or
// shorter than its layout, or with a field that does not read, fails.
#include "tws/tws_decoders.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <variant>
#include <vector>

#include "tws/tws_protocol.hpp"
#include "testservers/tws/fake_tws.hpp"

namespace qorvane::tws {
namespace {

namespace msgs = testservers::fake_tws_messages;
using Fields = std::vector<std::string>;

// The server versions at which the decoded layouts differ, used throughout these tests.
constexpr int kVersions[] = {100, 131, 145, 169, 176};

// Builds a message directly from fields, with no framing.
TwsMessage msg(const Fields& f) { return TwsMessage::from_fields(f); }

// Action, order type, tif, status and a partial fill all differ from their defaults, so a
// misplaced field changes a checked value.
testservers::FakeOrder filling_order() {
  return {.order_id = 7, .symbol = "AAPL", .action = "SSHORT", .quantity = 10, .order_type = "STP LMT",
          .limit_price = 149.5, .tif = "GTC", .account = "DU222", .status = "PreSubmitted",
          .status_after = "Submitted", .filled = 4, .remaining = 6, .avg_fill_price = 149.4};
}

TEST(TwsDecoders, OpenOrderAtEachVersion) {
  for (int v : kVersions) {
    SCOPED_TRACE(v);
    const Fields f = msgs::open_order(v, filling_order(), 2001);
    auto o = decode_open_order(msg(f), v);
    ASSERT_TRUE(o.ok()) << o.error().message();
    EXPECT_EQ(o->order.order_id, 7);
    EXPECT_EQ(o->contract.con_id, 265598);
    EXPECT_EQ(o->contract.symbol, "AAPL");
    EXPECT_EQ(o->contract.sec_type, "STK");
    EXPECT_EQ(o->contract.exchange, "SMART");
    EXPECT_EQ(o->contract.local_symbol, "AAPL");
    EXPECT_EQ(o->contract.trading_class, "NMS");
    EXPECT_EQ(o->order.action, "SSHORT");
    EXPECT_EQ(o->order.total_quantity, 10);
    EXPECT_EQ(o->order.order_type, "STP LMT");
    EXPECT_EQ(o->order.limit_price, 149.5);
    EXPECT_EQ(o->order.aux_price, 0.0);
    EXPECT_EQ(o->order.tif, "GTC");
    EXPECT_EQ(o->order.account, "DU222");
    EXPECT_EQ(o->order.client_id, 2001);
    EXPECT_EQ(o->order.perm_id, 1000007);
    EXPECT_EQ(o->order.exempt_code, -1);
    EXPECT_EQ(o->order.oca_type, 3);
    EXPECT_EQ(o->order.delta_neutral_order_type, "None");
    EXPECT_EQ(o->order.clearing_intent, "IB");
    EXPECT_EQ(o->state.status, "PreSubmitted");
    // TWS writes the largest double for values it leaves unset.
    EXPECT_EQ(o->state.commission, std::nullopt);
    EXPECT_EQ(o->order.cash_qty, std::nullopt);
    EXPECT_EQ(o->order.duration, std::nullopt);
    // The adjusted order type is present from 102 on, so at 100 it stays empty.
    EXPECT_EQ(o->order.adjusted_order_type, v >= 102 ? "None" : "");

    // One field more or less than the version's layout fails.
    Fields longer = f;
    longer.push_back("0");
    EXPECT_FALSE(decode_open_order(msg(longer), v).ok());
    Fields shorter(f.begin(), f.end() - 1);
    EXPECT_FALSE(decode_open_order(msg(shorter), v).ok());
  }
}

TEST(TwsDecoders, OpenOrderOfAnotherVersionDoesNotDecode) {
  // The sections that come and go make each version's message misread at
  // its neighbours, which the field count catches.
  for (auto [sent, read] : {std::pair{176, 169}, std::pair{169, 145}, std::pair{145, 131}, std::pair{131, 100}}) {
    SCOPED_TRACE(std::to_string(sent) + " read as " + std::to_string(read));
    EXPECT_FALSE(decode_open_order(msg(msgs::open_order(sent, filling_order(), 1)), read).ok());
  }
}

TEST(TwsDecoders, OpenOrderSectionsThatGrow) {
  // Algo parameters and a price condition lengthen the message; a market
  // order's empty limit price is unset.
  Fields f = msgs::open_order(176, filling_order(), 1);
  // Finds the index of the skip-th match of a value, counting from zero, or f.size() if there is
  // none. These fields are found by their content because their index shifts as sections grow.
  auto at = [&](const char* after_value, std::size_t skip) {
    std::size_t i = 0, seen = 0;
    for (; i < f.size(); ++i)
      if (f[i] == after_value && seen++ == skip) break;
    return i;
  };
  // An empty limit price must decode as unset, not as zero.
  f[16] = "";  // limit price
  // The algo strategy is the field after the delta-neutral-contract flag,
  // which follows clearing intent "IB" and not held.
  const std::size_t algo = at("IB", 0) + 3;
  ASSERT_EQ(f[algo], "");
  f[algo] = "Adaptive";
  // One algo parameter: a count of 1, followed by a name and a value.
  f.insert(f.begin() + static_cast<long>(algo) + 1, {"1", "adaptivePriority", "Normal"});
  // The condition count comes right after randomize size and price.
  const std::size_t conditions = at("None", 1) - 1;
  ASSERT_EQ(f[conditions], "0");
  f[conditions] = "1";
  f.insert(f.begin() + static_cast<long>(conditions) + 1,
           {"1", "a", "1", "150", "265598", "SMART", "0", "0", "0"});  // price condition, ignore RTH, cancel
  auto o = decode_open_order(msg(f), 176);
  ASSERT_TRUE(o.ok()) << o.error().message();
  EXPECT_EQ(o->order.limit_price, std::nullopt);
  EXPECT_EQ(o->order.algo_strategy, "Adaptive");
  ASSERT_EQ(o->order.algo_params.size(), 1u);
  EXPECT_EQ(o->order.algo_params[0].second, "Normal");
  EXPECT_EQ(o->order.condition_count, 1);

  // Changing the first condition field to 9 makes the decoder fail and name the type.
  f[conditions + 1] = "9";  // no such condition type
  auto bad = decode_open_order(msg(f), 176);
  ASSERT_FALSE(bad.ok());
  EXPECT_NE(bad.error().message().find("unknown order condition type 9"), std::string::npos);
}

TEST(TwsDecoders, OrderStatusByVersion) {
  const auto o = filling_order();
  for (int v : kVersions) {
    SCOPED_TRACE(v);
    const Fields f = msgs::order_status(v, o, 2001);
    EXPECT_EQ(f.size(), 12u);  // from 131 the version field gives way to the market-cap price
    // Below 131, field 1 is the message version 6; from 131 on it is the order id 7 itself.
    EXPECT_EQ(f[1], v < 131 ? "6" : "7");
    auto s = decode_order_status(msg(f), v);
    ASSERT_TRUE(s.ok()) << s.error().message();
    EXPECT_EQ(s->order_id, 7);
    EXPECT_EQ(s->status, "Submitted");
    EXPECT_EQ(s->filled, 4);
    EXPECT_EQ(s->remaining, 6);
    EXPECT_EQ(s->avg_fill_price, 149.4);
    EXPECT_EQ(s->perm_id, 1000007);
    EXPECT_EQ(s->last_fill_price, 149.4);
    EXPECT_EQ(s->client_id, 2001);
  }
  // A status built at 131 and read as 100 fails.
  EXPECT_FALSE(decode_order_status(msg(msgs::order_status(131, o, 1)), 100).ok());
}

TEST(TwsDecoders, SimpleRepliesByVersion) {
  for (int v : kVersions) {
    SCOPED_TRACE(v);
    auto e = decode_error(msg(msgs::error(v, 7, 202, "Order Canceled - reason:")), v);
    ASSERT_TRUE(e.ok()) << e.error().message();
    EXPECT_EQ(*e, (ErrorMessage{7, 202, "Order Canceled - reason:", ""}));

    // Unrealized P&L is present from 129 and realized from 135; carries_realized_pnl tells by
    // version alone whether the figure can be present at all.
    auto p = decode_pnl(msg(msgs::pnl(v, 1073741824, {12.5, -3.25, 7})), v);
    ASSERT_TRUE(p.ok()) << p.error().message();
    EXPECT_EQ(p->req_id, 1073741824);
    EXPECT_EQ(p->daily_pnl, 12.5);
    EXPECT_EQ(p->unrealized_pnl, v >= 129 ? std::optional(-3.25) : std::nullopt);
    EXPECT_EQ(p->realized_pnl, v >= 135 ? std::optional(7.0) : std::nullopt);
    EXPECT_EQ(p->carries_realized_pnl, v >= 135);
    // TWS's largest double is a figure it does not have yet: absent.
    const double unset = std::numeric_limits<double>::max();
    // Even with every figure unset, carries_realized_pnl still follows the version.
    auto none_yet = decode_pnl(msg(msgs::pnl(v, 1073741824, {unset, unset, unset})), v);
    ASSERT_TRUE(none_yet.ok()) << none_yet.error().message();
    EXPECT_EQ(none_yet->daily_pnl, std::nullopt);
    EXPECT_EQ(none_yet->unrealized_pnl, std::nullopt);
    EXPECT_EQ(none_yet->realized_pnl, std::nullopt);
    EXPECT_EQ(none_yet->carries_realized_pnl, v >= 135);

    auto x = decode_execution(msg(msgs::execution(v, -1, 7, "AAPL", "0001f4e8.65a4.01.01", 4, 149.4)), v);
    ASSERT_TRUE(x.ok()) << x.error().message();
    EXPECT_EQ(x->order_id, 7);
    EXPECT_EQ(x->exec_id, "0001f4e8.65a4.01.01");
    EXPECT_EQ(x->shares, 4);
    EXPECT_EQ(x->price, 149.4);
    EXPECT_EQ(x->side, "BOT");
    // last_liquidity is read from 136 on and defaults to 0 below that.
    EXPECT_EQ(x->last_liquidity, v >= 136 ? 2 : 0);
  }
  // The commission report is decoded without a version, and its realized P&L comes back absent.
  auto c = decode_commission_report(msg(msgs::commission_report("0001f4e8.65a4.01.01", 1.25)));
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(c->commission, 1.25);
  EXPECT_EQ(c->realized_pnl, std::nullopt);

  EXPECT_EQ(*decode_next_valid_id(msg({"9", "1", "42"})), 42);
  // The managed accounts text keeps its trailing comma as sent.
  EXPECT_EQ(*decode_managed_accts(msg({"15", "1", "DU111,DU222,"})), "DU111,DU222,");
  EXPECT_EQ(*decode_account_summary(msg({"63", "1", "1073741825", "DU111", "NetLiquidation", "100250.5", "USD"})),
            (AccountSummaryValue{1073741825, "DU111", "NetLiquidation", "100250.5", "USD"}));
  EXPECT_EQ(*decode_request_end(msg({"64", "1", "1073741825"})), 1073741825);
  // At 166 the error has a sixth field for the JSON; a message without it fails.
  EXPECT_EQ(decode_error(msg({"4", "2", "-1", "2104", "ok", ""}), 166)->advanced_order_reject_json, "");
  EXPECT_FALSE(decode_error(msg({"4", "2", "-1", "2104", "ok"}), 166).ok());
}

// From server version 153 on, TWS escapes the non-ASCII characters of the
// error text, the advanced order reject JSON (from 166) and the contract's
// long name; below it, and in every other text, the bytes stay as sent.
TEST(TwsDecoders, EscapedTextsByVersionAndField) {
  const std::string escaped = "Gr\\u00f6\\u00dfe \\u2013 \\ud83d\\ude00";
  const std::string decoded = "Größe – 😀";
  struct Case {
    int version;
    std::string text, json, long_name;  // as decoded
  };
  // Versions on both sides of 153 and of 166.
  const Case cases[] = {
      {100, escaped, "", escaped},   {152, escaped, "", escaped},   {153, decoded, "", decoded},
      {165, decoded, "", decoded},   {166, decoded, decoded, decoded}, {176, decoded, decoded, decoded},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    Fields error = {"4", "2", "7", "10147", escaped};
    // The JSON field is added only from 166, so the message matches each version's layout.
    if (c.version >= 166) error.push_back("{\"reason\":\"" + escaped + "\"}");
    auto e = decode_error(msg(error), c.version);
    ASSERT_TRUE(e.ok()) << e.error().message();
    EXPECT_EQ(e->text, c.text);
    EXPECT_EQ(e->advanced_order_reject_json, c.json.empty() ? "" : "{\"reason\":\"" + c.json + "\"}");
    // The line of an error text the trader reads decodes what the decoder does.
    EXPECT_EQ(render_message(msg(error), c.version),
              "4|2|7|10147|" + c.text + (c.version >= 166 ? "|{\"reason\":\"" + c.json + "\"}" : ""));
    // The log line keeps what TWS sent.
    EXPECT_NE(render_message(msg(error)).find("Gr\\u00f6"), std::string::npos);

    testservers::FakeContract contract{265598, "AAPL", "STK", "USD", "", 0.01, escaped, ""};
    // The symbol is set separately to check that escapes in it stay as written.
    contract.symbol = "A\\u00e9";  // not an escaped field: kept at every version
    auto d = decode_contract_data(msg(msgs::contract_data(c.version, 1, contract)), c.version);
    ASSERT_TRUE(d.ok()) << d.error().message();
    EXPECT_EQ(d->long_name, c.long_name);
    EXPECT_EQ(d->contract.symbol, "A\\u00e9");
    EXPECT_EQ(d->contract.local_symbol, "A\\u00e9");
  }
  // Below 153 a text is TWS's bytes, even ones that are not UTF-8.
  const std::string latin1 = "Gr\xf6\xdf" "e";
  EXPECT_EQ(decode_error(msg({"4", "2", "7", "10147", latin1}), 152)->text, latin1);
}

TEST(TwsDecoders, PositionsByMessageVersion) {
  const testservers::FakePosition p{"DU111", 265598, "AAPL", -100, 12.5};
  struct Case {
    int server_version, message_version;
    double avg_cost;
    const char* trading_class;
  };
  for (const Case& c : {Case{176, 3, 12.5, "NMS"}, Case{100, 3, 12.5, "NMS"}, Case{176, 2, 0, "NMS"},
                        Case{176, 1, 0, ""}}) {
    SCOPED_TRACE(c.message_version);
    // Version 100 with message version 3 decodes the same as 176: the position layout follows the
    // message version.
    auto d = decode_position(msg(msgs::position(c.server_version, c.message_version, p)), c.server_version);
    ASSERT_TRUE(d.ok()) << d.error().message();
    EXPECT_EQ(d->account, "DU111");
    EXPECT_EQ(d->contract.con_id, 265598);
    EXPECT_EQ(d->contract.symbol, "AAPL");
    EXPECT_EQ(d->contract.trading_class, c.trading_class);
    EXPECT_EQ(d->position, -100);
    // Below message version 3 the average cost is not sent and decodes as 0; below 2 the trading
    // class is empty.
    EXPECT_EQ(d->avg_cost, c.avg_cost);
  }
  // Fractional positions from 101 on.
  auto frac = decode_position(msg(msgs::position(176, 3, {"DU1", 1, "X", 0.5, 2})), 176);
  ASSERT_TRUE(frac.ok());
  EXPECT_EQ(frac->position, 0.5);
}

TEST(TwsDecoders, SymbolSamplesByVersion) {
  const std::vector<testservers::FakeSymbol> symbols = {
      {265598, "AAPL", "STK", "NASDAQ", "USD", {"OPT", "WAR"}, "APPLE INC", "e1"},
      {1, "APLE", "WEIRD", "NYSE", "USD", {}, "", ""}};
  for (int v : {100, 169, 176}) {
    SCOPED_TRACE(v);
    auto s = decode_symbol_samples(msg(msgs::symbol_samples(v, 1073741827, symbols)), v);
    ASSERT_TRUE(s.ok()) << s.error().message();
    ASSERT_EQ(s->descriptions.size(), 2u);
    EXPECT_EQ(s->descriptions[0].contract.symbol, "AAPL");
    EXPECT_EQ(s->descriptions[0].derivative_sec_types, (std::vector<std::string>{"OPT", "WAR"}));
    // The description is read from 176 on, and an unknown sec_type is kept as sent.
    EXPECT_EQ(s->descriptions[0].description, v >= 176 ? "APPLE INC" : "");
    EXPECT_EQ(s->descriptions[1].contract.sec_type, "WEIRD");
  }
  // A count of zero decodes to no descriptions.
  EXPECT_TRUE(decode_symbol_samples(msg({"79", "5", "0"}), 176)->descriptions.empty());
  // A count larger than the message fails instead of reading past it.
  EXPECT_FALSE(decode_symbol_samples(msg({"79", "5", "1000000"}), 176).ok());
}

TEST(TwsDecoders, ContractDataByVersion) {
  const testservers::FakeContract c{265598, "AAPL", "STK", "USD", "100", 0.01, "APPLE INC",
                                    "20240115:0930-20240115:1600;20240116:CLOSED"};
  for (int v : {100, 131, 145, 163, 164, 169, 176}) {
    SCOPED_TRACE(v);
    auto d = decode_contract_data(msg(msgs::contract_data(v, 1073741830, c)), v);
    ASSERT_TRUE(d.ok()) << d.error().message();
    EXPECT_EQ(d->req_id, 1073741830);
    EXPECT_EQ(d->contract.con_id, 265598);
    EXPECT_EQ(d->contract.symbol, "AAPL");
    EXPECT_EQ(d->contract.currency, "USD");
    EXPECT_EQ(d->contract.multiplier, "100");
    EXPECT_EQ(d->contract.primary_exchange, "NASDAQ");
    EXPECT_EQ(d->min_tick, 0.01);
    EXPECT_EQ(d->long_name, "APPLE INC");
    EXPECT_EQ(d->trading_hours, c.trading_hours);
    EXPECT_EQ(d->time_zone_id, "US/Eastern");
    EXPECT_EQ(d->stock_type, v >= 152 ? "COMMON" : "");
    // Stock type is present from 152 and the size increment from 164; 163 and 164 straddle that
    // change.
    EXPECT_EQ(d->suggested_size_increment, v >= 164 ? std::optional(100.0) : std::nullopt);
  }
}

// Each failure text names the field index and message id, or how many fields the message has
// against what its layout reads.
TEST(TwsDecoders, FieldsThatDoNotReadFailWithTheirPlace) {
  struct Case {
    Fields fields;
    const char* text;
  };
  const Case cases[] = {
      {{"9", "1", "x7"}, "field 2 of message 9 is not an integer: \"x7\""},
      {{"9", "1"}, "message 9 ends after 2 fields"},
      {{"94", "1", "12.5abc"}, "field 2 of message 94 is not a number: \"12.5abc\""},
      {{"15", "1", "DU1", "extra"}, "message 15 has 4 fields, its layout reads 3"},
  };
  for (const auto& c : cases) {
    Result<int> r = Error::Io("");
    const TwsMessage m = msg(c.fields);
    std::string text;
    // Each case goes to the decoder matching its message id.
    if (m.id() == 9) text = decode_next_valid_id(m).error().message();
    if (m.id() == 94) text = decode_pnl(m, 100).error().message();
    if (m.id() == 15) text = decode_managed_accts(m).error().message();
    EXPECT_EQ(text, c.text);
  }
}

// The reader's one decode of each message: the record of its kind, the
// decoder's text (and what it was) when a field does not read, nothing for
// a message the terminal does not read.
TEST(TwsDecoders, RecordsOfEachReply) {
  struct Case {
    const char* name;
    Fields fields;
    std::size_t index;           // of the record in Record
    const char* unreadable = "";  // Unreadable: what it was
  };
  // The index comes from a default-constructed value, so the table does not depend on the order of
  // the variant's alternatives.
  auto index_of = [](Record r) { return r.index(); };
  const Case cases[] = {
      {"order status", msgs::order_status(176, filling_order(), 1), index_of(OrderStatus{})},
      {"open order", msgs::open_order(176, filling_order(), 1), index_of(OpenOrder{})},
      {"open orders' end", {"53", "1"}, index_of(OpenOrderEnd{})},
      {"error", msgs::error(176, 7, 202, "Order Canceled - reason:"), index_of(ErrorMessage{})},
      {"next valid id", {"9", "1", "42"}, index_of(NextValidId{})},
      {"managed accounts", {"15", "1", "DU111"}, index_of(ManagedAccounts{})},
      {"position", msgs::position(176, 3, {"DU111", 1, "AAPL", 1, 1}), index_of(PositionData{})},
      {"positions' end", {"62", "1"}, index_of(PositionEnd{})},
      {"summary value", {"63", "1", "5", "DU111", "NetLiquidation", "1", "USD"}, index_of(AccountSummaryValue{})},
      {"summary end", {"64", "1", "5"}, index_of(AccountSummaryEnd{})},
      {"P&L", msgs::pnl(176, 5, {1, 2, 3}), index_of(Pnl{})},
      {"symbol samples", {"79", "5", "0"}, index_of(SymbolSamples{})},
      {"contract data", msgs::contract_data(176, 5, {}), index_of(ContractDetails{})},
      {"contract data end", {"52", "1", "5"}, index_of(ContractDataEnd{})},
      {"execution", msgs::execution(176, -1, 7, "A", "e", 1, 1), index_of(Execution{})},
      {"commission", msgs::commission_report("e", 1), index_of(CommissionReport{})},
      // An end marker ends its request whatever follows its id.
      {"summary end, longer", {"64", "1", "5", "extra"}, index_of(AccountSummaryEnd{})},
      {"order status, bad filled", {"3", "7", "Submitted", "x", "1", "0", "1", "0", "0", "1", "", "0"},
       index_of(Unreadable{}), "an order status"},
      {"P&L, cut short", {"94", "5"}, index_of(Unreadable{}), "a P&L tick"},
      {"position, bad position", {"61", "3", "DU1", "1", "A", "STK", "", "0", "", "", "", "", "", "", "x", "1"},
       index_of(Unreadable{}), "a position"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each message here must decode to a record; Unreadable keeps what kind of reply it was and a
    // non-empty error.
    auto record = decode_record(msg(c.fields), 176);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->index(), c.index);
    if (const auto* u = std::get_if<Unreadable>(&*record)) {
      EXPECT_EQ(u->what, c.unreadable);
      EXPECT_FALSE(u->error.empty());
    }
  }
  // The end marker keeps its request id, and a P&L message cut short keeps the decoder's text.
  EXPECT_EQ(std::get<AccountSummaryEnd>(*decode_record(msg({"64", "1", "5"}), 176)).req_id, 5);
  EXPECT_EQ(std::get<Unreadable>(*decode_record(msg({"94", "5"}), 176)).error, "message 94 ends after 2 fields");
  // Account values (6) are not read; neither is a message without an id.
  EXPECT_FALSE(decode_record(msg({"6", "2", "NetLiquidation", "1", "USD", "DU111"}), 176));
  EXPECT_FALSE(decode_record(msg({"x", "1"}), 176));
}

TEST(TwsDecoders, MessageKeysRouteByVersion) {
  for (int v : kVersions) {
    SCOPED_TRACE(v);
    auto open = message_key(msg(msgs::open_order(v, filling_order(), 1)), v);
    ASSERT_TRUE(open.ok());
    EXPECT_EQ(open->kind, MessageKey::Kind::Order);
    EXPECT_EQ(open->id, 7);
    auto status = message_key(msg(msgs::order_status(v, filling_order(), 1)), v);
    EXPECT_EQ(status->id, 7);
    auto contract = message_key(msg(msgs::contract_data(v, 1073741830, {})), v);
    EXPECT_EQ(contract->kind, MessageKey::Kind::Request);
    EXPECT_EQ(contract->id, 1073741830);
    EXPECT_EQ(message_key(msg(msgs::execution(v, -1, 9, "A", "e", 1, 1)), v)->id, 9);
  }
  EXPECT_EQ(message_key(msg({"61", "3"}), 176)->kind, MessageKey::Kind::None);
}

TEST(TwsMessages, SplitAndFrames) {
  // Each field ends in a NUL, so the final pair of NULs yields a trailing empty field.
  auto m = TwsMessage::from_payload(std::string("4\0002\0-1\0\0", 8));
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(m->texts(), (Fields{"4", "2", "-1", ""}));
  EXPECT_EQ(m->id(), 4);
  EXPECT_FALSE(TwsMessage::from_payload(std::string("4\0002", 3)).ok());  // last field cut off
  EXPECT_FALSE(TwsMessage::from_payload("").ok());
  // A non-numeric first field gives an id of -1 rather than a failure.
  EXPECT_EQ(TwsMessage::from_fields({"x", "1"}).id(), -1);
  // Counts fields that end in a NUL, giving -1 when the data does not end in one.
  EXPECT_EQ(count_fields(std::string("a\0b\0", 4)), 2);
  EXPECT_EQ(count_fields("ab"), -1);
  EXPECT_FALSE(frame_fields(std::string("\0\0\0\x05" "1\0", 6)).ok());  // length says 5, 2 bytes follow
}

}  // namespace
}  // namespace qorvane::tws
