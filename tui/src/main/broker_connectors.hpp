// The broker connects the shipped terminal runs when the trader presses c.
#pragma once

#include "connection_thread.hpp"

namespace qorvane {

// The adapters of this build, with their production waits.
Connectors broker_connectors();

}  // namespace qorvane
