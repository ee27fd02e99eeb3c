// Symbol search and contract details against the fake TWS over loopback:
// the request as TWS receives it, the hits and the instrument as mapped,
// and every failure's text, at the versions whose replies differ.
#include "ibkr/ibkr_lookups.hpp"

#include <gtest/gtest.h>

#include "core/ibkr/ibkr_fixture.hpp"
#include "ibkr/security_type_name.hpp"
#include "tws/tws_protocol.hpp"

namespace qorvane {
namespace {

using namespace std::chrono_literals;
using testing::fake_tws_at;
using testing::ConnectedFake;
using testservers::FakeContract;
using testservers::FakeSymbol;
using Fields = std::vector<std::vector<std::string>>;

// The wait of a look-up the fake answers; one that must run out gets 50 ms.
constexpr auto kWait = testing::kReplyBound;

// What a test compares of a hit; exchange and tick size must stay empty on
// IBKR whatever shape the shared record gives them.
struct Hit {
  // Only these four fields are compared. The defaulted operator== lets EXPECT_EQ compare whole
  // vectors of hits.
  std::string id, symbol;
  std::optional<std::string> description;
  std::string type;
  bool operator==(const Hit&) const = default;
};

// The record's texts may be plain or optional.
template <class T>
std::string text_of(const T& s) {
  // if constexpr keeps value_or out of the std::string instantiation, where it would not compile.
  if constexpr (std::is_same_v<T, std::string>)
    return s;
  else
    return s.value_or("");
}

std::vector<Hit> hits_of(const std::vector<SymbolMatch>& matches) {
  std::vector<Hit> out;
  for (const auto& m : matches) {
    // Compared with a value-initialized instance of its own type, so this checks for empty whether
    // exchange is a string or an optional.
    EXPECT_EQ(m.exchange, decltype(m.exchange){});
    out.push_back(Hit{text_of(m.id), text_of(m.symbol), m.description, text_of(m.instrument_type)});
  }
  return out;
}

FakeSymbol fake_symbol(std::int64_t con_id, std::string symbol, std::string sec_type, std::string description) {
  FakeSymbol f;
  f.con_id = con_id;
  f.symbol = std::move(symbol);
  f.sec_type = std::move(sec_type);
  f.description = std::move(description);
  return f;
}

// The third entry's quote and backslash check the escaping of the Other(...) type name. The
// derivative types and issuer id go into the reply but appear nowhere in Hit, so the hits must
// come out as if they were absent.
const std::vector<FakeSymbol> kSymbols = [] {
  std::vector<FakeSymbol> v{fake_symbol(265598, "AAPL", "STK", "APPLE INC"), fake_symbol(38708077, "AAPL", "CFD", ""),
                            fake_symbol(12, "AP\"X", "ODD\\", "ODD ONE")};
  v[0].derivative_sec_types = {"OPT", "WAR"};
  v[2].issuer_id = "e123";
  return v;
}();

FakeContract fake_contract(std::int64_t con_id, std::string long_name, double min_tick, std::string multiplier,
                           std::string trading_hours) {
  FakeContract c;
  c.con_id = con_id;
  c.symbol = "AAPL";
  c.long_name = std::move(long_name);
  c.min_tick = min_tick;
  c.multiplier = std::move(multiplier);
  c.trading_hours = std::move(trading_hours);
  return c;
}

// The fake returns all of kSymbols in their order whatever the pattern, so the hits must keep
// TWS's order. An empty description becomes nullopt, and "ODD\\" (the code ODD\) becomes
// Other("ODD\\") with the backslash escaped.
TEST(IbkrSearchSymbols, HitsInTwsOrderByVersion) {
  struct Case {
    int version;
    std::vector<Hit> want;
  };
  const Case cases[] = {
      {176,
       {{"265598", "AAPL", "APPLE INC", "Stock"},
        {"38708077", "AAPL", std::nullopt, "CFD"},
        {"12", "AP\"X", "ODD ONE", "Other(\"ODD\\\\\")"}}},
      // Before 176 the reply carries no description at all.
      {108,
       {{"265598", "AAPL", std::nullopt, "Stock"},
        {"38708077", "AAPL", std::nullopt, "CFD"},
        {"12", "AP\"X", std::nullopt, "Other(\"ODD\\\\\")"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    auto o = fake_tws_at(c.version);
    o.symbols = kSymbols;
    ConnectedFake s(o);
    auto got = ibkr_search_symbols(*s.client, " aPp", kWait);
    ASSERT_TRUE(got.ok()) << got.error().message();
    EXPECT_EQ(hits_of(*got), c.want);
    auto sent = s.fake.received(tws::out::kReqMatchingSymbols);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].error, "");
    // The pattern goes out as typed, with no version field before the id.
    EXPECT_EQ(sent[0].fields, (std::vector<std::string>{"81", std::to_string(tws::kFirstRequestId), " aPp"}));
  }
}

TEST(IbkrSearchSymbols, RepliesAndFailures) {
  struct Case {
    const char* name;
    int version;
    std::function<Fields(const std::string& req)> reply;  // null: no scripted answer
    bool drop_connection;
    std::string want_error;  // empty: success with no hits
  };
  const Case cases[] = {
      {"count 0", 176, [](const std::string& req) { return Fields{{"79", req, "0"}}; }, false, ""},
      {"negative count", 176, [](const std::string& req) { return Fields{{"79", req, "-1"}}; }, false, ""},
      {"error reply", 176,
       [](const std::string& req) {
         return Fields{{"4", "2", req, "321", "Error validating request", ""}};
       },
       false, "Symbol search failed: unexpected error: 4|2|1073741824|321|Error validating request|"},
      // TWS escapes the error text's non-ASCII characters from 153 on.
      {"error reply in German", 176,
       [](const std::string& req) {
         return Fields{{"4", "2", req, "321", "Ung\\u00fcltige Anfrage \\u2013 Symbol", ""}};
       },
       false, "Symbol search failed: unexpected error: 4|2|1073741824|321|Ungültige Anfrage – Symbol|"},
      {"other reply", 176, [](const std::string& req) { return Fields{{"52", "1", req}}; }, false,
       "Symbol search failed: unexpected message: 52|1|1073741824"},
      {"server too old", 107, nullptr, false,
       "Symbol search failed: server version 107 does not support matching symbols (needs 108)"},
      {"no reply in time", 176, nullptr, false, "Symbol search failed: no reply from TWS within 50 ms"},
      {"connection closes unanswered", 176, nullptr, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto o = fake_tws_at(c.version);
    // The fake leaves the search unanswered, so the only reply is the scripted one, or none at
    // all.
    o.unanswered = {tws::out::kReqMatchingSymbols};
    ConnectedFake s(o);
    // The answer thread is declared after s and so is destroyed first. Its jthread joins before
    // the fake it captures by reference goes away.
    std::jthread answer;
    if (c.reply) {
      answer = s.answer(tws::out::kReqMatchingSymbols,
                        [&](const testservers::Received& r) { return c.reply(r.field("reqId")); });
    } else if (c.drop_connection) {
      answer = std::jthread([&] {
        if (s.fake.wait_for_message(tws::out::kReqMatchingSymbols)) s.fake.drop_connections();
      });
    }
    // Only the cases that must run out get 50 ms; server too old fails without waiting, so the
    // short wait does it no harm.
    auto got = ibkr_search_symbols(*s.client, "AAPL", c.drop_connection || c.reply ? kWait : 50ms);
    if (c.want_error.empty()) {
      ASSERT_TRUE(got.ok()) << got.error().message();
      EXPECT_TRUE(got->empty());
    } else {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error().kind(), Error::Kind::Config);
      EXPECT_EQ(got.error().message(), c.want_error);
    }
  }
}

TEST(IbkrSearchSymbols, UnreadableReplyFailsWhole) {
  auto o = fake_tws_at(176);
  o.unanswered = {tws::out::kReqMatchingSymbols};
  ConnectedFake s(o);
  // One good hit, then a contract id that is not a number.
  auto answer = s.answer(tws::out::kReqMatchingSymbols, [](const testservers::Received& r) {
    // The first entry is readable, but the second begins with the contract id "x2". The whole
    // search must fail rather than return the first hit.
    return Fields{{"79", r.field("reqId"), "2", "1", "A", "STK", "X", "USD", "0", "", "", "x2", "B", "STK", "X",
                   "USD", "0", "", ""}};
  });
  auto got = ibkr_search_symbols(*s.client, "A", kWait);
  ASSERT_FALSE(got.ok());
  EXPECT_TRUE(got.error().message().starts_with("Symbol search failed: ")) << got.error().message();
  EXPECT_GT(got.error().message().size(), std::string_view("Symbol search failed: ").size());
}

// Each case must map to the same Instrument at versions 176, 164 and 100. Only the first contract
// entry is used, so SECOND never appears.
TEST(IbkrInstrumentInfo, FirstEntryMappedByVersion) {
  struct Case {
    const char* name;
    std::vector<FakeContract> contracts;
    Instrument want;
  };
  Instrument aapl;
  aapl.id = "265598";
  aapl.symbol = "AAPL";
  aapl.description = "APPLE INC";
  aapl.type = "Stock";
  aapl.currency = "USD";
  aapl.priceIncrement = 0.01;
  // The fake's "2000;20240116" comes back as "2000; 20240116", so the mapping puts a space after
  // each semicolon.
  aapl.tradingHours = "20240115:0400-20240115:2000; 20240116:CLOSED";
  Instrument bare = aapl;
  bare.description = "";
  // A tick of 0 leaves priceIncrement unset and a multiplier of "100" becomes 100. Later, a tick
  // of -1 and the multiplier "1x" both leave their fields unset.
  bare.priceIncrement.reset();
  bare.multiplier = 100;
  bare.tradingHours = "";
  Instrument odd = bare;
  odd.multiplier.reset();
  odd.type = "Other(\"XYZ\")";
  odd.currency = "";
  const FakeContract apple =
      fake_contract(265598, "APPLE INC", 0.01, "", "20240115:0400-20240115:2000;20240116:CLOSED");
  FakeContract odd_contract = fake_contract(265598, "", -1, "1x", "");
  odd_contract.sec_type = "XYZ";
  odd_contract.currency = "";
  Instrument german = aapl;
  german.description = "Größe Technologie AG – 😀";
  german.tradingHours = "";
  german.priceIncrement = 0.05;
  const Case cases[] = {
      {"first of two entries", {apple, fake_contract(1, "SECOND", 0.05, "", "")}, aapl},
      // The fake sends the long name as TWS does: escaped from 153 on.
      {"long name beyond ASCII", {fake_contract(265598, "Größe Technologie AG – 😀", 0.05, "", "")}, german},
      {"no tick, multiplier 100, no name or hours", {fake_contract(265598, "", 0, "100", "")}, bare},
      {"odd type, unreadable multiplier, negative tick", {odd_contract}, odd},
  };
  for (int version : {176, 164, 100}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(version));
      auto o = fake_tws_at(version);
      o.contracts = c.contracts;
      ConnectedFake s(o);
      auto got = ibkr_instrument_info(*s.client, "AAPL", kWait);
      ASSERT_TRUE(got.ok()) << got.error().message();
      EXPECT_EQ(*got, c.want);
      auto sent = s.fake.received(tws::out::kReqContractData);
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_EQ(sent[0].error, "");
      // The request always asks for a stock routed SMART in USD with conId 0, whatever the case.
      EXPECT_EQ(sent[0].field("symbol"), "AAPL");
      EXPECT_EQ(sent[0].field("secType"), "STK");
      EXPECT_EQ(sent[0].field("exchange"), "SMART");
      EXPECT_EQ(sent[0].field("currency"), "USD");
      EXPECT_EQ(sent[0].field("conId"), "0");
    }
  }
}

TEST(IbkrInstrumentInfo, Failures) {
  struct Case {
    const char* name;
    std::function<Fields(const std::string& req)> reply;  // null: the fake's own answer
    std::set<int> unanswered;
    bool drop_connection;
    std::string want;
  };
  const Case cases[] = {
      {"TWS knows no such contract", nullptr, {}, false,
       "Contract details failed: error 200: No security definition has been found for the request"},
      {"end marker alone", [](const std::string& req) { return Fields{{"52", "1", req}}; }, {9}, false,
       "No contract found for aApL"},
      {"unexpected reply", [](const std::string& req) { return Fields{{"79", req, "0"}}; }, {9}, false,
       "Contract details failed: unexpected message: 79|1073741824|0"},
      {"unreadable entry", [](const std::string& req) { return Fields{{"10", req, "AAPL"}}; }, {9}, false, ""},
      {"no reply in time", nullptr, {9}, false, "Contract details failed: no reply from TWS within 50 ms"},
      {"connection closes", nullptr, {9}, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto o = fake_tws_at(176);
    o.unanswered = c.unanswered;
    ConnectedFake s(o);
    std::jthread answer;
    if (c.reply) {
      answer = s.answer(tws::out::kReqContractData,
                        [&](const testservers::Received& r) { return c.reply(r.field("reqId")); });
    } else if (c.drop_connection) {
      answer = std::jthread([&] {
        if (s.fake.wait_for_message(tws::out::kReqContractData)) s.fake.drop_connections();
      });
    }
    // Only cases whose request is left unanswered, with no script and no drop, must run out; they
    // get 50 ms, and the rest get the generous wait.
    const bool waits_out = c.unanswered.size() && !c.reply && !c.drop_connection;
    auto got = ibkr_instrument_info(*s.client, "aApL", waits_out ? 50ms : kWait);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().kind(), Error::Kind::Config);
    if (!c.want.empty()) {
      EXPECT_EQ(got.error().message(), c.want);
    } else {
      // The client's own text follows: a decode failure, or why the connection closed.
      EXPECT_TRUE(got.error().message().starts_with("Contract details failed: ")) << got.error().message();
    }
  }
}

// Only the exact uppercase codes have names. Anything else, lowercase or empty included, becomes
// Other with the code quoted, with quote, backslash and newline escaped: A"B\C plus a newline
// comes out as Other("A\"B\\C\n").
TEST(SecurityTypeName, IbCodesAndOthers) {
  const std::pair<const char*, const char*> cases[] = {
      {"STK", "Stock"},      {"OPT", "Option"},         {"FUT", "Future"},     {"IND", "Index"},
      {"FOP", "FuturesOption"}, {"CASH", "ForexPair"},  {"BAG", "Spread"},     {"WAR", "Warrant"},
      {"BOND", "Bond"},      {"CMDTY", "Commodity"},    {"NEWS", "News"},      {"FUND", "MutualFund"},
      {"CRYPTO", "Crypto"},  {"CFD", "CFD"},            {"stk", "Other(\"stk\")"}, {"", "Other(\"\")"},
      {"A\"B\\C\n", "Other(\"A\\\"B\\\\C\\n\")"},
  };
  for (const auto& [code, name] : cases) EXPECT_EQ(security_type_name(code), name) << code;
}

}  // namespace
}  // namespace qorvane
