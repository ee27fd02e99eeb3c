// Where the configuration lives and how it is saved: directories made on
// demand, the file replaced whole, the login left out, failures reported
// with the path.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "trading/settings/config.hpp"
#include "trading/settings/config_path.hpp"
#include "core/scratch_dir.hpp"

namespace qorvane {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::ScopedEnv;
using testing::ScratchDir;
using testing::write_file;

// Sets login fields so that saving can be checked for leaving them out of the file.
Config sample() {
  Config c;
  c.broker.base_url = "https://demo.example";
  c.broker.username = "trader";
  c.broker.password = "hunter2";
  return c;
}

// Precedence is APPDATA, then an absolute XDG_CONFIG_HOME, then HOME/.config, each followed by
// qorvane/config.toml. Relative or empty values count as unset.
TEST(ConfigPath, DirectoryByEnvironment) {
  struct Case {
    const char* name;
    const char* appdata;  // nullptr: unset
    const char* xdg;
    const char* home;
    const char* expected;  // nullptr: the error
  };
  const Case cases[] = {
      {"APPDATA wins", "/win/AppData/Roaming", "/xdg", "/home/t", "/win/AppData/Roaming/qorvane/config.toml"},
      {"XDG_CONFIG_HOME without APPDATA", nullptr, "/xdg", "/home/t", "/xdg/qorvane/config.toml"},
      {"HOME/.config without XDG", nullptr, nullptr, "/home/t", "/home/t/.config/qorvane/config.toml"},
      {"relative XDG ignored", nullptr, "rel/dir", "/home/t", "/home/t/.config/qorvane/config.toml"},
      {"empty XDG ignored", nullptr, "", "/home/t", "/home/t/.config/qorvane/config.toml"},
      {"nothing to go by", nullptr, nullptr, nullptr, nullptr},
      {"empty HOME is nothing", nullptr, nullptr, "", nullptr},
      {"APPDATA not valid text", "/bad\xff", "/xdg", "/home/t", nullptr},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    // Each case sets or unsets all three variables, so nothing from an earlier case carries over.
    ScopedEnv env;
    for (auto [name, value] : {std::pair{"APPDATA", tc.appdata}, {"XDG_CONFIG_HOME", tc.xdg}, {"HOME", tc.home}}) {
      if (value) {
        env.set(name, value);
      } else {
        env.unset(name);
      }
    }
    auto p = config_path();
    if (tc.expected) {
      ASSERT_TRUE(p.ok()) << p.error().message();
      EXPECT_EQ(p->string(), tc.expected);
    } else {
      ASSERT_FALSE(p.ok());
      EXPECT_EQ(p.error().kind(), Error::Kind::Config);
      // The error names APPDATA whichever variables were missing or unreadable, including an
      // APPDATA that is not valid UTF-8.
      EXPECT_EQ(p.error().message(), "Cannot determine APPDATA directory");
    }
  }
}

// With no directory to go by, saving fails with the same message as config_path, under the "config
// error: " prefix.
TEST(ConfigSave, WithoutAnyDirectoryFails) {
  ScopedEnv env;
  env.unset("APPDATA");
  env.unset("XDG_CONFIG_HOME");
  env.unset("HOME");
  // An empty path is treated the same as no path: both fall back to the default location.
  for (auto path : {std::optional<std::string_view>(), std::optional<std::string_view>("")}) {
    auto r = sample().save(path);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().to_string(), "config error: Cannot determine APPDATA directory");
  }
}

TEST(ConfigSave, DefaultPathCreatesDirectoriesAndLeavesLoginOut) {
  ScratchDir dir;
  ScopedEnv env;
  env.set("APPDATA", (dir / "Roaming").string());
  for (auto path : {std::optional<std::string_view>(), std::optional<std::string_view>("")}) {
    // The tree is removed before each pass, so both passes must create the qorvane directory.
    fs::remove_all(dir / "Roaming");
    ASSERT_TRUE(sample().save(path).ok());
    const fs::path file = dir.path() / "Roaming" / "qorvane" / "config.toml";
    ASSERT_TRUE(fs::exists(file));
    // The saved file must read back through the same parser. Absent login fields show that
    // username and password were not written.
    auto back = Config::from_toml(read_file(file));
    ASSERT_TRUE(back.ok()) << back.error().message();
    EXPECT_EQ(back->broker.base_url, "https://demo.example");
    EXPECT_FALSE(back->broker.username);
    EXPECT_FALSE(back->broker.password);
    // Default hotkeys are written out and read back unchanged.
    EXPECT_EQ(back->hotkeys, default_hotkeys());
  }
}

TEST(ConfigSave, GivenPathWithTwoMissingDirectories) {
  ScratchDir dir;
  // Both a and b are missing, so saving must create parent directories recursively.
  const fs::path file = dir.path() / "a" / "b" / "settings.toml";
  ASSERT_TRUE(sample().save(file.string()).ok());
  EXPECT_TRUE(fs::is_regular_file(file));
  // A bare file name has no directory to create: it lands in the current one.
  const fs::path cwd = fs::current_path();
  fs::current_path(dir.path());
  auto r = sample().save("bare.toml");
  // The working directory is restored before any assertion, so a failed save cannot leave the
  // process in the scratch directory.
  fs::current_path(cwd);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_TRUE(fs::is_regular_file(dir / "bare.toml"));
}

TEST(ConfigSave, ReplacesWholeFileKeepingItsMode) {
  ScratchDir dir;
  const fs::path file = dir / "config.toml";
  // The old file is far longer than the new text. If the new text were written over it without
  // truncation, the leftover '#' bytes would stay behind.
  write_file(file, std::string(10000, '#') + "\n");
  // 0640 is a mode that a newly created file would not get by default, so keeping it shows the
  // mode was carried over.
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  Config c = sample();
  c.theme = "short";
  ASSERT_TRUE(c.save(file.string()).ok());
  auto back = Config::from_toml(read_file(file));
  ASSERT_TRUE(back.ok()) << back.error().message();
  EXPECT_EQ(back->theme, "short");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type bits.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // No temporary file stays behind.
  int entries = 0;
  // Exactly one entry must remain: the config file itself, with no temporary file left alongside
  // it.
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1);
}

TEST(ConfigSave, SymlinkedFileStaysALink) {
  ScratchDir dir;
  fs::create_directories(dir / "dotfiles");
  const fs::path real = dir.path() / "dotfiles" / "config.toml";
  write_file(real, "old");
  const fs::path link = dir / "config.toml";
  fs::create_symlink(real, link);
  // The content must land in the link's target, and the link itself must stay a link.
  ASSERT_TRUE(sample().save(link.string()).ok());
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_TRUE(Config::from_toml(read_file(real)).ok());
}

TEST(ConfigSave, UnwritableNumberLeavesFileAsItWas) {
  ScratchDir dir;
  const fs::path file = dir / "config.toml";
  write_file(file, "previous contents");
  Config c = sample();
  // 2^63 is one above the largest TOML integer, so this value cannot be written.
  c.tui.refresh_ms = 9223372036854775808ull;
  auto r = c.save(file.string());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), Error::Kind::Config);
  // rfind with position 0 checks that the message starts with the given prefix.
  EXPECT_EQ(r.error().message().rfind("Failed to serialize config: ", 0), 0u) << r.error().message();
  // A failure while turning the config into text must happen before the file is touched.
  EXPECT_EQ(read_file(file), "previous contents");
}

TEST(ConfigSave, FailuresNameThePath) {
  ScratchDir dir;
  // The directory cannot be made: a file stands where it should be.
  write_file(dir / "blocker", "");
  // blocker is a regular file, so blocker/sub cannot be made as a directory.
  const fs::path under_file = dir.path() / "blocker" / "sub" / "config.toml";
  auto r = sample().save(under_file.string());
  ASSERT_FALSE(r.ok());
  // The message names the directory that could not be made, not the file, followed by the system's
  // reason.
  EXPECT_EQ(r.error().message().rfind("Failed to create config directory " + (dir.path() / "blocker" / "sub").string() + ": ", 0), 0u)
      << r.error().message();

  // The target is a directory: it cannot be written.
  fs::create_directories(dir / "config.toml");
  const fs::path target = dir / "config.toml";
  auto w = sample().save(target.string());
  ASSERT_FALSE(w.ok());
  // The system's error text follows the path after a colon.
  EXPECT_EQ(w.error().message(), "Failed to write " + target.string() + ": Is a directory");
}

TEST(ConfigSave, ReadOnlyFileIsNotReplaced) {
  // Root bypasses file permissions, so the save would succeed and the test could not show a
  // refusal.
  if (::geteuid() == 0) GTEST_SKIP() << "root may write read-only files";
  ScratchDir dir;
  const fs::path file = dir / "config.toml";
  write_file(file, "keep me");
  // With mode 0444, opening for write fails for the owner as well.
  ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
  auto r = sample().save(file.string());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "Failed to write " + file.string() + ": Permission denied");
  // A refused save leaves the old content in place.
  EXPECT_EQ(read_file(file), "keep me");
}

}  // namespace
}  // namespace qorvane
