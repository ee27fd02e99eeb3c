// The working copy of the Configuration popup: the broker settings being
// edited, the focused field and the popup's own message line; how keys edit
// it and how it is saved into the configuration and the credential store.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "trading/settings/config.hpp"
#include "toolkit/screen/style.hpp"
#include "toolkit/terminal/event.hpp"

namespace qorvane {

struct ConfigForm {
  BrokerType broker_type = BrokerType::DxTrade;  // field 0
  std::string url;                               // field 1
  std::string username;                          // field 2
  std::string password;                          // field 3
  std::string gateway;                           // field 4
  std::string client_id;                         // field 5
  std::string account;                           // field 6
  bool allow_live = false;                       // field 7
  std::string debug_log;                         // field 8
  std::uint8_t field = 0;
  std::string status;

  // Fills the form from `config` and the login held in the credential store
  // (both empty when it cannot be read). Never fails.
  static ConfigForm from_config(const Config& config);

  // Flips the focused two-valued field (broker type, allow live).
  void toggle();

  // What a key press asks of the popup beyond editing the form.
  enum class KeyOutcome { Stay, Close, Save };
  // Edits the form for one key press (Tab moves through the fields of the
  // selected broker type, Shift+Tab back; Esc and Enter are left to the caller).
  KeyOutcome edit(tk::KeyCode code, tk::KeyModifiers modifiers);
};

// The run of one text field: the value and the cursor mark in `focus` when
// `index` is the focused field, else the value padded to 42 characters in `normal`.
struct FieldText {
  std::string text;
  tk::Style style;
};
FieldText form_field_text(std::uint8_t index, std::string_view value, const ConfigForm& form, tk::Style focus,
                          tk::Style normal);

// A signed 32-bit decimal ("+" or "-" then digits); absent otherwise.
std::optional<std::int32_t> parse_client_id(std::string_view text);

enum class FormSaveResult {
  Refused,  // a required field is empty or the login could not be stored: form.status says why
  Saved,
  WriteFailed,  // the settings are in `config`, the file could not be written: form.status says why
};

// Moves the form into `config` (and, for dxTrade, the login into the
// credential store), opens a newly named debug log through `open_log`, and
// writes `config` to `path` (the default file when absent or empty). A
// login with an empty user name or password leaves the stored one alone.
FormSaveResult save_config_form(ConfigForm& form, Config& config, std::optional<std::string_view> path,
                                const std::function<void(const std::string&)>& open_log);

}  // namespace qorvane
