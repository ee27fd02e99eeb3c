// The broker connects this build ships, as the connection thread runs them.
#pragma once

#include "trading/connection_thread.hpp"

namespace qorvane {

Connectors shipped_connectors();

}  // namespace qorvane
