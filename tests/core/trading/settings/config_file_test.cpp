// Reading the configuration file: accepted forms, defaults and the exact
// failure texts with their place in the file.
#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "trading/settings/config.hpp"

namespace qorvane {
namespace {

// Runs the reader on text that must be accepted; on failure it records the reader's message and
// returns a default Config so the calling test can go on and report its own checks too.
Config read_ok(const std::string& text) {
  auto r = Config::from_toml(text);
  // The ternary keeps error() from being called on a success, because the streamed text is built
  // even when the expectation holds.
  EXPECT_TRUE(r.ok()) << "for:\n" << text << "\ngot: " << (r.ok() ? "" : r.error().message());
  return r.ok() ? r.value() : Config{};
}

// Returns the full rendered failure text, or an empty string after recording a failure when the
// text was accepted. Every refusal must be of kind Config, syntax errors included.
std::string read_fail(const std::string& text) {
  auto r = Config::from_toml(text);
  EXPECT_FALSE(r.ok()) << "for:\n" << text;
  if (r.ok()) return {};
  EXPECT_EQ(r.error().kind(), Error::Kind::Config);
  return r.error().message();
}

// The last line of a rendered failure is the message itself.
std::string last_line(const std::string& text) {
  // A message with no newline, such as "missing field `broker`", has no position part and is
  // returned whole.
  auto nl = text.rfind('\n');
  return nl == std::string::npos ? text : text.substr(nl + 1);
}

// When there is no newline, find gives npos and substr(0, npos) returns the whole text.
std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

// Only base_url is required. Everything else must equal a default-built Config: DxTrade broker,
// 100 ms refresh, no theme and the six default hotkeys.
TEST(ConfigFile, OnlyBaseUrlGivesEveryDefault) {
  Config c = read_ok("[broker]\nbase_url = \"https://demo.example\"\n");
  Config expected;
  expected.broker.base_url = "https://demo.example";
  EXPECT_EQ(c, expected);
  EXPECT_EQ(c.broker.broker_type, BrokerType::DxTrade);
  // All four optional login and gateway fields must be absent, not set to empty values.
  EXPECT_FALSE(c.broker.gateway_address || c.broker.client_id || c.broker.username || c.broker.password);
  EXPECT_FALSE(c.account.id);
  EXPECT_FALSE(c.account.allow_live);
  EXPECT_EQ(c.tui.refresh_ms, 100u);
  EXPECT_FALSE(c.tui.debug_log);
  EXPECT_FALSE(c.theme);
  ASSERT_EQ(c.hotkeys.size(), 6u);
  EXPECT_EQ(c.hotkeys, default_hotkeys());
}

// The example at the root of the repository, which the start-up error
// points to, must read and show the defaults it claims.
TEST(ConfigFile, ExampleFileReads) {
  // The path comes from QORVANE_SOURCE_DIR, so the file is found in the source tree whatever the
  // working directory is.
  std::ifstream in(std::string(QORVANE_SOURCE_DIR) + "/config.example.toml");
  ASSERT_TRUE(in) << "config.example.toml missing";
  std::stringstream text;
  text << in.rdbuf();
  Config c = read_ok(text.str());
  EXPECT_EQ(c.hotkeys, default_hotkeys());
  EXPECT_EQ(c.account, AccountConfig{});
  EXPECT_EQ(c.tui, TuiConfig{});
  EXPECT_EQ(c.broker.broker_type, BrokerType::DxTrade);
  // The example must not carry a username or password.
  EXPECT_FALSE(c.broker.username || c.broker.password);
}

TEST(ConfigFile, DefaultHotkeysInMatchingOrder) {
  // Fields run key, action, quantity, price_offset. Vector equality compares element by element,
  // so order matters as much as content.
  const std::vector<HotkeyBinding> expected = {
      {"Shift+!", "limit_buy", 1.0, std::nullopt}, {"Shift+@", "limit_buy", 2.0, std::nullopt},
      {"Alt+1", "limit_sell", 1.0, 0.05},          {"Alt+2", "limit_sell", 2.0, 0.05},
      {"Shift+C", "close_half", std::nullopt, std::nullopt},
      {"Shift+X", "close_position", std::nullopt, std::nullopt},
  };
  EXPECT_EQ(default_hotkeys(), expected);
}

TEST(ConfigFile, EverySettingRead) {
  // Each setting is given a value that differs from its default, so a field that is read but
  // dropped would show.
  Config c = read_ok(R"(theme = "dark"
[broker]
broker_type = "ibkr"
base_url = "https://x"
gateway_address = "10.0.0.2:4001"
client_id = -7
username = "trader"
password = "pw"
[account]
id = "ACC-1"
allow_live = true
[tui]
refresh_ms = 250
debug_log = "~/q.log"
[[hotkeys]]
key = "F5"
action = "limit_buy"
quantity = 3
price_offset = -0.01
[[hotkeys]]
key = "F6"
action = "close_half"
)");
  EXPECT_EQ(c.theme, "dark");
  // Aggregate order is broker_type, base_url, gateway_address, client_id, username, password.
  EXPECT_EQ(c.broker, (BrokerConfig{BrokerType::Ibkr, "https://x", "10.0.0.2:4001", -7, "trader", "pw"}));
  EXPECT_EQ(c.account, (AccountConfig{"ACC-1", true}));
  EXPECT_EQ(c.tui, (TuiConfig{250, "~/q.log"}));
  // The integer quantity 3 is read as the real 3.0.
  EXPECT_EQ(c.hotkeys, (std::vector<HotkeyBinding>{{"F5", "limit_buy", 3.0, -0.01},
                                                   {"F6", "close_half", std::nullopt, std::nullopt}}));
}

// One accepted input: name labels failures, toml is the text to read, and check inspects the
// resulting Config.
struct Accepted {
  const char* name;
  std::string toml;
  std::function<void(const Config&)> check;
};

TEST(ConfigFile, AcceptedForms) {
  // The smallest valid broker table. Appending other sections after it would put their keys under
  // [broker], so cases that need top-level keys put them before it.
  const std::string broker = "[broker]\nbase_url = \"u\"\n";
  // broker_type may be a string, a one-key table whose value is an empty table or array, or a
  // sub-section. Sections may also be arrays whose elements fill the fields in declaration order.
  const std::vector<Accepted> cases = {
      {"empty hotkeys array stays empty", "hotkeys = []\n" + broker,
       [](const Config& c) { EXPECT_TRUE(c.hotkeys.empty()); }},
      {"ibkr with empty base_url", "[broker]\nbroker_type = \"ibkr\"\nbase_url = \"\"\n",
       [](const Config& c) {
         // An empty base_url is accepted; only its absence is refused.
         EXPECT_EQ(c.broker.broker_type, BrokerType::Ibkr);
         EXPECT_EQ(c.broker.base_url, "");
       }},
      {"unknown action kept", broker + "[[hotkeys]]\nkey = \"F1\"\naction = \"buy_the_dip\"\n",
       [](const Config& c) {
         // Actions are not checked against a known list: any string is kept as given.
         ASSERT_EQ(c.hotkeys.size(), 1u);
         EXPECT_EQ(c.hotkeys[0].action, "buy_the_dip");
       }},
      {"tui with refresh_ms 0 only", broker + "[tui]\nrefresh_ms = 0\n",
       [](const Config& c) { EXPECT_EQ(c.tui, (TuiConfig{0, std::nullopt})); }},
      {"tui with debug_log only keeps refresh default", broker + "[tui]\ndebug_log = \"d.log\"\n",
       [](const Config& c) { EXPECT_EQ(c.tui, (TuiConfig{100, "d.log"})); }},
      {"broker_type inline table", "[broker]\nbase_url = \"u\"\nbroker_type = { ibkr = {} }\n",
       [](const Config& c) { EXPECT_EQ(c.broker.broker_type, BrokerType::Ibkr); }},
      {"broker_type table with empty array", "[broker]\nbase_url = \"u\"\nbroker_type = { dxtrade = [] }\n",
       [](const Config& c) { EXPECT_EQ(c.broker.broker_type, BrokerType::DxTrade); }},
      {"broker_type as section", "[broker]\nbase_url = \"u\"\n[broker.broker_type.ibkr]\n",
       [](const Config& c) { EXPECT_EQ(c.broker.broker_type, BrokerType::Ibkr); }},
      {"client_id limits", "[broker]\nbase_url = \"u\"\nclient_id = -2147483648\n",
       [](const Config& c) { EXPECT_EQ(c.broker.client_id, -2147483647 - 1); }},
      {"client_id -1", "[broker]\nbase_url = \"u\"\nclient_id = -1\n",
       [](const Config& c) { EXPECT_EQ(c.broker.client_id, -1); }},
      {"refresh_ms largest TOML integer", broker + "[tui]\nrefresh_ms = 9223372036854775807\n",
       [](const Config& c) { EXPECT_EQ(c.tui.refresh_ms, 9223372036854775807ull); }},
      {"integer quantity becomes real", broker + "[[hotkeys]]\nkey = \"k\"\naction = \"a\"\nquantity = 3\nprice_offset = 0.05\n",
       [](const Config& c) {
         // quantity and price_offset are optionals, so they are compared against plain doubles.
         ASSERT_EQ(c.hotkeys.size(), 1u);
         EXPECT_EQ(c.hotkeys[0].quantity, 3.0);
         EXPECT_EQ(c.hotkeys[0].price_offset, 0.05);
       }},
      {"nan quantity", broker + "[[hotkeys]]\nkey = \"k\"\naction = \"a\"\nquantity = -nan\n",
       [](const Config& c) {
         // NaN never compares equal to itself, so the value is checked with isnan rather than
         // EXPECT_EQ.
         ASSERT_EQ(c.hotkeys.size(), 1u);
         ASSERT_TRUE(c.hotkeys[0].quantity);
         EXPECT_TRUE(std::isnan(*c.hotkeys[0].quantity));
       }},
      {"extra keys and sections ignored",
       "colour = 5\n[broker]\nbase_url = \"u\"\nflavour = [1, {a = 2}]\n[account]\nnickname = true\n[extras]\nx = 1\n"
       "[[hotkeys]]\nkey = \"k\"\naction = \"a\"\nnote = 1979-05-27\n",
       [](const Config& c) {
         // Unknown keys, unknown sections and values of any type under them, a date included, are
         // skipped without error.
         EXPECT_EQ(c.broker.base_url, "u");
         ASSERT_EQ(c.hotkeys.size(), 1u);
       }},
      {"hotkey as array of key, action and integer",
       "hotkeys = [[\"Shift+A\", \"limit_buy\", 5]]\n" + broker,
       [](const Config& c) {
         ASSERT_EQ(c.hotkeys.size(), 1u);
         // The third element fills quantity; price_offset is left empty.
         EXPECT_EQ(c.hotkeys[0], (HotkeyBinding{"Shift+A", "limit_buy", 5.0, std::nullopt}));
       }},
      {"hotkey array elements after the last field ignored",
       "hotkeys = [[\"k\", \"a\", 1, 2, \"surplus\", {x = 1}], {key = \"j\", action = \"b\"}]\n" + broker,
       [](const Config& c) {
         // Elements after the fourth are ignored whatever their type. Array and table forms may be
         // mixed in one hotkeys array.
         ASSERT_EQ(c.hotkeys.size(), 2u);
         EXPECT_EQ(c.hotkeys[0], (HotkeyBinding{"k", "a", 1.0, 2.0}));
         EXPECT_EQ(c.hotkeys[1], (HotkeyBinding{"j", "b", std::nullopt, std::nullopt}));
       }},
      {"broker as array", "broker = [\"ibkr\", \"https://gw\"]\n",
       [](const Config& c) {
         // A two-element array fills broker_type and base_url; the four optional fields stay
         // empty.
         EXPECT_EQ(c.broker, (BrokerConfig{BrokerType::Ibkr, "https://gw", std::nullopt, std::nullopt,
                                           std::nullopt, std::nullopt}));
       }},
      {"broker as inline table", "broker = { base_url = \"v\", client_id = 9 }\n",
       [](const Config& c) {
         EXPECT_EQ(c.broker.base_url, "v");
         EXPECT_EQ(c.broker.client_id, 9);
       }},
      {"tui as empty array", broker + "tui = []\n",
       [](const Config& c) { EXPECT_EQ(c.tui, (TuiConfig{100, std::nullopt})); }},
      {"tui as array", "tui = [250, \"t.log\"]\n" + broker,
       [](const Config& c) { EXPECT_EQ(c.tui, (TuiConfig{250, "t.log"})); }},
      {"account as empty array", "account = []\n" + broker,
       [](const Config& c) { EXPECT_EQ(c.account, AccountConfig{}); }},
      {"theme below a table header belongs to that table", broker + "theme = \"dark\"\n",
       [](const Config& c) { EXPECT_FALSE(c.theme); }},
      {"empty hotkeys below another header is ignored", broker + "hotkeys = []\n",
       [](const Config& c) { EXPECT_EQ(c.hotkeys, default_hotkeys()); }},
  };
  // SCOPED_TRACE adds the case name to every failure reported inside this iteration.
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    tc.check(read_ok(tc.toml));
  }
}

// One refused input with the two ends of its rendered failure text.
struct Refused {
  const char* name;
  std::string toml;
  std::string message;   // the last line of the failure text
  std::string position;  // its first line, empty when no position is shown
};

TEST(ConfigFile, RefusedWithExactMessage) {
  const std::string broker = "[broker]\nbase_url = \"u\"\n";  // two lines
  const std::vector<Refused> cases = {
      {"base_url missing for ibkr", "[broker]\nbroker_type = \"ibkr\"\n", "missing field `base_url`",
       "line 1, column 1:"},
      {"broker_type upper case", "[broker]\nbase_url = \"u\"\nbroker_type = \"IBKR\"\n",
       "unknown variant `IBKR`, expected `dxtrade` or `ibkr`", "line 3, column 15:"},
      {"broker_type mixed case", "[broker]\nbroker_type = \"DxTrade\"\nbase_url = \"u\"\n",
       "unknown variant `DxTrade`, expected `dxtrade` or `ibkr`", "line 2, column 15:"},
      {"broker_type integer", "[broker]\nbase_url = \"u\"\nbroker_type = 1\n", "wanted string or table",
       "line 3, column 15:"},
      {"broker_type array", "[broker]\nbase_url = \"u\"\nbroker_type = [\"ibkr\"]\n", "wanted string or table",
       "line 3, column 15:"},
      {"broker_type empty table", "[broker]\nbase_url = \"u\"\nbroker_type = {}\n",
       "wanted exactly 1 element, found 0 elements", "line 3, column 15:"},
      {"broker_type two keys", "[broker]\nbase_url = \"u\"\nbroker_type = { ibkr = {}, dxtrade = {} }\n",
       "wanted exactly 1 element, more than 1 element", "line 3, column 15:"},
      {"broker_type unknown key", "[broker]\nbase_url = \"u\"\nbroker_type = { Ibkr = {} }\n",
       "unknown variant `Ibkr`, expected `dxtrade` or `ibkr`", "line 3, column 17:"},
      {"broker_type value with content", "[broker]\nbase_url = \"u\"\nbroker_type = { ibkr = { a = 1 } }\n",
       "expected empty table", "line 3, column 24:"},
      {"broker_type array value with content", "[broker]\nbase_url = \"u\"\n[[broker.broker_type.ibkr]]\n",
       "expected empty array", "line 3, column 1:"},
      {"broker_type string value", "[broker]\nbase_url = \"u\"\nbroker_type = { ibkr = \"x\" }\n",
       "expected table, found string", "line 3, column 24:"},
      {"broker_type integer value", "[broker]\nbase_url = \"u\"\nbroker_type = { ibkr = 1 }\n",
       "expected table, found integer", "line 3, column 24:"},
      {"broker_type float value", "[broker]\nbase_url = \"u\"\nbroker_type = { ibkr = 1.5 }\n",
       "expected table, found float", "line 3, column 24:"},
      {"broker_type boolean value", "[broker]\nbase_url = \"u\"\nbroker_type = { ibkr = true }\n",
       "expected table, found boolean", "line 3, column 24:"},
      {"broker_type datetime value", "[broker]\nbase_url = \"u\"\nbroker_type = { ibkr = 1979-05-27 }\n",
       "expected table, found datetime", "line 3, column 24:"},
      {"client_id above i32", broker + "client_id = 2147483648\n",
       "invalid value: integer `2147483648`, expected a signed 32-bit integer", "line 3, column 13:"},
      {"client_id below i32", broker + "client_id = -2147483649\n",
       "invalid value: integer `-2147483649`, expected a signed 32-bit integer", "line 3, column 13:"},
      {"client_id as text", broker + "client_id = \"5\"\n",
       "invalid type: string \"5\", expected a signed 32-bit integer", "line 3, column 13:"},
      // The found text in its debug form: quotes, backslashes and control characters escaped.
      {"client_id as text with escapes", broker + R"(client_id = "a\"b\\\t\u0000\u0001")" + "\n",
       R"(invalid type: string "a\"b\\\t\0\u{1}", expected a signed 32-bit integer)", "line 3, column 13:"},
      {"refresh_ms negative", broker + "[tui]\nrefresh_ms = -1\n",
       "invalid value: integer `-1`, expected an unsigned 64-bit integer", "line 4, column 14:"},
      {"refresh_ms float", broker + "[tui]\nrefresh_ms = 100.0\n",
       "invalid type: floating point `100.0`, expected an unsigned 64-bit integer", "line 4, column 14:"},
      {"allow_live as text", broker + "[account]\nallow_live = \"true\"\n",
       "invalid type: string \"true\", expected a boolean", "line 4, column 14:"},
      {"theme as integer", "theme = 5\n" + broker, "invalid type: integer `5`, expected a string",
       "line 1, column 9:"},
      {"base_url as boolean", "[broker]\nbase_url = false\n", "invalid type: boolean `false`, expected a string",
       "line 2, column 12:"},
      {"gateway_address as array", broker + "gateway_address = [1]\n", "invalid type: sequence, expected a string",
       "line 3, column 19:"},
      {"debug_log as table", broker + "[tui]\ndebug_log = { a = 1 }\n", "invalid type: map, expected a string",
       "line 4, column 13:"},
      {"quantity as text", broker + "[[hotkeys]]\nkey = \"k\"\naction = \"a\"\nquantity = \"1\"\n",
       "invalid type: string \"1\", expected a 64-bit float", "line 6, column 12:"},
      {"hotkeys as single table", broker + "[hotkeys]\nkey = \"k\"\naction = \"a\"\n",
       "invalid type: map, expected a sequence", "line 3, column 1:"},
      {"hotkeys as text", "hotkeys = \"F1\"\n" + broker, "invalid type: string \"F1\", expected a sequence",
       "line 1, column 11:"},
      {"hotkey without key or action", broker + "[[hotkeys]]\nquantity = 1\n", "missing field `key`",
       "line 3, column 1:"},
      {"hotkey without action", broker + "[[hotkeys]]\nkey = \"k\"\n[[hotkeys]]\nkey = \"j\"\naction = \"a\"\n",
       "missing field `action`", "line 3, column 1:"},
      {"hotkey as empty array", "hotkeys = [[]]\n" + broker,
       "invalid length 0, expected struct HotkeyBinding with 4 elements", "line 1, column 12:"},
      {"hotkey array without action", "hotkeys = [[\"k\"]]\n" + broker,
       "invalid length 1, expected struct HotkeyBinding with 4 elements", "line 1, column 12:"},
      {"hotkey as integer", "hotkeys = [5]\n" + broker, "invalid type: integer `5`, expected struct HotkeyBinding",
       "line 1, column 12:"},
      {"broker array without url", "broker = [\"ibkr\"]\n",
       "invalid length 1, expected struct BrokerConfig with 6 elements", "line 1, column 10:"},
      {"broker empty array", "broker = []\n", "invalid length 1, expected struct BrokerConfig with 6 elements",
       "line 1, column 10:"},
      // A short array's first element is read before its length counts.
      {"short broker array with a wrong element", "broker = [5]\n", "wanted string or table", "line 1, column 11:"},
      {"short hotkey array with a wrong element", "hotkeys = [[5]]\n" + broker,
       "invalid type: integer `5`, expected a string", "line 1, column 13:"},
      {"short hotkey array with a wrong action", "hotkeys = [[\"k\", 5]]\n" + broker,
       "invalid type: integer `5`, expected a string", "line 1, column 18:"},
      {"broker array with a wrong element", "broker = [\"ibkr\", 7]\n",
       "invalid type: integer `7`, expected a string", "line 1, column 19:"},
      {"broker as text", "broker = \"x\"\n", "invalid type: string \"x\", expected struct BrokerConfig",
       "line 1, column 10:"},
      {"account as boolean", "account = true\n" + broker,
       "invalid type: boolean `true`, expected struct AccountConfig", "line 1, column 11:"},
      {"tui as float", "tui = 1.5\n" + broker, "invalid type: floating point `1.5`, expected struct TuiConfig",
       "line 1, column 7:"},
      {"tui as datetime", "tui = 1979-05-27T07:32:00Z\n" + broker,
       "invalid type: datetime `1979-05-27T07:32:00Z`, expected struct TuiConfig", "line 1, column 7:"},
      {"account as array of tables", broker + "[[account]]\nid = \"A\"\n",
       "invalid type: map, expected a string", "line 3, column 1:"},
      // First failure in document order, not in key order: toml++ sorts keys.
      {"earlier table fails first", "[tui]\nrefresh_ms = -1\n[broker]\nbase_url = 5\n",
       "invalid value: integer `-1`, expected an unsigned 64-bit integer", "line 2, column 14:"},
      {"earlier table fails first, swapped", "[broker]\nbase_url = 5\n[tui]\nrefresh_ms = -1\n",
       "invalid type: integer `5`, expected a string", "line 2, column 12:"},
      {"earlier key fails first", "[broker]\nbroker_type = \"x\"\nbase_url = 1\n",
       "unknown variant `x`, expected `dxtrade` or `ibkr`", "line 2, column 15:"},
      {"missing field of an earlier table wins", "[broker]\nbroker_type = \"ibkr\"\n[tui]\nrefresh_ms = -1\n",
       "missing field `base_url`", "line 1, column 1:"},
      {"table failure before missing broker", "[tui]\nrefresh_ms = \"x\"\n",
       "invalid type: string \"x\", expected an unsigned 64-bit integer", "line 2, column 14:"},
      // A syntax error wins wherever it stands.
      {"syntax error after a type error", "[broker]\nbase_url = 5\n[tui]\nrefresh_ms = = 1\n", "",
       "line 4, column 14:"},
      {"key defined twice", broker + "base_url = \"v\"\n", "", "line 3, column 12:"},
      // A table name must start as a key does.
      {"table name starting with a sign", "[!]\n" + broker, "", "line 1, column 2:"},
      {"array of tables named by a sign", broker + "[[=]]\n", "", "line 3, column 3:"},
  };
  // Each refused case is checked for kind Config by read_fail, then for its message and its
  // position.
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    std::string text = read_fail(tc.toml);
    // Syntax-error texts are the reader's own and are not pinned, so only their position is
    // checked.
    if (!tc.message.empty()) {
      EXPECT_EQ(last_line(text), tc.message) << text;
    }
    // The position line is checked for every case, so a syntax error must still land at the exact
    // column.
    EXPECT_EQ(first_line(text), tc.position) << text;
  }
}

// Outside strings and comments TOML allows only ASCII: any other character
// there is a syntax error at its place, and inside a string it is text.
TEST(ConfigFile, NonAsciiCharacterOutOfPlaceIsASyntaxError) {
  // Every case here is a syntax error, so only the position line is compared.
  const std::string broker = "[broker]\nbase_url = \"u\"\n";  // two lines
  const std::vector<Refused> cases = {
      {"accented letter as an array's element", "theme = [\xC3\xA9]\n" + broker, "", "line 1, column 10:"},
      {"inverted exclamation mark as an array's element", "theme = [\xC2\xA1]\n" + broker, "", "line 1, column 10:"},
      {"ideographic comma as an array's element", "theme = [\xE3\x80\x81]\n" + broker, "", "line 1, column 10:"},
      {"small comma as an array's element", "theme = [\xEF\xB9\x90]\n" + broker, "", "line 1, column 10:"},
      {"letter after a string", "theme = \"x\" \xC3\xA9\n" + broker, "", "line 1, column 13:"},
      {"letter after a number", broker + "[tui]\nrefresh_ms = 5\xC3\xA9\n", "", "line 4, column 15:"},
      {"letter as a key", "\xC3\xA9 = 1\n" + broker, "", "line 1, column 1:"},
      {"letter as a table name", "[\xC3\xA9]\n" + broker, "", "line 1, column 2:"},
      {"letter as the name of an array of tables", broker + "[[\xC3\xA9]]\n", "", "line 3, column 3:"},
      {"letter as a key of an inline table", broker + "broker_type = { \xC3\xA9 = {} }\n", "", "line 3, column 17:"},
      {"letter escaped in a multi-line string", "theme = \"\"\"x\\\xC3\xA9\"\"\"\n" + broker, "",
       "line 1, column 14:"},
      // Unicode spaces are no TOML whitespace either.
      {"no-break space before a value", "theme =\xC2\xA0\"x\"\n" + broker, "", "line 1, column 8:"},
      {"ideographic space in an array", "theme = [\xE3\x80\x80]\n" + broker, "", "line 1, column 10:"},
  };
  // The message field is empty in every case and is not looked at.
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    std::string text = read_fail(tc.toml);
    EXPECT_EQ(first_line(text), tc.position) << text;
  }
  // Inputs where non-ASCII text sits inside a string or a comment and must be kept, with the theme
  // value expected from each.
  struct Text {
    const char* name;
    std::string toml;
    std::string theme;
  } texts[] = {
      {"section sign after a line-ending backslash", "theme = \"\"\"x\\\n\xC2\xA7\"\"\"\n" + broker, "x\xC2\xA7"},
      {"indented letter after a line-ending backslash", "theme = \"\"\"x\\\n  \xC3\xA9 y\"\"\"\n" + broker,
       "x\xC3\xA9 y"},
      {"letters in a string and a comment", "theme = \"\xC3\xA9\" # \xC2\xA1\xC2\xA7\n" + broker, "\xC3\xA9"},
  };
  // Each text must read, and theme must hold exactly the expected bytes.
  for (const auto& tc : texts) {
    SCOPED_TRACE(tc.name);
    EXPECT_EQ(read_ok(tc.toml).theme, tc.theme);
  }
}

// The reader's whitespace test covers U+00A0..U+FEFF: every character of
// the Basic Multilingual Plane where a value should start is refused at its
// place, none is taken for something else.
TEST(ConfigFile, EveryNonAsciiCharacterRefusedWhereAValueStarts) {
  const std::string broker = "\n[broker]\nbase_url = \"u\"\n";
  int refused = 0;
  // A text log of the code points that were not refused as expected, shown only if the count check
  // fails.
  std::string wrong;  // the first few characters not refused there
  // Covers every code point from 0x80 to 0xFFFF, the non-ASCII part of the Basic Multilingual
  // Plane.
  for (char32_t c = 0x80; c <= 0xFFFF; ++c) {
    // The surrogates 0xD800 to 0xDFFF are 0x800 code points with no UTF-8 form, so they are
    // skipped.
    if (c >= 0xD800 && c <= 0xDFFF) continue;  // no UTF-8 for surrogates
    std::string utf8;
    // Two-byte UTF-8 carries 11 bits: for 0x100, 0xC0|(0x100>>6) gives 0xC4 and 0x80|(0x100&0x3F)
    // gives 0x80.
    if (c < 0x800) {
      utf8 = {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
    } else {
      // Three-byte form carries 16 bits: for 0x800 the bytes are 0xE0, 0x80|0x20 = 0xA0 and 0x80.
      utf8 = {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
              static_cast<char>(0x80 | (c & 0x3F))};
    }
    auto r = Config::from_toml("theme = [" + utf8 + "]" + broker);
    // A character counts as refused only when the failure is of kind Config and points exactly at
    // it. A refusal at another place, or an acceptance, lands in wrong.
    if (!r.ok() && r.error().kind() == Error::Kind::Config && first_line(r.error().message()) == "line 1, column 10:") {
      ++refused;
    } else if (wrong.size() < 400) {
      wrong += fmt::format("U+{:04X}: {}\n", static_cast<std::uint32_t>(c), r.ok() ? "read" : r.error().message());
    }
  }
  // 0xFFFF - 0x80 + 1 is 65408 code points; minus the 2048 surrogates leaves 63360, every one of
  // which must be refused.
  EXPECT_EQ(refused, 0xFFFF - 0x80 + 1 - 0x800) << wrong;
}

// A missing broker section cannot point at any place, so the text is the bare message with no
// position or source lines.
TEST(ConfigFile, MissingBrokerHasNoPosition) {
  EXPECT_EQ(read_fail(""), "missing field `broker`");
  // Other sections being present does not change the missing-broker message.
  EXPECT_EQ(read_fail("theme = \"x\"\n[tui]\nrefresh_ms = 5\n"), "missing field `broker`");
}

TEST(ConfigFile, FailureShowsLineAndMark) {
  // The text has four lines: the position, the source line after its number and " | ", a line of
  // carets as wide as the value ("-1" gives two), and the message. The gutter pads to the width of
  // the line number.
  EXPECT_EQ(read_fail("[broker]\nbase_url = \"x\"\n[tui]\nrefresh_ms = -1\n"),
            "line 4, column 14:\n"
            "4 | refresh_ms = -1\n"
            "  |              ^^\n"
            "invalid value: integer `-1`, expected an unsigned 64-bit integer");
  // Columns count characters: the mark sits under the value after an accented text.
  EXPECT_EQ(read_fail("[broker]\nbase_url = \"\xC3\xA9\"\nbroker_type = { \"\xC3\xA9\" = {} }\n"),
            "line 3, column 17:\n"
            "3 | broker_type = { \"\xC3\xA9\" = {} }\n"
            "  |                 ^^^\n"
            "unknown variant `\xC3\xA9`, expected `dxtrade` or `ibkr`");
  // Tabs stay tabs so the mark lines up in any terminal.
  EXPECT_EQ(read_fail("[broker]\n\tbase_url = 1\n"),
            "line 2, column 13:\n"
            "2 | \tbase_url = 1\n"
            "  | \t           ^\n"
            "invalid type: integer `1`, expected a string");
}

TEST(ConfigFile, SyntaxErrorUsesReaderMessage) {
  std::string text = read_fail("[broker]\nbase_url = \"x\n");
  EXPECT_EQ(first_line(text), "line 2, column 14:") << text;
  EXPECT_NE(text.find("2 | base_url = \"x\n"), std::string::npos) << text;
  EXPECT_GT(last_line(text).size(), 10u) << text;
  // Text that is not UTF-8 is refused by the reader too.
  EXPECT_FALSE(Config::from_toml("[broker]\nbase_url = \"\xff\"\n").ok());
}

}  // namespace
}  // namespace qorvane
