/*
 * Drives the Configuration popup's form: from_config fills it from the configuration and the
 * stored login, edit() applies one key press at a time, and save_config_form checks the fields,
 * writes them into the configuration and saves it. The field numbers 0 to 8 are shared by the Tab
 * helpers, the toggles and form_field_text. Tab skips the fields of the broker type not chosen:
 * Ibkr runs broker, gateway, client id, account, allow live, debug log; dxTrade runs broker, url,
 * username, password, account, allow live, debug log.
 */
#include "main/config_form.hpp"

#include <charconv>
#include <limits>
#include <string>

#include <fmt/format.h>

#include "trading/credentials/credentials.hpp"
#include "main/text_edit.hpp"

namespace qorvane {
namespace {

// The numbers follow the field order of ConfigForm; the default step of ±1 in the Tab helpers
// relies on them being consecutive.
constexpr std::uint8_t kBroker = 0, kUrl = 1, kUsername = 2, kPassword = 3, kGateway = 4, kClientId = 5,
                       kAccount = 6, kAllowLive = 7, kDebugLog = 8;
constexpr std::size_t kFieldWidth = 42;

// Toggle fields (broker, allow live) have no string, so Backspace and typed characters change
// nothing there.
std::string* text_field(ConfigForm& form) {
  switch (form.field) {
    case kUrl: return &form.url;
    case kUsername: return &form.username;
    case kPassword: return &form.password;
    case kGateway: return &form.gateway;
    case kClientId: return &form.client_id;
    case kAccount: return &form.account;
    case kDebugLog: return &form.debug_log;
    default: return nullptr;
  }
}

// Password and client id both jump to account, so each broker's own fields are skipped by the
// other; for example, dxTrade at password (3) goes to account (6), and debug log (8) wraps to
// broker (0).
std::uint8_t next_field(const ConfigForm& form) {
  switch (form.field) {
    case kBroker: return form.broker_type == BrokerType::Ibkr ? kGateway : kUrl;
    case kPassword: return kAccount;
    case kClientId: return kAccount;
    case kDebugLog: return kBroker;
    default: return static_cast<std::uint8_t>(form.field + 1);
  }
}

// Account steps back to client id or password depending on the broker type; broker wraps to debug
// log.
std::uint8_t previous_field(const ConfigForm& form) {
  switch (form.field) {
    case kBroker: return kDebugLog;
    case kGateway: return kBroker;
    case kAccount: return form.broker_type == BrokerType::Ibkr ? kClientId : kPassword;
    default: return static_cast<std::uint8_t>(form.field - 1);
  }
}

bool is_toggle(std::uint8_t field) { return field == kBroker || field == kAllowLive; }

}  // namespace

ConfigForm ConfigForm::from_config(const Config& config) {
  ConfigForm form;
  form.url = config.broker.base_url;
  form.broker_type = config.broker.broker_type;
  form.gateway = config.broker.gateway_address.value_or("");
  form.client_id = config.broker.client_id ? std::to_string(*config.broker.client_id) : std::string();
  form.account = config.account.id.value_or("");
  form.allow_live = config.account.allow_live;
  form.debug_log = config.tui.debug_log.value_or("");
  // When the login cannot be read, username and password stay empty and the error goes no further.
  if (auto login = load_credentials(); login.ok()) {
    form.username = login->username;
    form.password = login->password;
  }
  return form;
}

void ConfigForm::toggle() {
  if (field == kBroker) broker_type = broker_type == BrokerType::Ibkr ? BrokerType::DxTrade : BrokerType::Ibkr;
  if (field == kAllowLive) allow_live = !allow_live;
}

ConfigForm::KeyOutcome ConfigForm::edit(tk::KeyCode code, tk::KeyModifiers modifiers) {
  switch (code.key) {
    case tk::Key::Esc:
      return KeyOutcome::Close;
    case tk::Key::Enter:
      return KeyOutcome::Save;
    case tk::Key::Tab:
    case tk::Key::BackTab: {
      // Terminals send Shift+Tab as its own key code.
      const bool back = code.key == tk::Key::BackTab || tk::contains(modifiers, tk::KeyModifiers::Shift);
      // A field number past debug log is left as it is instead of being stepped.
      if (field <= kDebugLog) field = back ? previous_field(*this) : next_field(*this);
      status.clear();
      break;
    }
    case tk::Key::Backspace:
      if (std::string* text = text_field(*this)) pop_char(*text);
      break;
    case tk::Key::Left:
    case tk::Key::Right:
      // toggle() changes nothing unless the focus is on broker or allow live.
      toggle();
      break;
    case tk::Key::Char:
      if (is_toggle(field)) {
        if (code.ch == U' ') toggle();
      } else if (field == kClientId) {
        // Only digits can be typed here, so a sign can come only from the stored value.
        if (code.ch >= U'0' && code.ch <= U'9') append_char(client_id, code.ch);
      } else if (std::string* text = text_field(*this)) {
        append_char(*text, code.ch);
      }
      break;
    default:
      break;
  }
  return KeyOutcome::Stay;
}

FieldText form_field_text(std::uint8_t index, std::string_view value, const ConfigForm& form, tk::Style focus,
                          tk::Style normal) {
  if (index == form.field) return {std::string(value) + "▌", focus};
  std::string text(value);
  const std::size_t n = char_count(value);
  // Pads by character count, not bytes, so values with multi-byte characters line up; a
  // 40-character value gets 2 spaces, one of 42 or more gets none.
  if (n < kFieldWidth) text.append(kFieldWidth - n, ' ');
  return {std::move(text), normal};
}

std::optional<std::int32_t> parse_client_id(std::string_view text) {
  // from_chars takes a leading "-" but not "+", so "+" is stripped first and "+-5" refused; "+12"
  // gives 12, "12a" or a value beyond 32 bits gives absent.
  const bool plus = !text.empty() && text.front() == '+';
  if (plus) text.remove_prefix(1);
  if (text.empty() || (plus && text.front() == '-')) return std::nullopt;
  std::int32_t value = 0;
  const char* end = text.data() + text.size();
  const auto r = std::from_chars(text.data(), end, value);
  if (r.ec != std::errc() || r.ptr != end) return std::nullopt;
  return value;
}

FormSaveResult save_config_form(ConfigForm& form, Config& config, std::optional<std::string_view> path,
                                const std::function<void(const std::string&)>& open_log) {
  // Trimmed copies; the form's own strings keep what was typed.
  const std::string url(trim(form.url));
  const std::string gateway(trim(form.gateway));
  const std::string client_id(trim(form.client_id));
  const std::string account(trim(form.account));
  if (form.broker_type == BrokerType::Ibkr) {
    if (gateway.empty()) {
      form.status = "Gateway address is required";
      return FormSaveResult::Refused;
    }
    config.broker.broker_type = BrokerType::Ibkr;
    config.broker.gateway_address = gateway;
    // An unparsable client id becomes absent rather than refusing the save.
    config.broker.client_id = parse_client_id(client_id);
    config.broker.base_url.clear();
  } else {
    if (url.empty()) {
      form.status = "URL is required";
      return FormSaveResult::Refused;
    }
    // An empty user name or password would wipe a stored login (for
    // instance one the form could not read back): leave it as it is.
    if (!form.username.empty() && !form.password.empty()) {
      // The login is stored before the file is written, so a later write failure still leaves the
      // new login in the credential store.
      if (auto stored = save_credentials(form.username, form.password); !stored) {
        form.status = fmt::format("Keyring error: {}", stored.error().to_string());
        return FormSaveResult::Refused;
      }
    }
    config.broker.broker_type = BrokerType::DxTrade;
    config.broker.base_url = url;
    config.broker.gateway_address.reset();
    config.broker.client_id.reset();
  }
  config.account.id = account.empty() ? std::nullopt : std::optional<std::string>(account);
  config.account.allow_live = form.allow_live;
  const std::string debug_log(trim(form.debug_log));
  if (debug_log.empty()) {
    // A log file already open stays open; only the setting goes.
    config.tui.debug_log.reset();
  } else {
    config.tui.debug_log = debug_log;
    if (open_log) open_log(debug_log);
  }
  // On WriteFailed the changes are already in `config` in memory.
  if (auto saved = config.save(path); !saved) {
    form.status = fmt::format("Save error: {}", saved.error().to_string());
    return FormSaveResult::WriteFailed;
  }
  return FormSaveResult::Saved;
}

}  // namespace qorvane
