// What the fake expects of each client message at each server version: the
// names of its fields in order, each with the versions it exists in. A
// message whose field count or values do not fit is recorded with an error.
#include <charconv>
#include <climits>
#include <string_view>

#include <fmt/format.h>

#include "testservers/tws/fake_tws.hpp"

namespace qorvane::testservers {
namespace {

// One field of a client message layout: it is expected at server version v only when from <= v <=
// to, both ends included, so a slot with neither bound set is present at every version.
struct Slot {
  const char* name;
  int from = 0;        // first server version with the field
  int to = INT_MAX;    // last server version with the field
};

// PLACE_ORDER for a stock order without combo legs, conditions, algo
// parameters, scale, hedge or delta-neutral parts.
constexpr Slot kPlaceOrder[] = {
    {"msgId"}, {"version", 0, 144}, {"orderId"},
    {"conId"}, {"symbol"}, {"secType"}, {"lastTradeDateOrContractMonth"}, {"strike"}, {"right"}, {"multiplier"},
    {"exchange"}, {"primaryExchange"}, {"currency"}, {"localSymbol"}, {"tradingClass"}, {"secIdType"}, {"secId"},
    {"action"}, {"totalQuantity"}, {"orderType"}, {"lmtPrice"}, {"auxPrice"},
    {"tif"}, {"ocaGroup"}, {"account"}, {"openClose"}, {"origin"}, {"orderRef"}, {"transmit"}, {"parentId"},
    {"blockOrder"}, {"sweepToFill"}, {"displaySize"}, {"triggerMethod"}, {"outsideRth"}, {"hidden"},
    {"sharesAllocation"}, {"discretionaryAmt"}, {"goodAfterTime"}, {"goodTillDate"}, {"faGroup"}, {"faMethod"},
    {"faPercentage"}, {"faProfile", 0, 176}, {"modelCode", 103},
    {"shortSaleSlot"}, {"designatedLocation"}, {"exemptCode"},
    {"ocaType"}, {"rule80A"}, {"settlingFirm"}, {"allOrNone"}, {"minQty"}, {"percentOffset"}, {"eTradeOnly"},
    {"firmQuoteOnly"}, {"nbboPriceCap"}, {"auctionStrategy"}, {"startingPrice"}, {"stockRefPrice"}, {"delta"},
    {"stockRangeLower"}, {"stockRangeUpper"}, {"overridePercentageConstraints"},
    {"volatility"}, {"volatilityType"}, {"deltaNeutralOrderType"}, {"deltaNeutralAuxPrice"},
    {"continuousUpdate"}, {"referencePriceType"}, {"trailStopPrice"}, {"trailingPercent"},
    {"scaleInitLevelSize"}, {"scaleSubsLevelSize"}, {"scalePriceIncrement"}, {"scaleTable"}, {"activeStartTime"},
    {"activeStopTime"}, {"hedgeType"}, {"optOutSmartRouting"}, {"clearingAccount"}, {"clearingIntent"},
    {"notHeld"}, {"deltaNeutralContractPresent"}, {"algoStrategy"}, {"algoId"}, {"whatIf"}, {"miscOptions"},
    {"solicited"}, {"randomizeSize"}, {"randomizePrice"},
    {"conditionsCount", 102}, {"adjustedOrderType", 102}, {"triggerPrice", 102}, {"lmtPriceOffset", 102},
    {"adjustedStopPrice", 102}, {"adjustedStopLimitPrice", 102}, {"adjustedTrailingAmount", 102},
    {"adjustableTrailingUnit", 102}, {"extOperator", 105}, {"softDollarTierName", 106},
    {"softDollarTierValue", 106}, {"cashQty", 111}, {"mifid2DecisionMaker", 138}, {"mifid2DecisionAlgo", 138},
    {"mifid2ExecutionTrader", 139}, {"mifid2ExecutionAlgo", 139}, {"dontUseAutoPriceForHedge", 141},
    {"isOmsContainer", 145}, {"discretionaryUpToLimitPrice", 148}, {"usePriceMgmtAlgo", 151},
    {"duration", 158}, {"postToAts", 160}, {"autoCancelParent", 162}, {"advancedErrorOverride", 166},
    {"manualOrderTime", 169},
};

// Below version 72 this message must have exactly three fields, since optionalCapabilities is not
// counted there.
constexpr Slot kStartApi[] = {{"msgId"}, {"version"}, {"clientId"}, {"optionalCapabilities", 72}};
// Shared by several message ids in kLayouts; each of them carries nothing after its version field.
constexpr Slot kVersionOnly[] = {{"msgId"}, {"version"}};
constexpr Slot kReqAccountSummary[] = {{"msgId"}, {"version"}, {"reqId"}, {"group"}, {"tags"}};
constexpr Slot kCancelAccountSummary[] = {{"msgId"}, {"version"}, {"reqId"}};
constexpr Slot kCancelOrder[] = {{"msgId"}, {"version"}, {"orderId"}, {"manualOrderCancelTime", 169}};
// These last layouts have no version field, so reqId follows msgId directly.
constexpr Slot kReqPnl[] = {{"msgId"}, {"reqId"}, {"account"}, {"modelCode"}};
constexpr Slot kCancelPnl[] = {{"msgId"}, {"reqId"}};
constexpr Slot kReqMatchingSymbols[] = {{"msgId"}, {"reqId"}, {"pattern"}};
// With issuerId counted only from 176, a message at version 176 must have 19 fields and one at 175
// must have 18.
constexpr Slot kReqContractData[] = {
    {"msgId"}, {"version"}, {"reqId"}, {"conId"}, {"symbol"}, {"secType"}, {"lastTradeDateOrContractMonth"},
    {"strike"}, {"right"}, {"multiplier"}, {"exchange"}, {"primaryExchange"}, {"currency"}, {"localSymbol"},
    {"tradingClass"}, {"includeExpired"}, {"secIdType"}, {"secId"}, {"issuerId", 176},
};

// Minimum server version of a request: older servers refuse it.
struct Layout {
  // Compared with the integer in the message's first field.
  int msg_id;
  // Points into one of the static slot arrays above; count is that array's length.
  const Slot* slots;
  std::size_t count;
  // A message whose id matches but whose server version is below this is refused before its fields
  // are counted.
  int min_version = 0;
};

// Takes the array by reference so that N, and with it count, comes from the array's own type and
// cannot drift from its contents.
template <std::size_t N>
constexpr Layout layout(int id, const Slot (&slots)[N], int min_version = 0) {
  return Layout{id, slots, N, min_version};
}

// Searched by a linear scan in decode_client_message, one entry per message id; several ids may
// point at the same slot array.
constexpr Layout kLayouts[] = {
    layout(3, kPlaceOrder),
    layout(4, kCancelOrder),
    layout(9, kReqContractData),
    layout(16, kVersionOnly),
    layout(17, kVersionOnly),
    layout(61, kVersionOnly, 67),
    layout(62, kReqAccountSummary, 67),
    layout(63, kCancelAccountSummary, 67),
    layout(64, kVersionOnly, 67),
    layout(71, kStartApi),
    layout(81, kReqMatchingSymbols, 108),
    layout(92, kReqPnl, 127),
    layout(93, kCancelPnl, 127),
};

// True only when the whole of s parses as a long long: "12" passes, while "" fails, "12.5" fails
// because parsing stops at the dot, "+5" fails because from_chars takes no plus sign, and a value
// out of range fails on its error code.
bool is_integer(std::string_view s) {
  long long v;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return !s.empty() && ec == std::errc() && p == s.data() + s.size();
}

// The same whole-string test for a double: "1.5" and "1e3" pass, while "1,5" and " 1" fail.
bool is_number(std::string_view s) {
  double v;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return !s.empty() && ec == std::errc() && p == s.data() + s.size();
}

// The values a plain stock order must have where the layout would grow:
// the fake takes no other kind of order.
std::string check_place_order(int version, const Received& r) {
  // Goes through Received::field, which returns an empty string for a name the layout lacks, so a
  // test against "" also passes when the field is absent at this version.
  auto is = [&](const char* name, std::string_view want) { return r.field(name) == want; };
  if (!is("secType", "STK")) return "secType is not STK";
  if (!is("deltaNeutralOrderType", "")) return "delta-neutral order";
  if (!is("scalePriceIncrement", "")) return "scale order";
  if (!is("hedgeType", "")) return "hedge order";
  if (!is("algoStrategy", "")) return "algo order";
  if (!is("deltaNeutralContractPresent", "0")) return "delta-neutral contract";
  // Below 102 the layout has no conditionsCount and field() would return "", which is not "0", so
  // the version guard is needed.
  if (version >= 102 && !is("conditionsCount", "0")) return "order conditions";
  const std::string qty = r.field("totalQuantity");
  // At version 100 a quantity of "10.5" is refused as not whole; at 101 the same text passes.
  if (version < 101 ? !is_integer(qty) : !is_number(qty))
    return fmt::format("totalQuantity \"{}\" is not a {}", qty, version < 101 ? "whole number" : "number");
  if (!is_integer(r.field("orderId"))) return "orderId is not an integer";
  const std::string type = r.field("orderType");
  // Only LMT and MKT are examined; any other order type passes both price checks.
  if (type == "LMT" && !is_number(r.field("lmtPrice"))) return "LMT order without a limit price";
  if (type == "MKT" && !r.field("lmtPrice").empty()) return "MKT order with a limit price";
  // An empty string means no fault, and the caller stores it as the message's error unchanged.
  return {};
}

}  // namespace

// Walks names and fields together up to the shorter of the two and returns the first match. names
// stays empty unless decoding matched a layout, so until then every lookup yields "", which cannot
// be told apart from a field sent empty.
std::string Received::field(const std::string& name) const {
  for (std::size_t i = 0; i < names.size() && i < fields.size(); ++i)
    if (names[i] == name) return fields[i];
  return {};
}

// Each failed step returns early with the fields kept, the error set and names left empty. The
// steps run in order: read the id, find the layout, check the minimum version, list the fields
// present at this version, compare the counts, then attach the names and check order content.
Received decode_client_message(int version, std::vector<std::string> fields) {
  Received r;
  r.fields = std::move(fields);
  // The id must pass is_integer before stoi reads it.
  if (r.fields.empty() || !is_integer(r.fields[0])) {
    r.error = "no message id";
    return r;
  }
  r.msg_id = std::stoi(r.fields[0]);
  const Layout* found = nullptr;
  // The loop does not stop at a match, so the last layout with this id is the one used.
  for (const auto& l : kLayouts)
    if (l.msg_id == r.msg_id) found = &l;
  if (!found) {
    r.error = fmt::format("unknown message id {}", r.msg_id);
    return r;
  }
  if (version < found->min_version) {
    r.error = fmt::format("message {} needs server version {}", r.msg_id, found->min_version);
    return r;
  }
  std::vector<std::string> names;
  // Builds the names in slot order. For kStartApi, version 71 gives msgId, version and clientId,
  // while version 72 adds optionalCapabilities, so a four-field message at 71 fails the count
  // below.
  for (std::size_t i = 0; i < found->count; ++i) {
    const Slot& s = found->slots[i];
    if (version >= s.from && version <= s.to) names.emplace_back(s.name);
  }
  // Only the count is compared here; field contents are checked only for message 3.
  if (names.size() != r.fields.size()) {
    r.error = fmt::format("message {} has {} fields, the layout of version {} has {}", r.msg_id, r.fields.size(),
                          version, names.size());
    return r;
  }
  // names is set only on this path, after the count matched, so field() can find values only in
  // messages that fit their layout.
  r.names = std::move(names);
  // For other ids the error stays empty once the count matches.
  if (r.msg_id == 3) r.error = check_place_order(version, r);
  return r;
}

}  // namespace qorvane::testservers
