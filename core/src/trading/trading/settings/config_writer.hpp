// The saved text of a configuration: TOML in a fixed key order (root keys,
// then the broker, account and tui tables, then one table per hotkey), never
// holding the broker login.
#pragma once

#include <string>

#include "trading/settings/config.hpp"
#include "base/error.hpp"

namespace qorvane {

// The whole file text. Fails (Error::Config "Failed to serialize config: {}")
// for a refresh_ms beyond the largest TOML integer and for texts that are not
// valid UTF-8, which no TOML reader would take back.
Result<std::string> config_toml_text(const Config& config);

}  // namespace qorvane
