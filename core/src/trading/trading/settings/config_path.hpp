// Where the configuration file lives by default. Saving (Config::save) is
// defined beside it, in config_path.cpp.
#pragma once

#include <filesystem>

#include "base/error.hpp"

namespace qorvane {

// `config.toml` in the directory `qorvane` under $APPDATA. Where APPDATA is
// not set (every Linux desktop), under $XDG_CONFIG_HOME, else $HOME/.config.
// Error::Config "Cannot determine APPDATA directory" when none of these
// gives a directory (APPDATA set but not valid text counts as none).
Result<std::filesystem::path> config_path();

}  // namespace qorvane
