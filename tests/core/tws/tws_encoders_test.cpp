// Golden field lists of every request the terminal sends, written by hand
// from IB's published protocol, at 176 and at each lower version whose
// layout differs; each is also checked against the fake TWS's own reading
// of the layout.
#include "tws/tws_encoders.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tws/tws_message.hpp"
#include "testservers/tws/fake_tws.hpp"

namespace qorvane::tws {
namespace {

using Fields = std::vector<std::string>;

Fields fields_of(const Result<std::string>& frame) {
  EXPECT_TRUE(frame.ok()) << (frame.ok() ? "" : frame.error().message());
  if (!frame.ok()) return {};
  auto fields = frame_fields(*frame);
  EXPECT_TRUE(fields.ok());
  return fields.ok() ? *fields : Fields{};
}

Fields join(std::initializer_list<Fields> parts) {
  Fields out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A limit buy of 10 AAPL at 150.25, day order, for DU111, order id 7.
NewOrder limit_buy() { return NewOrder{"BUY", 10, "LMT", 150.25, "DAY", "DU111"}; }

// PLACE_ORDER, section by section, as IB lays it out.
const Fields kContract = {"0", "AAPL", "STK", "", "0", "", "", "SMART", "", "USD", "", "", "", ""};
const Fields kOrderMain = {"BUY", "10", "LMT", "150.25", ""};
const Fields kExtended = {"DAY", "", "DU111", "", "0", "", "1", "0", "0", "0", "0", "0", "0", "0",
                          // shares allocation, discretionary amount, good after/till, FA group/method/percentage/profile
                          "", "0", "", "", "", "", "", ""};
const Fields kShortSaleToPegged = {
    "0", "", "-1",                                   // short sale slot, designated location, exempt code
    "0", "", "", "0", "", "", "0", "0", "", "0",     // OCA type .. auction strategy
    "", "", "", "", "",                              // starting price .. stock range upper
    "0",                                             // override percentage constraints
    "", "", "", "",                                  // volatility, type, delta-neutral type, aux price
    "0", "", "", "",                                 // continuous update, reference price type, trail stop, trailing %
    "", "", "", "", "", "",                          // scale sizes, increment, table, active start/stop
    "", "0", "", "", "0", "0", "", "", "0", "", "0", "0", "0"};  // hedge .. randomize price
const Fields kPeggedToBenchmark = {"0", "", "", "", "", "", "", "0"};  // 102: conditions, adjusted order

Fields place_order_176() {
  return join({{"3", "7"}, kContract, kOrderMain, kExtended, {""} /* model code */, kShortSaleToPegged,
               kPeggedToBenchmark, {"", "", ""} /* ext operator, soft dollar tier */, {""} /* cash qty */,
               {"", "", "", ""} /* MiFID II */, {"0", "0", "0"} /* auto price for hedge, container, D-peg */,
               {"", "", ""} /* price management algo, duration, post to ATS */, {"0"} /* auto cancel parent */,
               {"", ""} /* advanced error override, manual order time */});
}

TEST(TwsEncoders, PlaceOrderGoldenListsByVersion) {
  const Fields at176 = place_order_176();
  const Fields at145 = join({{"3", "7"}, kContract, kOrderMain, kExtended, {""}, kShortSaleToPegged,
                             kPeggedToBenchmark, {"", "", ""}, {""}, {"", "", "", ""}, {"0", "0"}});
  const Fields at131 = join({{"3", "45", "7"}, kContract, kOrderMain, kExtended, {""}, kShortSaleToPegged,
                             kPeggedToBenchmark, {"", "", ""}, {""}});
  const Fields at100 = join({{"3", "45", "7"}, kContract, kOrderMain, kExtended, kShortSaleToPegged});
  struct Case {
    int version;
    const Fields& golden;
    std::size_t count;
  };
  // A plain limit stock order has 115 fields from 169 to 176.
  for (const Case& c : {Case{176, at176, 115}, Case{169, at176, 115}, Case{145, at145, 108},
                        Case{131, at131, 103}, Case{100, at100, 90}}) {
    SCOPED_TRACE(c.version);
    const Fields got = fields_of(encode_place_order(c.version, 7, us_stock("AAPL"), limit_buy()));
    EXPECT_EQ(got, c.golden);
    EXPECT_EQ(got.size(), c.count);
    const auto fake = testservers::decode_client_message(c.version, got);
    EXPECT_EQ(fake.error, "");
    EXPECT_EQ(fake.field("lmtPrice"), "150.25");
    EXPECT_EQ(fake.field("account"), "DU111");
  }
}

TEST(TwsEncoders, PlaceOrderVariants) {
  // A market order sends no limit price; a fractional quantity needs 101.
  NewOrder market{"SELL", 2.5, "MKT", std::nullopt, "GTC", "DU222"};
  const Fields got = fields_of(encode_place_order(176, 8, us_stock("MSFT"), market));
  const auto fake = testservers::decode_client_message(176, got);
  EXPECT_EQ(fake.error, "");
  EXPECT_EQ(fake.field("lmtPrice"), "");
  EXPECT_EQ(fake.field("totalQuantity"), "2.5");
  EXPECT_EQ(fake.field("tif"), "GTC");
  EXPECT_EQ(fake.field("action"), "SELL");

  auto refused = encode_place_order(100, 8, us_stock("MSFT"), market);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(), "server version 100 does not support fractional quantities (needs 101)");

  auto nul = encode_place_order(176, 8, us_stock(std::string("A\0B", 3)), limit_buy());
  ASSERT_FALSE(nul.ok());
  EXPECT_NE(nul.error().message().find("NUL"), std::string::npos);
}

TEST(TwsEncoders, RequestGoldenLists) {
  const Fields contract_data_core = {"9", "8", "1073741830", "0", "AAPL", "STK", "", "0", "", "",
                                     "SMART", "", "USD", "", "", "0", "", ""};
  struct Case {
    const char* name;
    int version;
    Result<std::string> frame;
    Fields golden;
  };
  Case cases[] = {
      {"START_API", 176, encode_start_api(176, 2001), {"71", "2", "2001", ""}},
      {"REQ_MANAGED_ACCTS", 176, encode_req_managed_accts(), {"17", "1"}},
      {"REQ_POSITIONS", 176, encode_req_positions(176), {"61", "1"}},
      {"CANCEL_POSITIONS", 176, encode_cancel_positions(176), {"64", "1"}},
      {"REQ_ACCOUNT_SUMMARY", 176, encode_req_account_summary(176, 1073741825, "All", "NetLiquidation,$LEDGER:ALL"),
       {"62", "1", "1073741825", "All", "NetLiquidation,$LEDGER:ALL"}},
      {"CANCEL_ACCOUNT_SUMMARY", 176, encode_cancel_account_summary(176, 1073741825), {"63", "1", "1073741825"}},
      {"REQ_ALL_OPEN_ORDERS", 176, encode_req_all_open_orders(), {"16", "1"}},
      {"CANCEL_ORDER", 176, encode_cancel_order(176, 7), {"4", "1", "7", ""}},
      {"CANCEL_ORDER", 169, encode_cancel_order(169, 7), {"4", "1", "7", ""}},
      {"CANCEL_ORDER", 145, encode_cancel_order(145, 7), {"4", "1", "7"}},
      {"CANCEL_ORDER", 100, encode_cancel_order(100, 7), {"4", "1", "7"}},
      {"REQ_PNL", 176, encode_req_pnl(176, 1073741826, "DU111", ""), {"92", "1073741826", "DU111", ""}},
      {"REQ_PNL", 127, encode_req_pnl(127, 1073741826, "DU111", ""), {"92", "1073741826", "DU111", ""}},
      {"CANCEL_PNL", 176, encode_cancel_pnl(176, 1073741826), {"93", "1073741826"}},
      {"REQ_MATCHING_SYMBOLS", 176, encode_req_matching_symbols(176, 1073741827, "app"),
       {"81", "1073741827", "app"}},
      {"REQ_CONTRACT_DATA", 176, encode_req_contract_data(176, 1073741830, us_stock("AAPL")),
       join({contract_data_core, {""}})},
      {"REQ_CONTRACT_DATA", 169, encode_req_contract_data(169, 1073741830, us_stock("AAPL")), contract_data_core},
      {"REQ_CONTRACT_DATA", 100, encode_req_contract_data(100, 1073741830, us_stock("AAPL")), contract_data_core},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(c.version));
    const Fields got = fields_of(c.frame);
    EXPECT_EQ(got, c.golden);
    EXPECT_EQ(testservers::decode_client_message(c.version, got).error, "");
  }
}

TEST(TwsEncoders, StartApiAtEveryVersionCarriesTheCapabilitiesField) {
  for (int v : {100, 131, 145, 169, 176}) EXPECT_EQ(fields_of(encode_start_api(v, 5)), (Fields{"71", "2", "5", ""}));
}

TEST(TwsEncoders, RequestsTooNewForTheServerAreRefused) {
  struct Case {
    Result<std::string> frame;
    const char* text;
  };
  Case cases[] = {
      {encode_req_pnl(126, 1, "DU1", ""), "server version 126 does not support PnL requests (needs 127)"},
      {encode_req_matching_symbols(107, 1, "a"), "server version 107 does not support matching symbols (needs 108)"},
      {encode_req_positions(66), "server version 66 does not support positions (needs 67)"},
      {encode_req_account_summary(66, 1, "All", "x"), "server version 66 does not support account summary (needs 67)"},
  };
  for (auto& c : cases) {
    ASSERT_FALSE(c.frame.ok()) << c.text;
    EXPECT_EQ(c.frame.error().message(), c.text);
  }
}

TEST(TwsEncoders, HandshakeAdvertisesTheRangeWhoseLayoutsWeSpeak) {
  EXPECT_EQ(encode_handshake(), std::string("API\0\0\0\0\x09v100..176", 17));
}

}  // namespace
}  // namespace qorvane::tws
