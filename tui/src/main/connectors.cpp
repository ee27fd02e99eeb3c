#include "main/connectors.hpp"

#include "ibkr/ibkr_connect.hpp"

namespace qorvane {

Connectors shipped_connectors() {
  Connectors c;
  c.ibkr = [](const Config& config) { return connect_ibkr(config); };
  return c;
}

}  // namespace qorvane
