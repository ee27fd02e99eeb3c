// The shipped binary in tmux with its standard error on the same terminal
// as the screen, trading through the fake TWS: the "[ibkr]" lines of the
// connect, an order and the disconnect go to the diagnostics file beside
// the journal, the screen stays what the screen code drew, and once it is
// closed one line says where the lines went; the file, the journal and
// their folders are owner-only, also a journal left readable by others
// before. A file that cannot be opened keeps the lines off the screen all
// the same; a standard error sent to a file gets them there, as before.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/scratch_dir.hpp"
#include "core/trading/journal/journal_left_behind.hpp"
#include "tws/tws_protocol.hpp"
#include "support/binary_in_tmux.hpp"
#include "support/eventually.hpp"
#include "tui/main/screen_as_drawn.hpp"
#include "testservers/tws/fake_tws.hpp"

namespace qorvane {
namespace {

using namespace std::chrono_literals;
using testing::BinaryInTmux;
using testing::eventually;
using testing::read_file;
using testing::ScratchDir;

constexpr int kColumns = 130;
constexpr int kRows = 32;

testservers::FakeTwsOptions one_paper_account() {
  testservers::FakeTwsOptions o;
  o.managed_accounts = "DU111";
  o.positions = {{"DU111", 265598, "AAPL", 100, 150.25}};
  o.summary = {{"DU111", "NetLiquidation", "100250.5"}};
  o.pnl = {12.5, 120.5, -30};
  return o;
}

class DiagnosticsOffScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  }

  std::string config() const {
    return "[broker]\nbroker_type = \"ibkr\"\nbase_url = \"\"\ngateway_address = \"" + fake_.address() + "\"\n";
  }
  std::filesystem::path diagnostics() const { return dir_ / ".local/share/qorvane/diagnostics.log"; }

  // The pane's text with its wrapped lines joined again (the one line after
  // the screen is longer than the pane is wide).
  static std::string joined(std::string screen) {
    std::erase(screen, '\n');
    return screen;
  }

  // c, an order from order entry, d: what the tests below run.
  // `while_connected` runs between the order and d.
  static void connect_order_disconnect(BinaryInTmux& program, testservers::FakeTws& fake, bool check_screen,
                                       const std::function<void()>& while_connected = nullptr) {
    auto& pane = program.pane();
    ASSERT_TRUE(pane.wait_for_all({"DISCONNECTED"})) << pane.last_screen();
    const int idle_threads = program.thread_count();

    pane.keys("c");
    ASSERT_TRUE(pane.wait_for_all({"CONNECTED", "DU111", "Positions (1)", "Orders (0)"})) << pane.last_screen();
    if (check_screen) {
      EXPECT_TRUE(testing::screen_as_drawn(pane, kColumns, kRows));
    }

    pane.keys("j");
    pane.keys("b");
    ASSERT_TRUE(pane.wait_for_all({"Symbol AAPL"})) << pane.last_screen();
    pane.keys("3 Tab 1 2 3 . 4 5 Enter");
    ASSERT_TRUE(pane.wait_for_all({"Sent: Order 1 submitted"})) << pane.last_screen();
    ASSERT_TRUE(fake.wait_for_message(tws::out::kPlaceOrder));
    pane.keys("Escape");
    ASSERT_TRUE(pane.wait_gone(" Order Entry ")) << pane.screen();  // else Esc and d may read as Alt+d
    ASSERT_TRUE(pane.wait_for_all({"Orders (1)", "123.45"})) << pane.last_screen();
    if (check_screen) {
      EXPECT_TRUE(testing::screen_as_drawn(pane, kColumns, kRows));
    }
    if (while_connected) while_connected();

    pane.keys("d");
    ASSERT_TRUE(pane.wait_for_all({"DISCONNECTED"})) << pane.last_screen();
    // The three threads' "exited" lines come as they end.
    EXPECT_TRUE(eventually([&] { return program.thread_count() == idle_threads; }, 5s, 20ms));
    if (check_screen) {
      EXPECT_TRUE(testing::screen_as_drawn(pane, kColumns, kRows));
    }
  }

  testservers::FakeTws fake_{one_paper_account()};
  ScratchDir dir_;
};

TEST_F(DiagnosticsOffScreen, ConnectOrderAndDisconnectLeaveTheScreenAsDrawn) {
  BinaryInTmux program(dir_, config(), {.columns = kColumns, .rows = kRows, .stderr_to_file = false});
  ASSERT_TRUE(program.started());
  connect_order_disconnect(program, fake_, true);

  program.pane().keys("q");
  ASSERT_TRUE(program.wait_exit(10s)) << program.pane().screen();
  EXPECT_EQ(program.exit_status(), "0\n");
  const std::string log = read_file(diagnostics());
  for (const std::string& line :
       {"[ibkr] connecting to " + fake_.address() + " with client_id=2001\n",
        std::string("[ibkr] connected successfully (server_version=176)\n"),
        std::string("[ibkr] disconnect: setting shutdown flag\n"),
        std::string("[ibkr] disconnect: client dropped, subscriptions will unblock\n"),
        std::string("[ibkr] position polling thread exited\n"), std::string("[ibkr] order stream thread exited\n"),
        std::string("[ibkr] P&L stream thread exited\n")}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << " in:\n" << log;
  }
  // Back on the main screen: the one line, and no diagnostic line beside it.
  const std::string after = joined(program.pane().screen());
  EXPECT_NE(after.find("qorvane-tui: this run's diagnostic lines are in " + diagnostics().string()), std::string::npos)
      << after;
  EXPECT_EQ(after.find("[ibkr]"), std::string::npos) << after;
  // The lines and the journal beside them are the trader's alone.
  EXPECT_EQ(testing::mode_of(diagnostics()), 0600);
  EXPECT_EQ(testing::mode_of(dir_ / ".local/share/qorvane/orders.db"), 0600);
  for (const char* folder : {".local", ".local/share", ".local/share/qorvane"}) {
    EXPECT_EQ(testing::mode_of(dir_ / folder), 0700) << folder;
  }
}

// The umask of the running program, as the kernel reports it ("0022").
std::string umask_of(const std::string& pid) {
  std::ifstream status("/proc/" + pid + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("Umask:", 0) == 0) return line.substr(line.find_first_not_of(" \t", 6));
  }
  return "";
}

// An orders.db that others could read, with its -wal and -shm, in a folder
// that others could read: the terminal under the common umask 022 makes
// them the trader's alone while it runs and after it quits, keeps every
// row and writes the new order's. The folders above keep their modes.
TEST_F(DiagnosticsOffScreen, AJournalOthersCouldReadIsTheTradersAloneWhileItRunsAndAfter) {
  testing::ScopedUmask umask(022);
  namespace fs = std::filesystem;
  const fs::path share = dir_ / ".local/share";
  const fs::path folder = share / "qorvane";
  const fs::path journal = folder / "orders.db";
  fs::create_directories(folder);
  for (const fs::path& f : {dir_.path(), dir_ / ".local", share, folder}) ASSERT_EQ(::chmod(f.c_str(), 0755), 0);
  ASSERT_TRUE(testing::leave_journal_others_can_read(dir_.path(), journal));
  const auto owner_only = [&](bool running) {
    EXPECT_EQ(testing::mode_of(journal), 0600);
    // The journal's connection keeps the -wal and -shm while it is open.
    for (const char* suffix : {"-wal", "-shm"}) {
      EXPECT_EQ(testing::mode_of(journal.string() + suffix), running ? 0600 : -1) << suffix;
    }
    EXPECT_EQ(testing::mode_of(folder), 0700);
    for (const fs::path& f : {dir_.path(), dir_ / ".local", share}) EXPECT_EQ(testing::mode_of(f), 0755) << f;
  };

  BinaryInTmux program(dir_, config(), {.columns = kColumns, .rows = kRows, .stderr_to_file = false});
  ASSERT_TRUE(program.started());
  EXPECT_EQ(umask_of(program.pid()), "0022");
  // The journal runs from the connect to the disconnect.
  connect_order_disconnect(program, fake_, false, [&] {
    SCOPED_TRACE("while the journal runs");
    // The folder is narrowed last: only then does this test open the file.
    ASSERT_TRUE(eventually([&] { return testing::mode_of(folder) == 0700; }, 10s, 20ms));
    // The new order's row is there once the journal has written it.
    ASSERT_TRUE(eventually([&] { return testing::journal_order_ids(journal).size() > 3; }, 10s, 20ms));
    owner_only(true);
  });

  program.pane().keys("q");
  ASSERT_TRUE(program.wait_exit(10s)) << program.pane().screen();
  EXPECT_EQ(program.exit_status(), "0\n");
  SCOPED_TRACE("after the terminal quit");
  owner_only(false);
  const std::vector<std::string> ids = testing::journal_order_ids(journal);
  ASSERT_GT(ids.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(ids.begin(), ids.begin() + 3), (std::vector<std::string>{"e1", "e2", "e3"}));
  for (auto it = ids.begin() + 3; it != ids.end(); ++it) EXPECT_EQ(*it, "1");  // the order placed, by TWS's id
}

TEST_F(DiagnosticsOffScreen, AFileThatCannotBeOpenedStillKeepsTheLinesOffTheScreen) {
  // A plain file where the folder of the journal and the diagnostics should be.
  std::filesystem::create_directories(dir_ / ".local/share");
  testing::write_file(dir_ / ".local/share/qorvane", "");
  BinaryInTmux program(dir_, config(), {.columns = kColumns, .rows = kRows, .stderr_to_file = false});
  ASSERT_TRUE(program.started());
  connect_order_disconnect(program, fake_, true);

  program.pane().keys("q");
  ASSERT_TRUE(program.wait_exit(10s)) << program.pane().screen();
  EXPECT_EQ(program.exit_status(), "0\n");
  const std::string after = joined(program.pane().screen());
  EXPECT_NE(after.find(" diagnostic lines of this run were dropped: cannot open " + diagnostics().string() +
                       ": Not a directory"),
            std::string::npos)
      << after;
  EXPECT_EQ(after.find("[ibkr]"), std::string::npos) << after;
}

TEST_F(DiagnosticsOffScreen, StandardErrorSentToAFileGetsTheLinesAsBefore) {
  BinaryInTmux program(dir_, config(), {.columns = kColumns, .rows = kRows, .stderr_to_file = true});
  ASSERT_TRUE(program.started());
  connect_order_disconnect(program, fake_, false);

  program.pane().keys("q");
  ASSERT_TRUE(program.wait_exit(10s)) << program.pane().screen();
  const std::string err = program.standard_error();
  EXPECT_EQ(err.rfind("[ibkr] connecting to " + fake_.address() + " with client_id=2001\n", 0), 0u) << err;
  for (const char* line : {"[ibkr] disconnect: setting shutdown flag\n", "[ibkr] position polling thread exited\n"})
    EXPECT_NE(err.find(line), std::string::npos) << line << " in:\n" << err;
  EXPECT_EQ(err.find("qorvane-tui: "), std::string::npos) << err;
  EXPECT_FALSE(std::filesystem::exists(diagnostics()));
}

}  // namespace
}  // namespace qorvane
