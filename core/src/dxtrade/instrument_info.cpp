/*
 * Reads an instrument reply body, turning unreadable JSON into an Io error that carries the
 * parser's message.
 */
#include "dxtrade/instrument_info.hpp"

namespace qorvane::dxtrade {

Result<Instrument> read_instrument_reply(std::string_view body) {
  auto instrument = deserialize_instrument(body);
  if (!instrument) return Error::Io("Failed to read JSON: " + instrument.error().message());
  return instrument;
}

}  // namespace qorvane::dxtrade
