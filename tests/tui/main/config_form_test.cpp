// The Configuration form: building it from the configuration and the stored
// login, editing by keys, the field runs, and saving into the configuration,
// the credential store and the file the program was started with.
#include "main/config_form.hpp"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/scratch_dir.hpp"
#include "trading/credentials/credentials.hpp"
#include "main/keys.hpp"
#include "trading/credentials/memory_credential_store.hpp"
#include "tui/main/key_fixture.hpp"

namespace qorvane {
namespace {

using testing::ch;
using testing::key;
using testing::typed;
using tk::Key;
using tk::KeyModifiers;

// A credential store of its own for each test.
class ConfigFormTest : public ::testing::Test {
 protected:
  // SetUp swaps the test's memory store in as the credential store and keeps the one it replaced,
  // so TearDown can restore it. APPDATA points into the scratch directory, so a save with no named
  // file lands under dir_/appdata rather than in the real profile.
  void SetUp() override {
    previous_ = set_credential_store(store_);
    env_.set("APPDATA", (dir_ / "appdata").string());
  }
  void TearDown() override { set_credential_store(previous_); }

  // Reads back what a save wrote under kCredentialService for that user key; nullopt means nothing
  // was written there.
  std::optional<std::string> stored(const char* user) const { return store_->secret(kCredentialService, user); }
  // Where a save without a path is expected to write, given the APPDATA that SetUp sets.
  std::filesystem::path default_file() const { return dir_ / "appdata" / "qorvane" / "config.toml"; }

  // Created with the fixture, before SetUp, so SetUp can install it. previous_ holds whatever
  // store was current before the test.
  std::shared_ptr<MemoryCredentialStore> store_ = std::make_shared<MemoryCredentialStore>();
  std::shared_ptr<CredentialStore> previous_;
  // Members are destroyed in reverse order, so env_ goes before dir_.
  testing::ScratchDir dir_;
  testing::ScopedEnv env_;
};

// The stored username and password fill the form even though the file names "in-file". client_id
// -7 is formatted as "-7", and focus starts on field 0, the broker type.
TEST_F(ConfigFormTest, FromConfigTakesTheStoredLoginNotTheFile) {
  store_->put(kCredentialService, "username", "trader");
  store_->put(kCredentialService, "password", "pw");
  Config config;
  config.broker.broker_type = BrokerType::Ibkr;
  config.broker.base_url = "https://x";
  config.broker.gateway_address = "127.0.0.1:4002";
  config.broker.client_id = -7;
  config.broker.username = "in-file";
  config.account.id = "ACC";
  config.account.allow_live = true;
  config.tui.debug_log = "~/debug.log";
  const ConfigForm form = ConfigForm::from_config(config);
  EXPECT_EQ(form.broker_type, BrokerType::Ibkr);
  EXPECT_EQ(form.url, "https://x");
  EXPECT_EQ(form.username, "trader");
  EXPECT_EQ(form.password, "pw");
  EXPECT_EQ(form.gateway, "127.0.0.1:4002");
  EXPECT_EQ(form.client_id, "-7");
  EXPECT_EQ(form.account, "ACC");
  EXPECT_TRUE(form.allow_live);
  EXPECT_EQ(form.debug_log, "~/debug.log");
  EXPECT_EQ(form.field, 0);

  // With only the username stored, the login is treated as a pair and neither field is filled. An
  // empty Config leaves the gateway and client id as empty strings.
  store_->clear();
  store_->put(kCredentialService, "username", "trader");  // no password: both empty
  const ConfigForm partial = ConfigForm::from_config(Config());
  EXPECT_EQ(partial.username, "");
  EXPECT_EQ(partial.password, "");
  EXPECT_EQ(partial.client_id, "");
  EXPECT_EQ(partial.gateway, "");
}

// Fields 1 to 3 are visited only for DxTrade and fields 4 and 5 only for Ibkr. Fields 6 to 8 are
// shared, and the run wraps back to 0 after 8.
TEST(ConfigFormKeys, TabOrderPerBrokerType) {
  struct Case {
    BrokerType type;
    bool back;
    std::vector<int> path;  // fields visited from 0
  };
  const Case cases[] = {
      {BrokerType::DxTrade, false, {1, 2, 3, 6, 7, 8, 0}},
      {BrokerType::Ibkr, false, {4, 5, 6, 7, 8, 0}},
      {BrokerType::DxTrade, true, {8, 7, 6, 3, 2, 1, 0}},
      {BrokerType::Ibkr, true, {8, 7, 6, 5, 4, 0}},
  };
  // Shift+Tab arrives from terminals as BackTab, and from others as Tab with Shift.
  const tk::KeyEvent backs[] = {key(Key::BackTab, KeyModifiers::Shift), key(Key::Tab, KeyModifiers::Shift)};
  // Both spellings of Shift+Tab must give the same backward path.
  for (const auto& back : backs) {
    for (const auto& c : cases) {
      ConfigForm form;
      form.broker_type = c.type;
      std::vector<int> visited;
      for (std::size_t i = 0; i < c.path.size(); ++i) {
        const tk::KeyEvent k = c.back ? back : key(Key::Tab);
        // A Tab in either direction only moves the focus; it never closes the form or saves it.
        EXPECT_EQ(form.edit(k.code, k.modifiers), ConfigForm::KeyOutcome::Stay);
        visited.push_back(form.field);
      }
      EXPECT_EQ(visited, c.path);
    }
  }
}

// The form starts as DxTrade on field 0. Right, space and Left switch the broker type there, and
// Left leaves Ibkr, so Tab lands on the gateway, field 4.
TEST(ConfigFormKeys, EditingTheFields) {
  ConfigForm form;
  auto press = [&](const std::vector<tk::KeyEvent>& keys) {
    for (const auto& k : keys) form.edit(k.code, k.modifiers);
  };
  press({key(Key::Right)});  // field 0: to IBKR, and the next Tab follows at once
  EXPECT_EQ(form.broker_type, BrokerType::Ibkr);
  press({ch(' '), ch('x')});
  EXPECT_EQ(form.broker_type, BrokerType::DxTrade);
  press({key(Key::Left), key(Key::Tab)});
  EXPECT_EQ(form.field, 4);
  press(typed("host :1"));
  // Backspace removes only the last character, so "host :1" becomes "host :" and the inner space
  // stays.
  press({key(Key::Backspace), key(Key::Tab)});
  EXPECT_EQ(form.gateway, "host :");
  // Of "12 a-3", the space, the letter and the minus sign are dropped.
  press(typed("12 a-3"));  // client id: digits only
  EXPECT_EQ(form.client_id, "123");
  // Two Tabs reach field 7; after space, Backspace, Up and Delete, the net result is allow_live
  // on.
  press({key(Key::Tab), key(Key::Tab), ch(' '), key(Key::Backspace), key(Key::Up), key(Key::Delete)});
  EXPECT_TRUE(form.allow_live);
  form.status = "Gateway address is required";
  // Moving the focus clears any status message left by a refused save.
  press({key(Key::Tab)});
  EXPECT_EQ(form.status, "");
  // ü is two bytes in UTF-8. Backspace removes the whole character, so only "~" remains, with no
  // stray byte.
  press({ch(U'ü'), key(Key::Backspace), ch('~')});
  EXPECT_EQ(form.debug_log, "~");
  // Esc asks to close and Enter asks to save from any field; the form itself does neither.
  EXPECT_EQ(form.edit(tk::Key::Esc, KeyModifiers::None), ConfigForm::KeyOutcome::Close);
  EXPECT_EQ(form.edit(tk::Key::Enter, KeyModifiers::None), ConfigForm::KeyOutcome::Save);
}

// The focused field (form.field == 6) gets the focus style and a ▌ mark after its text. Other
// fields get the normal style and are padded with spaces to 42 characters, counted as characters
// rather than bytes: "é" takes two bytes yet gets 41 spaces. Text longer than 42 comes back as it
// is, neither padded nor cut.
TEST(FormFieldText, CursorMarkOrPaddingToFortyTwo) {
  const tk::Style focus = tk::Style().fg(tk::Color::Black).bg(tk::Color::White).bold();
  const tk::Style normal = tk::Style().fg(tk::Color::White);
  ConfigForm form;
  form.field = 6;
  EXPECT_EQ(form_field_text(6, "", form, focus, normal).text, "▌");
  EXPECT_EQ(form_field_text(6, "", form, focus, normal).style, focus);
  EXPECT_EQ(form_field_text(6, "acc", form, focus, normal).text, "acc▌");
  EXPECT_EQ(form_field_text(1, "", form, focus, normal).text, std::string(42, ' '));
  EXPECT_EQ(form_field_text(1, "", form, focus, normal).style, normal);
  EXPECT_EQ(form_field_text(1, "é", form, focus, normal).text, "é" + std::string(41, ' '));
  const std::string longer(50, 'u');
  EXPECT_EQ(form_field_text(1, longer, form, focus, normal).text, longer);
}

// One optional sign followed by decimal digits within the 32-bit signed range is accepted.
// Anything else is rejected, including a leading space, a second sign or 2147483648.
TEST(ParseClientId, SignedThirtyTwoBitDecimal) {
  EXPECT_EQ(parse_client_id("7"), 7);
  EXPECT_EQ(parse_client_id("+7"), 7);
  EXPECT_EQ(parse_client_id("-7"), -7);
  EXPECT_EQ(parse_client_id("2147483647"), 2147483647);
  // Written as -2147483647 - 1 so the expression stays an int; the literal 2147483648 does not fit
  // in one.
  EXPECT_EQ(parse_client_id("-2147483648"), -2147483647 - 1);
  for (const char* bad : {"", "-", "+", "+-7", "2147483648", "7x", " 7", "1.0"})
    EXPECT_EQ(parse_client_id(bad), std::nullopt) << bad;
}

// The login is stored exactly as typed, while the URL, account and debug log are trimmed. The
// Ibkr-only gateway and client id are cleared, and refresh_ms and theme, which the form does not
// show, are kept.
TEST_F(ConfigFormTest, DxTradeSaveStoresTheLoginAndDropsTheGateway) {
  Config config;
  config.broker.broker_type = BrokerType::Ibkr;
  config.broker.gateway_address = "gw";
  config.broker.client_id = 3;
  config.tui.refresh_ms = 250;
  config.theme = "dark";
  ConfigForm form;
  form.url = "  https://dx.example  ";
  form.username = " user ";
  form.password = "p w";
  form.account = " ACC ";
  form.allow_live = true;
  form.debug_log = " logs/d.log ";
  std::vector<std::string> opened;
  const auto file = dir_ / "mine.toml";
  // The callback receives the trimmed debug log path. The named file is written instead of the
  // default one, and reading it back gives a config equal to the one in memory.
  const auto result = save_config_form(form, config, file.string(), [&](const std::string& p) { opened.push_back(p); });
  ASSERT_EQ(result, FormSaveResult::Saved) << form.status;
  EXPECT_EQ(stored("username"), " user ");  // exactly as typed
  EXPECT_EQ(stored("password"), "p w");
  EXPECT_EQ(config.broker.broker_type, BrokerType::DxTrade);
  EXPECT_EQ(config.broker.base_url, "https://dx.example");
  EXPECT_EQ(config.broker.gateway_address, std::nullopt);
  EXPECT_EQ(config.broker.client_id, std::nullopt);
  EXPECT_EQ(config.account.id, "ACC");
  EXPECT_TRUE(config.account.allow_live);
  EXPECT_EQ(config.tui.debug_log, "logs/d.log");
  EXPECT_EQ(opened, std::vector<std::string>{"logs/d.log"});
  EXPECT_EQ(config.tui.refresh_ms, 250u);
  EXPECT_EQ(config.theme, "dark");
  auto read_back = Config::from_toml(testing::read_file(file));
  ASSERT_TRUE(read_back.ok());
  EXPECT_EQ(read_back.value(), config);
  const std::string text = testing::read_file(file);
  EXPECT_EQ(text.find("p w"), std::string::npos);  // never the password
  EXPECT_FALSE(std::filesystem::exists(default_file()));
}

// For Ibkr the login fields are ignored and the store keeps its values. base_url becomes an empty
// string rather than unset, and the gateway is trimmed.
TEST_F(ConfigFormTest, IbkrSaveLeavesTheStoredLoginAlone) {
  store_->put(kCredentialService, "username", "kept");
  store_->put(kCredentialService, "password", "kept-pw");
  Config config;
  config.broker.base_url = "https://dx.example";
  config.account.id = "OLD";
  config.tui.debug_log = "old.log";
  ConfigForm form;
  form.broker_type = BrokerType::Ibkr;
  form.username = "other";
  form.password = "other-pw";
  form.gateway = " 127.0.0.1:4002 ";
  // 99999999999 is beyond the 32-bit range, so parse_client_id fails; client_id is left unset and
  // the save still goes through.
  form.client_id = "99999999999";
  // An empty debug log field must not call the open callback.
  int opened = 0;
  ASSERT_EQ(save_config_form(form, config, std::nullopt, [&](const std::string&) { ++opened; }),
            FormSaveResult::Saved);
  EXPECT_EQ(stored("username"), "kept");
  EXPECT_EQ(stored("password"), "kept-pw");
  EXPECT_EQ(config.broker.broker_type, BrokerType::Ibkr);
  EXPECT_EQ(config.broker.base_url, "");
  EXPECT_EQ(config.broker.gateway_address, "127.0.0.1:4002");
  EXPECT_EQ(config.broker.client_id, std::nullopt);  // out of range
  EXPECT_EQ(config.account.id, std::nullopt);
  EXPECT_EQ(config.tui.debug_log, std::nullopt);  // cleared: off in the file
  EXPECT_EQ(opened, 0);
  EXPECT_TRUE(std::filesystem::exists(default_file()));  // no path: the default file
  EXPECT_EQ(testing::read_file(default_file()).find("debug_log"), std::string::npos);
}

// A DxTrade URL that trims to nothing, an Ibkr gateway that trims to nothing, or a store that
// refuses the username each give Refused with a status message. The config still equals its copy,
// no file is written and no username is stored. The keyring status nests the error texts: "Keyring
// error: ", then "config error: ", then the store's message.
TEST_F(ConfigFormTest, RequiredFieldsAndKeyringFailuresChangeNothing) {
  struct Case {
    const char* name;
    BrokerType type;
    std::string url, gateway;
    bool fail_store;
    std::string status;
  };
  const Case cases[] = {
      {"dxTrade without URL", BrokerType::DxTrade, "  ", "gw", false, "URL is required"},
      {"IBKR without gateway", BrokerType::Ibkr, "https://x", " ", false, "Gateway address is required"},
      {"credential store refuses", BrokerType::DxTrade, "https://x", "", true,
       "Keyring error: config error: Failed to save username to keyring: locked"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    store_->clear();
    if (c.fail_store) store_->fail_writes("username", CredentialError{CredentialError::Kind::Other, "locked"});
    Config config;
    config.broker.base_url = "https://before";
    const Config before = config;
    ConfigForm form;
    form.broker_type = c.type;
    form.url = c.url;
    form.gateway = c.gateway;
    form.username = "u";
    form.password = "p";
    form.account = "NEW";
    const auto file = dir_ / "c.toml";
    // An empty callback is enough, because a refused save never reaches the debug log.
    EXPECT_EQ(save_config_form(form, config, file.string(), {}), FormSaveResult::Refused);
    EXPECT_EQ(form.status, c.status);
    EXPECT_EQ(config, before);
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(stored("username"), std::nullopt);
  }
}

// A form whose login fields are empty (the stored login could not be read,
// or the trader cleared one) must not wipe the login kept in the store.
TEST_F(ConfigFormTest, EmptyLoginFieldsLeaveTheStoredLogin) {
  // Each pair leaves at least one field empty. The stored pair must survive every one of them,
  // while the rest of the form still saves.
  const std::pair<const char*, const char*> logins[] = {{"", ""}, {"user", ""}, {"", "pw"}};
  for (const auto& [user, pass] : logins) {
    store_->clear();
    store_->put(kCredentialService, "username", "kept");
    store_->put(kCredentialService, "password", "kept-pw");
    Config config;
    ConfigForm form;
    form.url = "https://x";
    form.username = user;
    form.password = pass;
    ASSERT_EQ(save_config_form(form, config, (dir_ / "c.toml").string(), {}), FormSaveResult::Saved);
    EXPECT_EQ(stored("username"), "kept") << user << "/" << pass;
    EXPECT_EQ(stored("password"), "kept-pw") << user << "/" << pass;
    EXPECT_EQ(config.broker.base_url, "https://x");
  }
}

// The config path lies beneath a regular file, so the write fails. Enter goes through the app's
// key handling, which leaves the popup in Configuration mode with a status that starts with "Save
// error: config error: ". The app-level status stays empty.
TEST_F(ConfigFormTest, AFileThatCannotBeWrittenKeepsThePopupOpen) {
  testing::KeyFixture f;
  testing::write_file(dir_ / "blocker", "a file, not a directory");
  f.app.config_file = (dir_ / "blocker" / "config.toml").string();
  f.app.mode = Mode::Configuration;
  f.app.config_form.url = "https://x";
  f.press({key(Key::Enter)});
  EXPECT_EQ(f.app.mode, Mode::Configuration);
  EXPECT_EQ(f.app.config_form.status.rfind("Save error: config error: ", 0), 0u) << f.app.config_form.status;
  EXPECT_EQ(f.app.config.broker.base_url, "https://x");  // the changes stay
  EXPECT_EQ(f.app.status, "");
}

// The popup writes back the file the program was started with, never the
// default file when another one was named.
TEST_F(ConfigFormTest, EnterSavesToTheFileTheProgramRead) {
  // Hotkeys are cleared so the read-back can show that the file keeps them empty.
  testing::KeyFixture f;
  const auto file = dir_ / "named.toml";
  f.app.config_file = file.string();
  f.app.config.hotkeys.clear();
  f.app.mode = Mode::Configuration;
  f.app.config_form = ConfigForm::from_config(f.app.config);
  f.press(typed("https://dx"));
  f.press({key(Key::Enter)});
  // Field 0 had the focus: the typed text went nowhere, so the URL is empty.
  EXPECT_EQ(f.app.config_form.status, "URL is required");
  // Tab from field 0 under DxTrade reaches field 1, the URL, so this time the typed text fills it.
  f.press({key(Key::Tab)});
  f.press(typed("https://dx"));
  f.press({key(Key::Enter)});
  EXPECT_EQ(f.app.mode, Mode::Main);
  EXPECT_EQ(f.app.status, "Config saved");
  EXPECT_TRUE(std::filesystem::exists(file));
  EXPECT_FALSE(std::filesystem::exists(default_file()));
  auto read_back = Config::from_toml(testing::read_file(file));
  ASSERT_TRUE(read_back.ok());
  EXPECT_EQ(read_back->broker.base_url, "https://dx");
  EXPECT_TRUE(read_back->hotkeys.empty());

  // Saving while connected only adds a note to reconnect; the broker receives no calls.
  f.connect();
  f.app.mode = Mode::Configuration;
  f.press({key(Key::Enter)});
  EXPECT_EQ(f.app.status, "Config saved — reconnect to apply");
  EXPECT_TRUE(f.broker->calls().empty());  // the connection is not touched

  // With no file named, Esc closes the popup without saving. Mode returns to Main, and the form's
  // text stays in app.config_form.
  f.app.config_file.reset();
  f.app.mode = Mode::Configuration;
  f.press({key(Key::Esc)});
  EXPECT_EQ(f.app.mode, Mode::Main);
  EXPECT_EQ(f.app.config_form.url, "https://dx");  // kept until the next opening
}

}  // namespace
}  // namespace qorvane
