#include "trading/settings/config_writer.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>

#include <fmt/format.h>

#include "base/utf8.hpp"

namespace qorvane {
namespace {

// A TOML basic string. Control characters and DEL have no literal form in
// a basic string, so they are escaped; every other character is kept.
void append_string(std::string& out, std::string_view text) {
  out += '"';
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += fmt::format("\\u{:04X}", c);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

// Shortest text that reads back to the same double; a whole number keeps a
// fractional part so that it stays a float. NaN has no sign in TOML's eyes.
void append_float(std::string& out, double v) {
  if (std::isnan(v)) {
    out += "nan";
    return;
  }
  if (std::isinf(v)) {
    out += v < 0 ? "-inf" : "inf";
    return;
  }
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  std::string_view s(buf, static_cast<std::size_t>(res.ptr - buf));
  out += s;
  if (s.find_first_of(".e") == std::string_view::npos) out += ".0";
}

class Writer {
 public:
  std::string out;
  std::string failure;  // first problem found, empty when none

  void text(std::string_view key, std::string_view value) {
    if (!is_valid_utf8(value) && failure.empty()) {
      failure = fmt::format("`{}` is not valid UTF-8 text", key);
    }
    out += key;
    out += " = ";
    append_string(out, value);
    out += '\n';
  }
  void opt_text(std::string_view key, const std::optional<std::string>& value) {
    if (value) text(key, *value);
  }
  void integer(std::string_view key, std::int64_t value) { out += fmt::format("{} = {}\n", key, value); }
  void boolean(std::string_view key, bool value) { out += fmt::format("{} = {}\n", key, value); }
  void real(std::string_view key, const std::optional<double>& value) {
    if (!value) return;
    out += key;
    out += " = ";
    append_float(out, *value);
    out += '\n';
  }
  void header(std::string_view name, bool array = false) {
    if (!out.empty()) out += '\n';
    out += array ? fmt::format("[[{}]]\n", name) : fmt::format("[{}]\n", name);
  }
};

}  // namespace

Result<std::string> config_toml_text(const Config& config) {
  constexpr auto kMaxTomlInteger = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (config.tui.refresh_ms > kMaxTomlInteger) {
    return Error::Config(fmt::format(
        "Failed to serialize config: refresh_ms {} is larger than the largest TOML integer {}",
        config.tui.refresh_ms, kMaxTomlInteger));
  }

  Writer w;
  // Root keys must come before the first table header.
  if (config.hotkeys.empty()) w.out += "hotkeys = []\n";
  w.opt_text("theme", config.theme);

  // The login never goes into the file: it lives in the credential store.
  w.header("broker");
  w.text("broker_type", broker_type_text(config.broker.broker_type));
  w.text("base_url", config.broker.base_url);
  w.opt_text("gateway_address", config.broker.gateway_address);
  if (config.broker.client_id) w.integer("client_id", *config.broker.client_id);

  w.header("account");
  w.opt_text("id", config.account.id);
  w.boolean("allow_live", config.account.allow_live);

  w.header("tui");
  w.integer("refresh_ms", static_cast<std::int64_t>(config.tui.refresh_ms));
  w.opt_text("debug_log", config.tui.debug_log);

  for (const HotkeyBinding& binding : config.hotkeys) {
    w.header("hotkeys", true);
    w.text("key", binding.key);
    w.text("action", binding.action);
    w.real("quantity", binding.quantity);
    w.real("price_offset", binding.price_offset);
  }

  if (!w.failure.empty()) return Error::Config("Failed to serialize config: " + w.failure);
  return std::move(w.out);
}

}  // namespace qorvane
