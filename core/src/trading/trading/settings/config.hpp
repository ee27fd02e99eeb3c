// The in-memory form of the TOML configuration file: broker connection,
// account, terminal settings, hotkeys and theme, with the default of every
// setting. Reading lives in config_file.cpp, the file location and saving in
// config_path.cpp.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace qorvane {

// Which adapter the connection thread runs.
enum class BrokerType { DxTrade, Ibkr };

// "dxtrade" or "ibkr", the text written in the file.
std::string_view broker_type_text(BrokerType type);
// The exact lower-case texts only; anything else is absent.
std::optional<BrokerType> broker_type_from_text(std::string_view text);

// Table `broker`.
struct BrokerConfig {
  BrokerType broker_type = BrokerType::DxTrade;
  std::string base_url;  // required in the file, for both broker types
  std::optional<std::string> gateway_address;
  std::optional<std::int32_t> client_id;
  // Only for moving a login still written in the file into the credential
  // store at start-up; never saved.
  std::optional<std::string> username;
  std::optional<std::string> password;

  bool operator==(const BrokerConfig&) const = default;
};

// Table `account`.
struct AccountConfig {
  std::optional<std::string> id;  // the account to make current after connecting
  bool allow_live = false;        // trading on live (non-paper) accounts allowed

  bool operator==(const AccountConfig&) const = default;
};

// Table `tui`.
struct TuiConfig {
  std::uint64_t refresh_ms = 100;  // longest input wait of one loop iteration
  std::optional<std::string> debug_log;

  bool operator==(const TuiConfig&) const = default;
};

// One element of `hotkeys`. `key` and `action` are kept as written; an
// unknown action or unparsable key is only noticed when the binding is used.
struct HotkeyBinding {
  std::string key;     // e.g. "Shift+!"
  std::string action;  // "limit_buy", "limit_sell", "close_half", "close_position"
  std::optional<double> quantity;
  std::optional<double> price_offset;

  bool operator==(const HotkeyBinding&) const = default;
};

// The six bindings used when the file has no `hotkeys` key, in matching order.
std::vector<HotkeyBinding> default_hotkeys();

// The root of the configuration file. A default-constructed Config holds the
// defaults of every section (an empty base_url, the six default hotkeys).
struct Config {
  BrokerConfig broker;
  AccountConfig account;
  TuiConfig tui;
  std::vector<HotkeyBinding> hotkeys = default_hotkeys();  // empty: no hotkeys at all
  std::optional<std::string> theme;

  // Reads a whole file's text. On failure the Error (kind Config) carries the
  // text of the first failure with its position in the file.
  static Result<Config> from_toml(std::string_view text);

  // Writes the configuration as TOML to `path`, or to config_path() when no
  // path or an empty one is given. Never writes the broker login. Replaces
  // the file atomically: a failed save leaves the previous file intact.
  Result<void> save(std::optional<std::string_view> path = std::nullopt) const;

  bool operator==(const Config&) const = default;
};

}  // namespace qorvane
