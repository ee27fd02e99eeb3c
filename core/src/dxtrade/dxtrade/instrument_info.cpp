/*
 * Fetches one symbol's instrument description with a GET and turns the JSON reply into an
 * Instrument. read_instrument_reply does the parsing alone, taking only a body string.
 */
#include "dxtrade/instrument_info.hpp"

#include <fmt/format.h>

#include "dxtrade/common_headers.hpp"
#include "dxtrade/dxtrade_broker.hpp"
#include "dxtrade/rest_reply.hpp"
#include "net/url.hpp"

namespace qorvane::dxtrade {

Result<Instrument> read_instrument_reply(std::string_view body) {
  auto instrument = deserialize_instrument(body);
  // The deserializer's own message follows the prefix, so the cause of the failure is kept.
  if (!instrument) return Error::Io("Failed to read JSON: " + instrument.error().message());
  return instrument;
}

Result<Instrument> DxTradeBroker::instrument_info(std::string_view symbol) {
  const std::string url = fmt::format("{}/api/instruments/info?symbol={}&timezoneOffset=-300&withExDividends=true",
                                      base_url, net::percent_encode(symbol));
  const net::HttpOutcome outcome = agent->get(url, common_headers(*this));
  auto body = json_reply_body(outcome);
  // Any Error json_reply_body gives for the outcome is returned before parsing is tried.
  if (!body) return std::move(body).error();
  return read_instrument_reply(*body);
}

}  // namespace qorvane::dxtrade
