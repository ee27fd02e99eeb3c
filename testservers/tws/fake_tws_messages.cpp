// The server messages the fake sends, field by field, in the layout of the
// server version it plays, with the values TWS writes for a plain stock
// order (empty for unset numbers, "None" for no delta-neutral type).
#include <fmt/format.h>

#include "testservers/tws/fake_tws.hpp"

namespace qorvane::testservers::fake_tws_messages {
namespace {

std::string num(double v) { return fmt::format("{}", v); }
std::string num(std::int64_t v) { return std::to_string(v); }
std::int64_t perm_id_of(const FakeOrder& o) { return o.perm_id != 0 ? o.perm_id : 1000000 + o.order_id; }
// Quantities: whole numbers before version 101, decimals from then on.
std::string qty(int version, double v) {
  return version < 101 ? std::to_string(static_cast<long long>(v)) : fmt::format("{}", v);
}

}  // namespace

std::string ascii7_text(int version, const std::string& text) {
  if (version < 153) return text;
  std::string out;
  out.reserve(text.size());
  auto escape = [&](unsigned unit) { out += fmt::format("\\u{:04x}", unit); };
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    // The fake is given UTF-8; Java escapes UTF-16 code units.
    const std::size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    char32_t cp = len == 1 ? 0xFFFD : c & (0x7F >> len);
    for (std::size_t k = 1; k < len && i + k < text.size(); ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    if (cp >= 0x10000) {
      escape(0xD800 + ((cp - 0x10000) >> 10));
      escape(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      escape(cp);
    }
    i += len;
  }
  return out;
}

std::vector<std::string> open_order(int v, const FakeOrder& o, int client_id) {
  std::vector<std::string> f;
  auto add = [&](std::string s) { f.push_back(std::move(s)); };
  add("5");
  if (v < 145) add("34");
  add(num(std::int64_t{o.order_id}));
  // Contract.
  add(num(std::int64_t{265598}));
  add(o.symbol);
  add("STK");
  add("");
  add("0");
  add("");
  add("");
  add("SMART");
  add("USD");
  add(o.symbol);
  add("NMS");
  // Order.
  add(o.action);
  add(qty(v, o.quantity));
  add(o.order_type);
  add(o.limit_price ? num(*o.limit_price) : "");
  add("0");  // aux price
  add(o.tif);
  add("");  // OCA group
  add(o.account);
  add("");   // open/close
  add("0");  // origin
  add("");   // order ref
  add(num(std::int64_t{o.client_id.value_or(client_id)}));
  add(num(perm_id_of(o)));
  add("0");  // outside RTH
  add("0");  // hidden
  add("0");  // discretionary amount
  add("");   // good after time
  add("");   // shares allocation
  add("");   // FA group
  add("");   // FA method
  add("");   // FA percentage
  add("");   // FA profile
  if (v >= 103) add("");  // model code
  add("");   // good till date
  add("");   // rule 80A
  add("");   // percent offset
  add("");   // settling firm
  add("0");  // short sale slot
  add("");   // designated location
  add("-1"); // exempt code
  add("0");  // auction strategy
  add("");   // starting price
  add("");   // stock ref price
  add("");   // delta
  add("");   // stock range lower
  add("");   // stock range upper
  add("");   // display size
  add("0");  // block order
  add("0");  // sweep to fill
  add("0");  // all or none
  add("");   // min qty
  add("3");  // OCA type
  add("0");  // e-trade only
  add("0");  // firm quote only
  add("");   // NBBO price cap
  add("0");  // parent id
  add("0");  // trigger method
  add("");   // volatility
  add("0");  // volatility type
  add("None");  // delta-neutral order type: TWS writes None, so its eight fields follow
  add("");      // delta-neutral aux price
  add("0");     // delta-neutral con id
  add("");      // delta-neutral settling firm
  add("");      // delta-neutral clearing account
  add("");      // delta-neutral clearing intent
  add("");      // delta-neutral open/close
  add("0");     // delta-neutral short sale
  add("0");     // delta-neutral short sale slot
  add("");      // delta-neutral designated location
  add("0");  // continuous update
  add("");   // reference price type
  add("");   // trail stop price
  add("");   // trailing percent
  add("");   // basis points
  add("");   // basis points type
  add("");   // combo legs description
  add("0");  // combo legs
  add("0");  // order combo legs
  add("0");  // smart combo routing params
  add("");   // scale init level size
  add("");   // scale subs level size
  add("");   // scale price increment
  add("");   // hedge type
  add("0");  // opt out smart routing
  add("");   // clearing account
  add("IB"); // clearing intent
  add("0");  // not held
  add("0");  // delta-neutral contract
  add("");   // algo strategy
  add("0");  // solicited
  add("0");  // what-if
  add(o.status);
  if (v >= 142) {
    for (int i = 0; i < 6; ++i) add("1.7976931348623157E308");  // margins before and changes
  }
  add("1.7976931348623157E308");  // init margin after
  add("1.7976931348623157E308");  // maint margin after
  add("1.7976931348623157E308");  // equity with loan after
  add("1.7976931348623157E308");  // commission
  add("1.7976931348623157E308");  // min commission
  add("1.7976931348623157E308");  // max commission
  add("");                         // commission currency
  add("");                         // warning text
  add("0");  // randomize size
  add("0");  // randomize price
  if (v >= 102) {
    add("0");     // conditions
    add("None");  // adjusted order type
    add("1.7976931348623157E308");  // trigger price
    add("1.7976931348623157E308");  // trail stop price
    add("1.7976931348623157E308");  // limit price offset
    add("1.7976931348623157E308");  // adjusted stop price
    add("1.7976931348623157E308");  // adjusted stop limit price
    add("1.7976931348623157E308");  // adjusted trailing amount
    add("0");                        // adjustable trailing unit
  }
  if (v >= 106) {
    add("");
    add("");
    add("");
  }
  if (v >= 111) add("1.7976931348623157E308");  // cash qty
  if (v >= 141) add("0");
  if (v >= 145) add("0");
  if (v >= 148) add("0");
  if (v >= 151) add("");
  if (v >= 158) add("2147483647");
  if (v >= 160) add("2147483647");
  if (v >= 162) add("0");
  if (v >= 170) {
    add("2147483647");
    add("2147483647");
    add("1.7976931348623157E308");
    add("1.7976931348623157E308");
    add("1.7976931348623157E308");
  }
  return f;
}

std::vector<std::string> order_status(int v, const FakeOrder& o, int client_id) {
  std::vector<std::string> f{"3"};
  if (v < 131) f.push_back("6");
  const std::string status = o.status_after.value_or(o.status);
  f.insert(f.end(), {std::to_string(o.order_id), status, qty(v, o.filled), qty(v, o.remaining),
                     num(o.avg_fill_price), num(perm_id_of(o)), "0", num(o.filled > 0 ? o.avg_fill_price : 0.0),
                     std::to_string(o.client_id.value_or(client_id)), ""});
  if (v >= 131) f.push_back("0");
  return f;
}

std::vector<std::string> position(int v, int message_version, const FakePosition& p) {
  std::vector<std::string> f{"61", std::to_string(message_version), p.account, num(p.con_id), p.symbol, p.sec_type,
                             "", "0", "", "", "NASDAQ", p.currency, p.symbol};
  if (message_version >= 2) f.push_back("NMS");
  f.push_back(qty(v, p.position));
  if (message_version >= 3) f.push_back(num(p.avg_cost));
  return f;
}

std::vector<std::string> error(int v, std::int32_t id, std::int32_t code, const std::string& text) {
  std::vector<std::string> f{"4", "2", std::to_string(id), std::to_string(code), ascii7_text(v, text)};
  if (v >= 166) f.push_back("");
  return f;
}

std::vector<std::string> pnl(int v, std::int32_t req_id, const FakePnl& p) {
  std::vector<std::string> f{"94", std::to_string(req_id), num(p.daily)};
  if (v >= 129) f.push_back(num(p.unrealized));
  if (v >= 135) f.push_back(num(p.realized));
  return f;
}

std::vector<std::string> symbol_samples(int v, std::int32_t req_id, const std::vector<FakeSymbol>& symbols) {
  std::vector<std::string> f{"79", std::to_string(req_id), std::to_string(symbols.size())};
  for (const auto& s : symbols) {
    f.insert(f.end(), {num(s.con_id), s.symbol, s.sec_type, s.primary_exchange, s.currency,
                       std::to_string(s.derivative_sec_types.size())});
    f.insert(f.end(), s.derivative_sec_types.begin(), s.derivative_sec_types.end());
    if (v >= 176) {
      f.push_back(s.description);
      f.push_back(s.issuer_id);
    }
  }
  return f;
}

std::vector<std::string> contract_data(int v, std::int32_t req_id, const FakeContract& c) {
  std::vector<std::string> f{"10"};
  if (v < 164) f.push_back("8");
  f.insert(f.end(), {std::to_string(req_id), c.symbol, c.sec_type, "", "0", "", "SMART", c.currency, c.symbol,
                     "NMS", "NMS", num(c.con_id), num(c.min_tick)});
  if (v >= 110 && v < 164) f.push_back("1");  // size multiplier
  f.insert(f.end(), {c.multiplier, "ACTIVETIM,LMT,MKT", "SMART,NASDAQ,ARCA", "1", "0", ascii7_text(v, c.long_name),
                     "NASDAQ", "", "Technology", "Computers", "Computers", "US/Eastern", c.trading_hours,
                     "20240115:0930-20240115:1600", "", ""});
  f.insert(f.end(), {"1", "ISIN", "US0378331005"});  // sec id list
  if (v >= 121) f.push_back("1");                    // agg group
  if (v >= 122) {
    f.push_back("");
    f.push_back("");
  }
  if (v >= 126) f.push_back("26,26");
  if (v >= 134) f.push_back("");
  if (v >= 152) f.push_back("COMMON");
  if (v >= 163 && v < 164) f.push_back("0.0001");
  if (v >= 164) f.insert(f.end(), {"0.0001", "0.0001", "100"});
  return f;
}

std::vector<std::string> execution(int v, std::int32_t req_id, std::int32_t order_id, const std::string& symbol,
                                   const std::string& exec_id, double shares, double price, int client_id) {
  std::vector<std::string> f{"11"};
  if (v < 136) f.push_back("10");
  f.insert(f.end(), {std::to_string(req_id), std::to_string(order_id), "265598", symbol, "STK", "", "0", "", "",
                     "ISLAND", "USD", symbol, "NMS", exec_id, "20240115  09:31:02", "DU111", "ISLAND", "BOT",
                     qty(v, shares), num(price), std::to_string(1000000 + order_id), std::to_string(client_id), "0", qty(v, shares),
                     num(price), "", "", ""});
  if (v >= 103) f.push_back("");
  if (v >= 136) f.push_back("2");
  return f;
}

std::vector<std::string> commission_report(const std::string& exec_id, double commission) {
  return {"59", "1", exec_id, num(commission), "USD", "1.7976931348623157E308", "1.7976931348623157E308", "0"};
}

}  // namespace qorvane::testservers::fake_tws_messages
