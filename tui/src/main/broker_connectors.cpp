/*
 * Builds a Connectors value whose dxtrade entry forwards the configuration to dxtrade_connect.
 */
#include "main/broker_connectors.hpp"

#include "dxtrade/dxtrade_connect.hpp"

namespace qorvane {

Connectors broker_connectors() {
  Connectors c;
  c.dxtrade = [](const Config& config) { return dxtrade::dxtrade_connect(config); };
  return c;
}

}  // namespace qorvane
