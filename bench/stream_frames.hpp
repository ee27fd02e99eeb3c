// The frames of the dxTrade stream benchmarks: quotes, orders, books,
// prints and a 12,000-instrument list as the server writes them, and a
// mixed stretch of the stream made of them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "trading/account_state.hpp"

namespace qorvane::bench {

// A state with the account "A1" current, so that its orders are kept.
inline AccountState connected_state() {
  AccountState s;
  Account a;
  a.id = "A1";
  // The list holds the one account and the same account is passed as the current one, so order
  // updates carrying "accountId":"A1" belong to it.
  s.apply(StateUpdate::Accounts{{a}, a});
  return s;
}

// The account and body are pasted in as raw JSON, so callers pass a JSON literal such as null or
// "A1" with its quotes. The doubled braces are fmt's escape for literal braces.
inline std::string envelope(std::string_view type, std::string_view account, const std::string& body) {
  return fmt::format(R"({{"type":"{}","accountId":{},"body":{}}})", type, account, body);
}

// A frame as the server writes it: each envelope after its size prefix.
inline std::string frame_of(const std::vector<std::string>& envelopes) {
  // Envelopes are joined as size|text, with '|' between them. For "ab" and "cde" the result is
  // "2|ab|3|cde".
  std::string frame;
  for (const auto& e : envelopes) {
    if (!frame.empty()) frame += '|';
    frame += fmt::format("{}|{}", e.size(), e);
  }
  return frame;
}

inline std::string quotes(int count, int seed) {
  std::string s = "[";
  for (int i = 0; i < count; ++i) {
    if (i) s += ',';
    // The modulo applies before the multiply, so bids step by 0.25 from 50.00 to 149.75. For i=0
    // and seed=1 the bid is 50.25, the ask 50.27 and the mark 50.26.
    double bid = 50.0 + (i * 7 + seed) % 400 * 0.25;
    s += fmt::format(R"({{"symbol":"SYM{}","bid":{:.2f},"ask":{:.2f},"markPrice":{:.3f},"date":{}}})", (i * 13 + seed) % 500,
                     bid, bid + 0.02, bid + 0.01, 1700000000000LL + seed * 1000 + i);
  }
  return s + "]";
}

// The i-th order of a list: one leg, its instrument record kept whole.
inline std::string order(int i) {
  // Quantity is negative when i%3 is 0: i=0 gives -100 and i=1 gives 200. The version cycles 0 to
  // 4, and the instrument SYMi%500 is reused every 500 orders.
  return fmt::format(
      R"({{"orderId":{0},"orderCode":"OC-{0}","version":{1},"clientOrderId":"c-{0}","actionCode":"NEW",)"
      R"("legCount":1,"type":"LIMIT","status":"WORKING","finalStatus":false,"timeInForce":"DAY",)"
      R"("orderChainId":{0},"quantity":{2},"limitPrice":{3:.2f},"filledQuantity":0,"remainingQuantity":{2},)"
      R"("createdTime":{4},"modifiedTime":{5},"legs":[{{"instrument":"SYM{6}","positionEffect":"OPENING",)"
      R"("price":{3:.2f},"legRatio":1,"quantity":{2},"filledQuantity":0,"remainingQuantity":{2},"averagePrice":0}}],)"
      R"("instruments":{{"SYM{6}":{{"symbol":"SYM{6}","type":"STOCK","currency":"USD"}}}}}})",
      500000 + i, i % 5, (i % 7 + 1) * (i % 3 ? 100 : -100), 10.0 + i * 0.37, 1700000000000LL + i * 1000,
      1700000000500LL + i * 1000, i % 500);
}

inline std::string orders(int count) {
  std::string s = "[";
  for (int i = 0; i < count; ++i) {
    if (i) s += ',';
    s += order(i);
  }
  return s + "]";
}

inline std::string ladder(int books, int levels) {
  std::string s = "[";
  for (int b = 0; b < books; ++b) {
    if (b) s += ',';
    // Books come in pairs per symbol: b=0 is SYM0 with ORDER and b=1 is SYM0 with
    // COMPOSITE_REGIONAL.
    s += fmt::format(R"({{"orderBookSymbol":{{"symbol":"SYM{}","modelFilter":"{}"}},)", b / 2,
                     b % 2 ? "COMPOSITE_REGIONAL" : "ORDER");
    for (const char* side : {"bids", "asks"}) {
      s += fmt::format(R"("{}":[)", side);
      for (int l = 0; l < levels; ++l) {
        if (l) s += ',';
        s += fmt::format(R"({{"price":{:.2f},"size":{},"marketMakerTOs":[{{"exchangeCode":"NSDQ","size":{}}},)"
                         R"({{"exchangeCode":"ARCA","size":{}}}]}})",
                         100.0 + (side[0] == 'b' ? -l : l) * 0.01, (l + 1) * 100, (l + 1) * 60, (l + 1) * 40);
      }
      // The bids array is followed by a comma before the asks, and the asks array ends the book's
      // fields.
      s += side[0] == 'b' ? "]," : "]";
    }
    s += "}";
  }
  return s + "]";
}

inline std::string prints(int symbols, int per_symbol) {
  std::string s = "[";
  for (int g = 0; g < symbols; ++g) {
    if (g) s += ',';
    s += fmt::format(R"({{"symbol":"SYM{}","list":[)", g);
    for (int i = 0; i < per_symbol; ++i) {
      if (i) s += ',';
      // Within each symbol the prints are 37 ms apart and alternate exchange P and Q. Every symbol
      // group gets the same prints.
      s += fmt::format(R"({{"time":{},"exchangeCode":"{}","price":{:.2f},"size":{},"type":"TRADE"}})",
                       1700000000000LL + i * 37, i % 2 ? "Q" : "P", 100.0 + i * 0.01, (i % 9 + 1) * 10);
    }
    s += "]}";
  }
  return s + "]";
}

// The i-th instrument of the list, with every field the server fills.
inline std::string instrument(int i) {
  // The cusip is zero-padded to nine digits: i=0 gives "000012345".
  return fmt::format(
      R"({{"id":{0},"symbol":"S{0}","description":"Sample Instrument {0} Common Stock Class A","type":"STOCK",)"
      R"("subtype":"COMMON","currency":"USD","currencyPrecision":2,"precision":2,"pipsSize":0.01,)"
      R"("quantityIncrement":1,"quantityPrecision":0,"priceIncrement":0.01,"lotSize":1,"multiplier":1,)"
      R"("open":true,"tradingHours":"09:30-16:00 America/New_York",)"
      R"("additionalFields":{{"exchange":"XNAS","cusip":"{1:09}","sector":"Technology","marginable":"true"}}}})",
      100000 + i, 37 * i + 12345);
}

inline std::string instruments(int count) {
  std::string s = "[";
  for (int i = 0; i < count; ++i) {
    if (i) s += ',';
    s += instrument(i);
  }
  return s + "]";
}

struct Frame {
  std::string name;
  std::string text;
  std::vector<std::string_view> envelopes;  // the JSON parts, for the bare parses
};

inline Frame make_frame(std::string name, std::vector<std::string> envelopes) {
  Frame f{std::move(name), frame_of(envelopes), {}};
  // The envelope views are recovered by reading each decimal size up to its '|', taking that many
  // bytes, then skipping the separator. For "2|ab|3|cde": at=0 gives "ab" and at becomes 5, then
  // "cde" and at becomes 11, past the size of 10, so the loop ends.
  for (std::size_t at = 0; at < f.text.size();) {
    std::size_t bar = f.text.find('|', at);
    std::size_t length = std::stoul(f.text.substr(at, bar - at));
    f.envelopes.push_back(std::string_view(f.text).substr(bar + 1, length));
    at = bar + 1 + length + 1;
  }
  return f;
}

// Built on the first call and kept for the process. The indexes 0 to 6 are what mixed_stream and
// the benchmarks' DenseRange(0, 6) select by, so the push order must not change.
inline const std::vector<Frame>& frames() {
  static const std::vector<Frame> all = [] {
    std::vector<Frame> f;
    f.push_back(make_frame("quote_1", {envelope("QUOTE", "null", quotes(1, 1))}));
    f.push_back(make_frame("quote_10", {envelope("QUOTE", "null", quotes(10, 2))}));
    f.push_back(make_frame("quote_100", {envelope("QUOTE", "null", quotes(100, 3))}));
    f.push_back(make_frame("orders_50", {envelope("ORDERS", R"("A1")", orders(50))}));
    f.push_back(make_frame("ladder_2x20", {envelope("LADDER", "null", ladder(2, 20))}));
    f.push_back(make_frame("time_and_sale", {envelope("TIME_AND_SALE", "null", prints(3, 20)),
                                             envelope("TIME_AND_SALE", "null", prints(1, 5))}));
    f.push_back(make_frame("instruments", {envelope("INSTRUMENTS", "null", instruments(12000))}));
    return f;
  }();
  return all;
}

// The frames of a stretch of the stream: mostly quotes, some orders, books
// and prints, and once the instrument list.
inline std::vector<const Frame*> mixed_stream() {
  const auto& f = frames();
  std::vector<const Frame*> stream;
  // Over 200 rounds this gives 200 quote frames, 50 ladders (i%4==0), 50 time-and-sale (i%4==2)
  // and 10 order lists (i%20==0). With the instrument list that makes 311 frames.
  for (int i = 0; i < 200; ++i) {
    stream.push_back(&f[i % 3]);                // quotes 1, 10, 100
    if (i % 4 == 0) stream.push_back(&f[4]);    // ladder
    if (i % 4 == 2) stream.push_back(&f[5]);    // time and sale
    if (i % 20 == 0) stream.push_back(&f[3]);   // orders
  }
  stream.push_back(&f[6]);  // instruments, once
  return stream;
}

inline std::size_t bytes_of(const std::vector<const Frame*>& stream) {
  std::size_t n = 0;
  // Frames that repeat are counted each time they appear in the stream.
  for (const Frame* f : stream) n += f->text.size();
  return n;
}

}  // namespace qorvane::bench
