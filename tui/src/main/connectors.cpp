/*
 * Builds the Connectors the connection thread runs: the dxtrade and ibkr entries each pass the
 * configuration to their adapter's connect.
 */
#include "main/connectors.hpp"

#include "dxtrade/dxtrade_connect.hpp"
#include "ibkr/ibkr_connect.hpp"

namespace qorvane {

Connectors shipped_connectors() {
  Connectors c;
  c.dxtrade = [](const Config& config) { return dxtrade::dxtrade_connect(config); };
  c.ibkr = [](const Config& config) { return connect_ibkr(config); };
  return c;
}

}  // namespace qorvane
