// Reading the configuration file: the TOML text becomes a Config field by
// field, with the defaults of every missing setting. The first failure in
// document order ends the reading and is shown with its line, column, the
// offending line of the file and a mark under the value.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "trading/settings/config.hpp"
#include "json/text_escape.hpp"
#include "trading/settings/toml_library.hpp"

namespace qorvane {
namespace {

// One reading failure on its way up to the root: the message, the keys that
// led to the value (outermost first once complete) and the value's place.
struct Failure {
  // Only the bare text of the failure; render adds the position or the dotted key.
  std::string message;
  // render walks this from the back, so {"refresh_ms", "tui"} prints as `tui.refresh_ms`.
  std::vector<std::string> path;  // innermost first while bubbling up
  // The first place set is kept; when render has a place, it shows that place and drops the path.
  std::optional<toml::source_region> where;
};

// Absent when the value was read.
using Fail = std::optional<Failure>;

// Starts a failure with no path and no place; under_key and at add these as the failure rises.
Fail fail(std::string message) { return Failure{std::move(message), {}, std::nullopt}; }

// A failure that arose inside the value of `key` (or at element `index`).
Fail under_key(Fail f, std::string_view key, const toml::node& value) {
  // The innermost place wins. A bad `refresh_ms` gets the region of its own value first, and the
  // enclosing `tui` only adds its key to the path.
  if (f) {
    f->path.emplace_back(key);
    if (!f->where) f->where = value.source();
  }
  return f;
}

// Sets the place only when nothing deeper has already set one; an absent Fail passes through
// unchanged.
Fail at(Fail f, const toml::source_region& where) {
  if (f && !f->where) f->where = where;
  return f;
}

// Words for the expected built-in number types.
constexpr std::string_view kI32 = "a signed 32-bit integer";
constexpr std::string_view kU64 = "an unsigned 64-bit integer";
constexpr std::string_view kF64 = "a 64-bit float";

// to_chars gives the shortest text that reads back to the same double; ".0" is added when that
// text has no point and no exponent, so 3 shows as `3.0` and 1e+20 stays as it is.
std::string float_text(double v) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  std::string s(buf, res.ptr);
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

// visit calls the lambda with the node's concrete value, and only dates, times and date-times are
// streamed; any other node gives an empty string.
std::string datetime_text(const toml::node& node) {
  std::ostringstream os;
  node.visit([&](const auto& v) {
    if constexpr (toml::is_date<decltype(v)> || toml::is_time<decltype(v)> ||
                  toml::is_date_time<decltype(v)>) {
      os << v;
    }
  });
  return os.str();
}

// The found value as the type failures name it.
std::string describe(const toml::node& node) {
  // Strings go through json::debug_string, and scalar values are shown inside backticks, as in
  // integer `5`.
  switch (node.type()) {
    case toml::node_type::string: return "string " + json::debug_string(node.as_string()->get());
    case toml::node_type::integer: return fmt::format("integer `{}`", node.as_integer()->get());
    case toml::node_type::floating_point:
      return fmt::format("floating point `{}`", float_text(node.as_floating_point()->get()));
    case toml::node_type::boolean:
      return fmt::format("boolean `{}`", node.as_boolean()->get() ? "true" : "false");
    case toml::node_type::array: return "sequence";
    case toml::node_type::table: return "map";
    case toml::node_type::date:
    case toml::node_type::time:
    case toml::node_type::date_time: return fmt::format("datetime `{}`", datetime_text(node));
    // A node of type none falls through to the plain word "value".
    case toml::node_type::none: break;
  }
  return "value";
}

// The kind word of "expected table, found {}".
std::string_view kind_word(const toml::node& node) {
  // default covers date, time, date_time and also none, so a none node is also named "datetime".
  switch (node.type()) {
    case toml::node_type::string: return "string";
    case toml::node_type::integer: return "integer";
    case toml::node_type::floating_point: return "float";
    case toml::node_type::boolean: return "boolean";
    case toml::node_type::array: return "array";
    case toml::node_type::table: return "table";
    default: return "datetime";
  }
}

// For example, an integer 5 where text is wanted gives "invalid type: integer `5`, expected a
// string".
Fail invalid_type(const toml::node& node, std::string_view expected) {
  return fail(fmt::format("invalid type: {}, expected {}", describe(node), expected));
}

// ---- field values -------------------------------------------------------

Fail read_value(const toml::node& node, std::string& out) {
  if (auto* s = node.as_string()) {
    out = s->get();
    return std::nullopt;
  }
  return invalid_type(node, "a string");
}

// TOML integers arrive as int64, so the range is checked here: 3000000000 is rejected as an
// invalid value, not as a wrong type.
Fail read_value(const toml::node& node, std::int32_t& out) {
  auto* i = node.as_integer();
  if (!i) return invalid_type(node, kI32);
  std::int64_t v = i->get();
  if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()) {
    return fail(fmt::format("invalid value: integer `{}`, expected {}", v, kI32));
  }
  out = static_cast<std::int32_t>(v);
  return std::nullopt;
}

Fail read_value(const toml::node& node, std::uint64_t& out) {
  auto* i = node.as_integer();
  if (!i) return invalid_type(node, kU64);
  std::int64_t v = i->get();
  // Only negatives need rejecting, since every non-negative int64 fits in a uint64.
  if (v < 0) return fail(fmt::format("invalid value: integer `{}`, expected {}", v, kU64));
  out = static_cast<std::uint64_t>(v);
  return std::nullopt;
}

Fail read_value(const toml::node& node, double& out) {
  if (auto* f = node.as_floating_point()) {
    out = f->get();
    return std::nullopt;
  }
  // An integer is also accepted as a float, so `quantity = 2` reads as 2.0.
  if (auto* i = node.as_integer()) {
    out = static_cast<double>(i->get());
    return std::nullopt;
  }
  return invalid_type(node, kF64);
}

Fail read_value(const toml::node& node, bool& out) {
  if (auto* b = node.as_boolean()) {
    out = b->get();
    return std::nullopt;
  }
  return invalid_type(node, "a boolean");
}

template <class T>
Fail read_value(const toml::node& node, std::optional<T>& out) {
  // The read goes into a temporary, so a failed read leaves `out` as it was; a key that is missing
  // never reaches this reader, so its field stays absent.
  T v{};
  if (Fail f = read_value(node, v)) return f;
  out = std::move(v);
  return std::nullopt;
}

Fail variant_from_text(std::string_view text, BrokerType& out) {
  if (auto t = broker_type_from_text(text)) {
    out = *t;
    return std::nullopt;
  }
  return fail(fmt::format("unknown variant `{}`, expected `dxtrade` or `ibkr`", text));
}

// A broker type is its text, or a table of one key naming it with an empty value.
Fail read_value(const toml::node& node, BrokerType& out) {
  // Accepts `"ibkr"` as a string, or a one-key table such as `{ ibkr = {} }` whose value is an
  // empty table or an empty array.
  if (auto* s = node.as_string()) return variant_from_text(s->get(), out);
  auto* table = node.as_table();
  if (!table) return fail("wanted string or table");
  if (table->empty()) return fail("wanted exactly 1 element, found 0 elements");
  if (table->size() > 1) return fail("wanted exactly 1 element, more than 1 element");
  auto only = table->cbegin();  // keep the iterator alive: it owns the proxy pair
  const toml::key& key = only->first;
  const toml::node& value = only->second;
  // A bad variant name is placed at the key, not at the value, since the key is what is
  // misspelled.
  if (Fail f = variant_from_text(key.str(), out)) return at(std::move(f), key.source());
  if (auto* t = value.as_table()) {
    return t->empty() ? std::nullopt : at(fail("expected empty table"), value.source());
  }
  if (auto* a = value.as_array()) {
    return a->empty() ? std::nullopt : at(fail("expected empty array"), value.source());
  }
  // Any other value under the key, such as a string or a number, is placed at that value.
  return at(fail(fmt::format("expected table, found {}", kind_word(value))), value.source());
}

// ---- records ------------------------------------------------------------

template <class Rec>
struct Field {
  std::string_view name;
  // A captureless lambda made by QORVANE_FIELD converts to this plain function pointer.
  Fail (*read)(const toml::node&, Rec&);
};

template <class Rec>
struct RecordLayout {
  std::string_view name;  // "BrokerConfig"
  std::vector<Field<Rec>> fields;
  // Each index points into `fields`: broker_layout's {1} means base_url is required.
  std::vector<std::size_t> required;  // field indexes, declaration order
};

// #member makes the TOML key exactly the member's name, and the read_value overload is picked by
// the member's type.
#define QORVANE_FIELD(Rec, member) \
  Field<Rec> { #member, [](const toml::node& n, Rec& r) { return read_value(n, r.member); } }

template <class Rec>
Fail read_record(const toml::node& node, Rec& out, const RecordLayout<Rec>& layout);

// These record readers are declared ahead of their definitions because the hotkey list reader and
// config_layout call them first.
Fail read_value(const toml::node& node, BrokerConfig& out);
Fail read_value(const toml::node& node, AccountConfig& out);
Fail read_value(const toml::node& node, TuiConfig& out);
Fail read_value(const toml::node& node, HotkeyBinding& out);

// The whole array replaces the defaults, so `hotkeys = []` leaves no hotkeys at all. The list is
// built aside, so a failed element leaves `out` untouched. The failure is placed at the element,
// but the path gets no index.
Fail read_value(const toml::node& node, std::vector<HotkeyBinding>& out) {
  auto* array = node.as_array();
  if (!array) return invalid_type(node, "a sequence");
  std::vector<HotkeyBinding> list;
  list.reserve(array->size());
  for (std::size_t i = 0; i < array->size(); ++i) {
    const toml::node& element = (*array)[i];
    HotkeyBinding binding;
    if (Fail f = read_value(element, binding)) return at(std::move(f), element.source());
    list.push_back(std::move(binding));
  }
  out = std::move(list);
  return std::nullopt;
}

const RecordLayout<BrokerConfig>& broker_layout() {
  // A function-local static is built once, on first use.
  static const RecordLayout<BrokerConfig> layout{
      "BrokerConfig",
      {QORVANE_FIELD(BrokerConfig, broker_type), QORVANE_FIELD(BrokerConfig, base_url),
       QORVANE_FIELD(BrokerConfig, gateway_address), QORVANE_FIELD(BrokerConfig, client_id),
       QORVANE_FIELD(BrokerConfig, username), QORVANE_FIELD(BrokerConfig, password)},
      {1}};
  return layout;
}

const RecordLayout<AccountConfig>& account_layout() {
  static const RecordLayout<AccountConfig> layout{
      "AccountConfig", {QORVANE_FIELD(AccountConfig, id), QORVANE_FIELD(AccountConfig, allow_live)}, {}};
  return layout;
}

const RecordLayout<TuiConfig>& tui_layout() {
  static const RecordLayout<TuiConfig> layout{
      "TuiConfig", {QORVANE_FIELD(TuiConfig, refresh_ms), QORVANE_FIELD(TuiConfig, debug_log)}, {}};
  return layout;
}

const RecordLayout<HotkeyBinding>& hotkey_layout() {
  // {0, 1} makes key and action required, while quantity and price_offset may be left out.
  static const RecordLayout<HotkeyBinding> layout{
      "HotkeyBinding",
      {QORVANE_FIELD(HotkeyBinding, key), QORVANE_FIELD(HotkeyBinding, action),
       QORVANE_FIELD(HotkeyBinding, quantity), QORVANE_FIELD(HotkeyBinding, price_offset)},
      {0, 1}};
  return layout;
}

// The root has no array form; a missing `hotkeys` key keeps the defaults.
const RecordLayout<Config>& config_layout() {
  // {0} makes the [broker] table required; a root failure for a missing table has no place and no
  // path, so it prints as a bare "missing field `broker`".
  static const RecordLayout<Config> layout{
      "Config",
      {QORVANE_FIELD(Config, broker), QORVANE_FIELD(Config, account), QORVANE_FIELD(Config, tui),
       QORVANE_FIELD(Config, hotkeys), QORVANE_FIELD(Config, theme)},
      {0}};
  return layout;
}

#undef QORVANE_FIELD

Fail read_value(const toml::node& node, BrokerConfig& out) { return read_record(node, out, broker_layout()); }
Fail read_value(const toml::node& node, AccountConfig& out) { return read_record(node, out, account_layout()); }
Fail read_value(const toml::node& node, TuiConfig& out) { return read_record(node, out, tui_layout()); }
Fail read_value(const toml::node& node, HotkeyBinding& out) { return read_record(node, out, hotkey_layout()); }

// Compares positions by line first, then by column.
bool before(const toml::source_position& a, const toml::source_position& b) {
  return a.line != b.line ? a.line < b.line : a.column < b.column;
}

// toml++ keeps a table's keys sorted by name; the reading goes by where
// each key stands in the file, so that the first failure is the first one
// the user would meet reading from the top.
std::vector<std::pair<const toml::key*, const toml::node*>> in_document_order(const toml::table& table) {
  std::vector<std::pair<const toml::key*, const toml::node*>> entries;
  entries.reserve(table.size());
  // The pairs point into `table`, so they are only good while that table lives, which holds for
  // the length of read_record.
  for (const auto& [key, value] : table) entries.emplace_back(&key, &value);
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    return before(a.first->source().begin, b.first->source().begin);
  });
  return entries;
}

template <class Rec>
Fail read_record(const toml::node& node, Rec& out, const RecordLayout<Rec>& layout) {
  const std::size_t n = layout.fields.size();
  // Starting from Rec{} keeps every default, such as Config's six hotkeys, for keys the file
  // leaves out.
  Rec rec{};  // every field starts at its default
  if (auto* table = node.as_table()) {
    std::vector<bool> seen(n, false);
    for (const auto& [key, value] : in_document_order(*table)) {
      for (std::size_t i = 0; i < n; ++i) {
        // Keys are matched by a linear scan of the few field names; a key matching no field is
        // skipped.
        if (layout.fields[i].name != key->str()) continue;
        // The key is pushed onto the path, and when no place is set yet, the place becomes this
        // key's value.
        if (Fail f = layout.fields[i].read(*value, rec)) return under_key(std::move(f), key->str(), *value);
        seen[i] = true;
        break;
      }
      // Keys that name no field are skipped with whatever they hold.
    }
    // Required fields are checked only after every key was read, so a type error anywhere comes
    // before a missing field. A missing field has no place of its own, and the caller's under_key
    // places it at the enclosing table.
    for (std::size_t i : layout.required) {
      if (!seen[i]) return fail(fmt::format("missing field `{}`", layout.fields[i].name));
    }
  } else if (auto* array = node.as_array()) {
    // Element by element in field order: a bad element before the end of
    // a short array is the first failure, not the missing field after it.
    const std::size_t len = array->size();
    // Elements past the last field are never looked at.
    for (std::size_t i = 0; i < n; ++i) {
      // For example, HotkeyBinding ["Alt+1"] has length 1, and index 1 (action) is required, so it
      // fails with "invalid length 1, expected struct HotkeyBinding with 4 elements"; ["Alt+1",
      // "limit_buy"] reads, and the two numbers stay absent.
      if (i >= len) {
        const auto& required = layout.required;
        if (std::find(required.begin(), required.end(), i) == required.end()) continue;
        return fail(fmt::format("invalid length {}, expected struct {} with {} elements", i, layout.name, n));
      }
      const toml::node& element = (*array)[i];
      if (Fail f = layout.fields[i].read(element, rec)) return at(std::move(f), element.source());
    }
  } else {
    // For example, a string where a table is wanted gives "expected struct TuiConfig".
    return invalid_type(node, fmt::format("struct {}", layout.name));
  }
  // `out` is written only after the whole record has read.
  out = std::move(rec);
  return std::nullopt;
}

// ---- rendering ----------------------------------------------------------

std::string_view line_of(std::string_view text, std::size_t line_no) {
  // Lines are numbered from 1; a line past the end of the text gives an empty view, and a trailing
  // \r from CRLF text is dropped.
  std::size_t start = 0;
  for (std::size_t l = 1; l < line_no; ++l) {
    std::size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) return {};
    start = nl + 1;
  }
  std::size_t end = text.find('\n', start);
  std::string_view line = text.substr(start, end == std::string_view::npos ? text.size() - start : end - start);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// UTF-8 continuation bytes have the form 10xxxxxx and do not start a new character.
bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Columns count characters, not bytes; tabs stay tabs so that the mark
// lines up under the value in any terminal.
std::string mark_line(std::string_view line, std::size_t column, std::size_t width) {
  std::string out;
  std::size_t col = 1;
  std::size_t i = 0;
  // One space (or a tab, where the line has one) is written for each character before `column`, so
  // for column 5 four characters of padding come before the carets.
  for (; i < line.size() && col < column; ++i) {
    unsigned char c = static_cast<unsigned char>(line[i]);
    if (is_continuation(c)) continue;
    out += c == '\t' ? '\t' : ' ';
    ++col;
  }
  // At least one caret is written, even for a zero width.
  out.append(std::max<std::size_t>(width, 1), '^');
  return out;
}

// Counts the characters from `column` to the end of the line; this is the mark width when a region
// runs onto later lines.
std::size_t chars_from(std::string_view line, std::size_t column) {
  std::size_t col = 1, count = 0;
  for (unsigned char c : line) {
    if (is_continuation(c)) continue;
    if (col >= column) ++count;
    ++col;
  }
  return count;
}

// Keys made only of ASCII letters, digits, '_' and '-' print bare; any other key, including an
// empty one, goes through json::debug_string.
bool is_bare_key(std::string_view key) {
  return !key.empty() && std::all_of(key.begin(), key.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '_' || c == '-';
  });
}

std::string render(std::string_view text, const std::string& message,
                   const std::optional<toml::source_region>& where, const std::vector<std::string>& path) {
  // A region whose line is 0 is taken as having no place, so the message falls back to the dotted
  // key.
  if (where && where->begin.line > 0) {
    const auto& b = where->begin;
    std::string_view line = line_of(text, b.line);
    // On one line the width is end column minus begin column, at least 1: a value from column 14
    // to column 19 gets 5 carets.
    std::size_t width = where->end.line == b.line
                            ? (where->end.column > b.column ? where->end.column - b.column : 1)
                            : chars_from(line, b.column);
    // The line number forms the gutter, and the mark line is padded to the same width so that the
    // bars line up, as in "12 | ...".
    std::string gutter = std::to_string(b.line);
    std::string pad(gutter.size(), ' ');
    return fmt::format("line {}, column {}:\n{} | {}\n{} | {}\n{}", b.line, b.column, gutter, line, pad,
                       mark_line(line, b.column, width), message);
  }
  // Without a place and without a path, as for a missing root table, only the message is shown.
  if (path.empty()) return message;
  std::string dotted;
  for (auto it = path.rbegin(); it != path.rend(); ++it) {
    if (!dotted.empty()) dotted += '.';
    dotted += is_bare_key(*it) ? *it : json::debug_string(*it);
  }
  return fmt::format("{} for key `{}`", message, dotted);
}

}  // namespace

Result<Config> Config::from_toml(std::string_view text) {
  toml::table root;
  try {
    // toml::parse reports bad syntax by throwing toml::parse_error, which is caught here and shown
    // in the same rendered form as reading failures.
    root = toml::parse(text);
  } catch (const toml::parse_error& e) {
    toml::source_region where = e.source();
    where.end = where.begin;
    return Error::Config(render(text, std::string(e.description()), where, {}));
  }
  Config config;
  // The parsed root is always a table, so the root is read in its table form.
  if (Fail f = read_record(root, config, config_layout())) {
    return Error::Config(render(text, f->message, f->where, f->path));
  }
  return config;
}

}  // namespace qorvane
