/*
 * Runs the symbol search and the contract-details look-up on a TWS client and turns their replies
 * into the terminal's SymbolMatch and Instrument records. Each opens a subscription for one
 * request, reads it for at most `wait`, and maps the three read outcomes. No reply in time fails.
 * An ended stream gives no hits for a search but fails a details look-up. A message is checked for
 * its kind before its fields are used. Failures are Error::Config values, most with the look-up's
 * own prefix.
 */
#include "ibkr/ibkr_lookups.hpp"

#include <charconv>
#include <string>

#include <fmt/format.h>

#include "ibkr/security_type_name.hpp"

namespace qorvane {
namespace {

Error search_failed(std::string_view text) { return Error::Config(fmt::format("Symbol search failed: {}", text)); }
Error details_failed(std::string_view text) {
  return Error::Config(fmt::format("Contract details failed: {}", text));
}

std::string no_reply_within(std::chrono::milliseconds wait) {
  return fmt::format("no reply from TWS within {}", tws::wait_text(wait));
}

// An answer of a kind the request does not get, as TWS wrote it.
std::string unexpected_message(const tws::Reply& reply) { return "unexpected message: " + reply.text(); }

// The con id becomes the match's id as decimal text; description and exchange stay absent when TWS
// sent them empty, instead of being set to an empty string.
SymbolMatch symbol_match(const tws::ContractDescription& d) {
  SymbolMatch m;
  m.id = std::to_string(d.contract.con_id);
  m.symbol = d.contract.symbol;
  if (!d.description.empty()) m.description = d.description;
  m.instrument_type = security_type_name(d.contract.sec_type);
  // SYMBOL_SAMPLES names only a primary exchange, so IBKR hits carry none.
  if (!d.contract.exchange.empty()) m.exchange = d.contract.exchange;
  return m;
}

// The whole text as a decimal number, or nothing.
std::optional<double> number(std::string_view text) {
  double value = 0.0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars alone would accept a leading number and ignore the rest, so the end check is what
  // rejects text like "100x"; "100" gives 100.0, while "100x" and "" give nothing.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// TWS separates the trading-hour periods with ";"; the screen reads them
// better with a blank after each.
std::string trading_hours(std::string_view text) {
  // Only a blank is added after each ';', so "a;b" becomes "a; b" and text without ';' comes back
  // unchanged.
  std::string out;
  out.reserve(text.size() + 16);
  for (char c : text) {
    out.push_back(c);
    if (c == ';') out.push_back(' ');
  }
  return out;
}

Instrument instrument(const tws::ContractDetails& d) {
  Instrument i;
  i.id = std::to_string(d.contract.con_id);
  i.symbol = d.contract.symbol;
  // A contract-details reply carries no contract description.
  i.description = d.long_name;
  i.type = security_type_name(d.contract.sec_type);
  i.currency = d.contract.currency;
  // A min tick of zero or less leaves the price increment absent rather than setting a useless
  // step.
  if (d.min_tick > 0.0) i.priceIncrement = d.min_tick;
  i.multiplier = number(d.contract.multiplier);
  i.tradingHours = trading_hours(d.trading_hours);
  return i;
}

}  // namespace

Result<std::vector<SymbolMatch>> ibkr_search_symbols(tws::TwsClient& client, std::string_view pattern,
                                                     std::chrono::milliseconds wait) {
  auto sub = client.req_matching_symbols(pattern);
  if (!sub) return search_failed(sub.error().message());
  // Only one message is read, and all hits are taken from that one SYMBOL_SAMPLES reply.
  const auto read = sub->next(wait);
  switch (read.status) {
    case tws::Subscription::Status::Nothing: return search_failed(no_reply_within(wait));
    case tws::Subscription::Status::Ended: return std::vector<SymbolMatch>{};
    case tws::Subscription::Status::Message: break;
  }
  // An error reply is checked before the samples, so TWS's own text goes into the failure instead
  // of a bare kind mismatch.
  if (read.get_if<tws::ErrorMessage>()) return search_failed("unexpected error: " + read.reply->text());
  if (const auto* unreadable = read.get_if<tws::Unreadable>()) return search_failed(unreadable->error);
  const auto* samples = read.get_if<tws::SymbolSamples>();
  if (!samples) return search_failed(unexpected_message(*read.reply));
  std::vector<SymbolMatch> hits;
  hits.reserve(samples->descriptions.size());
  for (const auto& d : samples->descriptions) hits.push_back(symbol_match(d));
  return hits;
}

Result<Instrument> ibkr_instrument_info(tws::TwsClient& client, std::string_view symbol,
                                        std::chrono::milliseconds wait) {
  auto sub = client.req_contract_details(tws::us_stock(std::string(symbol)));
  if (!sub) return details_failed(sub.error().message());
  std::optional<tws::ContractDetails> first;
  // The predicate returns true for each details entry, which is taken and the read goes on; for
  // any other message it returns false, which ends the read with that message as its reply.
  // read_until also stops at ContractDataEnd.
  const auto read = sub->read_until<tws::ContractDataEnd>(wait, [&](const tws::ReplyPtr& reply) {
    const auto* details = reply->get_if<tws::ContractDetails>();
    if (!details) return false;
    // Only the first entry is used, but every one is read to the end marker.
    if (!first) first = *details;
    return true;
  });
  switch (read.status) {
    case tws::Subscription::Status::Nothing: return details_failed(no_reply_within(wait));
    case tws::Subscription::Status::Ended: return details_failed(read.end_reason);
    case tws::Subscription::Status::Message: break;
  }
  // A read that stopped on anything but the end marker means the look-up failed: an error, an
  // unreadable reply or another kind, each giving its own text.
  if (!read.get_if<tws::ContractDataEnd>()) {
    if (const auto* e = read.get_if<tws::ErrorMessage>())
      return details_failed(fmt::format("error {}: {}", e->code, e->text));
    if (const auto* unreadable = read.get_if<tws::Unreadable>()) return details_failed(unreadable->error);
    return details_failed(unexpected_message(*read.reply));
  }
  // The end marker arriving with no entry before it means TWS found no such contract; this is the
  // one failure here without the details prefix.
  if (!first) return Error::Config(fmt::format("No contract found for {}", symbol));
  return instrument(*first);
}

}  // namespace qorvane
