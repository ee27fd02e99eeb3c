// The saved text of a configuration: key order, what is left out, string
// escapes and number forms, and that it reads back to the same settings.
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "trading/settings/config.hpp"
#include "trading/settings/config_writer.hpp"

namespace qorvane {
namespace {

// Serializes with config_toml_text. A failure is recorded as a non-fatal test failure that carries
// the error text, and an empty string is returned, so the caller's comparison fails as well
// instead of the test stopping here.
std::string text_of(const Config& c) {
  auto r = config_toml_text(c);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message());
  return r.ok() ? r.value() : std::string();
}

// Sets every section, including username and password, and two hotkeys, one of them without a
// price_offset. The golden text then shows both what is written and what is dropped.
Config full_config() {
  Config c;
  c.broker = {BrokerType::Ibkr, "https://demo.example/", "127.0.0.1:4002", 2001, "trader", "hunter2"};
  c.account = {"ACC-7", true};
  c.tui = {250, "~/qorvane.log"};
  c.hotkeys = {{"Shift+!", "limit_buy", 1.0, std::nullopt}, {"Alt+1", "limit_sell", 2.5, 0.05}};
  c.theme = "midnight";
  return c;
}

// Top-level keys come first, then broker, account and tui, then one [[hotkeys]] table per hotkey,
// with a blank line before each table. The unset price_offset and both login fields produce no
// line, and a whole-number quantity such as 1 is written as 1.0.
TEST(ConfigWriter, GoldenText) {
  EXPECT_EQ(text_of(full_config()),
            "theme = \"midnight\"\n"
            "\n"
            "[broker]\n"
            "broker_type = \"ibkr\"\n"
            "base_url = \"https://demo.example/\"\n"
            "gateway_address = \"127.0.0.1:4002\"\n"
            "client_id = 2001\n"
            "\n"
            "[account]\n"
            "id = \"ACC-7\"\n"
            "allow_live = true\n"
            "\n"
            "[tui]\n"
            "refresh_ms = 250\n"
            "debug_log = \"~/qorvane.log\"\n"
            "\n"
            "[[hotkeys]]\n"
            "key = \"Shift+!\"\n"
            "action = \"limit_buy\"\n"
            "quantity = 1.0\n"
            "\n"
            "[[hotkeys]]\n"
            "key = \"Alt+1\"\n"
            "action = \"limit_sell\"\n"
            "quantity = 2.5\n"
            "price_offset = 0.05\n");
}

// An empty hotkeys list cannot be written as [[hotkeys]] tables, so it is written as an inline
// empty array among the top-level keys, ahead of theme. The default gateway_address, client_id,
// account id and debug_log leave no line, while the empty base_url is still written.
TEST(ConfigWriter, AbsentSettingsLeftOutAndEmptyHotkeysOnTop) {
  Config c;
  c.broker.base_url = "";
  c.hotkeys.clear();
  c.theme = "dark";
  EXPECT_EQ(text_of(c),
            "hotkeys = []\n"
            "theme = \"dark\"\n"
            "\n"
            "[broker]\n"
            "broker_type = \"dxtrade\"\n"
            "base_url = \"\"\n"
            "\n"
            "[account]\n"
            "allow_live = false\n"
            "\n"
            "[tui]\n"
            "refresh_ms = 100\n");
  // Reading the text back must give no hotkeys and the same theme, so an empty array stays
  // distinguishable from an absent key.
  auto back = Config::from_toml(text_of(c));
  ASSERT_TRUE(back.ok());
  EXPECT_TRUE(back->hotkeys.empty());
  EXPECT_EQ(back->theme, "dark");
}

// full_config sets both login values, but neither they nor the key names that would label them may
// appear anywhere in the written text.
TEST(ConfigWriter, LoginNeverWritten) {
  Config c = full_config();
  std::string text = text_of(c);
  EXPECT_EQ(text.find("trader"), std::string::npos);
  EXPECT_EQ(text.find("hunter2"), std::string::npos);
  EXPECT_EQ(text.find("username"), std::string::npos);
  EXPECT_EQ(text.find("password"), std::string::npos);
}

// Every string and number edge goes through a write and read back: quotes, backslashes, control
// bytes, non-ASCII bytes, a theme that looks like TOML syntax, the int32 minimum, a refresh at the
// int64 maximum, negative zero, the smallest subnormal, both infinities and empty strings.
TEST(ConfigWriter, RoundTripKeepsEverySetting) {
  Config c = full_config();
  c.broker.base_url = "quote \" backslash \\ tab \t newline \n cr \r bell \x07 del \x7f \xC3\xA9\xE2\x82\xAC 'single'";
  c.broker.gateway_address = "";
  c.broker.client_id = std::numeric_limits<std::int32_t>::min();
  c.account.id = "\x01\x1f";
  c.tui.refresh_ms = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  c.tui.debug_log = "C:\\Users\\trader\\log.txt";
  c.theme = "#\"[x]\" = 1";
  c.hotkeys = {
      {"a", "b", 0.1, -0.0},
      {"c", "d", 1e300, 5e-324},
      {"e", "f", -123456.789, 1e16},
      {"g", "h", std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()},
      {"", "", 3.0, std::nullopt},
  };
  const std::string text = text_of(c);
  auto back = Config::from_toml(text);
  ASSERT_TRUE(back.ok()) << back.error().message() << "\n" << text;
  // The writer never emits the login, so the settings read back are compared with the input with
  // the username and password reset.
  Config expected = c;
  expected.broker.username.reset();
  expected.broker.password.reset();
  EXPECT_EQ(back.value(), expected) << text;
  // Config equality may count -0.0 and 0.0 as equal, so the first hotkey's negative-zero offset
  // has its sign checked on its own.
  EXPECT_TRUE(std::signbit(*back->hotkeys[0].price_offset));
}

// Pins how special doubles look in the text: 1e16 is written in exponent form, NaN as a bare nan,
// and negative zero keeps its sign as -0.0.
TEST(ConfigWriter, NumberForms) {
  Config c;
  c.hotkeys = {{"k", "a", 1e16, std::numeric_limits<double>::quiet_NaN()},
               {"k", "a", -std::numeric_limits<double>::quiet_NaN(), -0.0}};
  std::string text = text_of(c);
  EXPECT_NE(text.find("quantity = 1e+16\nprice_offset = nan\n"), std::string::npos) << text;
  // NaN has no sign in the file, whatever its bits say.
  EXPECT_NE(text.find("quantity = nan\nprice_offset = -0.0\n"), std::string::npos) << text;
  // NaN never compares equal, even to itself, so the read-back is checked with isnan rather than
  // equality.
  auto back = Config::from_toml(text);
  ASSERT_TRUE(back.ok()) << back.error().message();
  EXPECT_TRUE(std::isnan(*back->hotkeys[0].price_offset));
  EXPECT_TRUE(std::isnan(*back->hotkeys[1].quantity));
}

// TOML integers are signed 64-bit, so a refresh_ms one past the int64 maximum cannot be written.
// The writer refuses it with a Config-kind error whose message starts with a fixed prefix.
TEST(ConfigWriter, RefusesWhatTomlCannotHold) {
  Config c;
  c.tui.refresh_ms = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1;
  auto r = config_toml_text(c);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), Error::Kind::Config);
  EXPECT_EQ(r.error().message().rfind("Failed to serialize config: ", 0), 0u) << r.error().message();

  // A string the writer cannot encode as TOML text also fails, with the same message prefix.
  Config bad_text;
  bad_text.account.id = std::string("\xff\xfe", 2);
  auto r2 = config_toml_text(bad_text);
  ASSERT_FALSE(r2.ok());
  EXPECT_EQ(r2.error().message().rfind("Failed to serialize config: ", 0), 0u) << r2.error().message();
}

}  // namespace
}  // namespace qorvane
