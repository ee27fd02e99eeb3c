// The shipped binary against the fake TWS program, in a real terminal
// (tmux): key c connects to the paper account and shows its positions,
// open orders (with the fill of a part-filled order) and metrics; d ends
// the connection with every thread it started; q quits with status 0.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>

#include "core/scratch_dir.hpp"
#include "tui/main/run_binary.hpp"

namespace qorvane {
namespace {

using testing::read_file;
using testing::ScratchDir;
using testing::write_file;

std::string shell(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

template <class Done>
bool wait_for(Done done, int ms = 5000) {
  for (int waited = 0; waited < ms; waited += 20) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

// The fake TWS program: its port, and its end when its standard input closes.
class FakeTwsProcess {
 public:
  FakeTwsProcess() {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::close(in[1]);
      ::close(out[0]);
      const std::string bin = std::string(QORVANE_BINARY_DIR) + "/testservers/fake-tws";
      ::execl(bin.c_str(), bin.c_str(), "--pnl-interval-ms", "200", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    stdin_ = in[1];
    char buf[64] = {};
    const ssize_t n = ::read(out[0], buf, sizeof buf - 1);
    ::close(out[0]);
    if (n > 0 && std::sscanf(buf, "port %d", &port_) != 1) port_ = 0;
  }
  ~FakeTwsProcess() {
    if (stdin_ >= 0) ::close(stdin_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  int port() const { return port_; }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  int port_ = 0;
};

int thread_count(const std::string& pid) {
  int n = 0;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator("/proc/" + pid + "/task", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
    ++n;
  return n;
}

TEST(IbkrEndToEnd, ConnectShowsThePaperAccountThenDisconnectAndQuit) {
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  FakeTwsProcess fake;
  ASSERT_GT(fake.port(), 0);
  ScratchDir dir;
  const auto config_dir = dir.path() / "config" / "qorvane";
  std::filesystem::create_directories(config_dir);
  write_file(config_dir / "config.toml", "[broker]\nbroker_type = \"ibkr\"\nbase_url = \"\"\ngateway_address = \"127.0.0.1:" +
                                             std::to_string(fake.port()) + "\"\n");
  const std::string status_file = (dir / "status").string();
  const std::string pid_file = (dir / "pid").string();
  write_file(dir / "run.sh", "#!/bin/sh\n"
                             "sh -c 'echo $$ > \"" + pid_file + "\"; exec env -i HOME=\"" + dir.path().string() +
                             "\" XDG_CONFIG_HOME=\"" + (dir.path() / "config").string() +
                             "\" TERM=xterm-256color PATH=/usr/bin:/bin \"" + testing::binary_path() + "\" 2>\"" +
                             (dir / "stderr").string() + "\"'\n"
                             "echo $? > '" + status_file + ".tmp'\n"
                             "mv '" + status_file + ".tmp' '" + status_file + "'\n"
                             "sleep 30\n");
  const std::string tmux = "tmux -S '" + (dir / "tmux.sock").string() + "' ";
  ASSERT_EQ(std::system((tmux + "-f /dev/null new-session -d -s qt -x 130 -y 32 'sh " + (dir / "run.sh").string() + "'")
                            .c_str()),
            0);
  struct KillServer {
    std::string tmux;
    ~KillServer() { shell(tmux + "kill-server 2>/dev/null"); }
  } kill_server{tmux};
  auto capture = [&] { return shell(tmux + "capture-pane -p -t qt"); };

  std::string screen;
  ASSERT_TRUE(wait_for([&] { return (screen = capture()).find("DISCONNECTED") != std::string::npos; })) << screen;
  ASSERT_TRUE(wait_for([&] { return std::filesystem::exists(pid_file); }));
  std::string pid = read_file(pid_file);
  pid.erase(pid.find_last_not_of("\n") + 1);
  const int idle_threads = thread_count(pid);

  shell(tmux + "send-keys -t qt c");
  ASSERT_TRUE(wait_for([&] {
    screen = capture();
    return screen.find("CONNECTED") != std::string::npos && screen.find("Orders (2)") != std::string::npos &&
           screen.find("Equity 100200.00") != std::string::npos;
  })) << screen;
  EXPECT_NE(screen.find(" ibkr   DU111  PAPER"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Positions (2)"), std::string::npos) << screen;  // the other account's TSLA is left out
  EXPECT_NE(screen.find("│AAPL                                100.0              15025.00"), std::string::npos) << screen;
  EXPECT_NE(screen.find("│MSFT                                -50.0              15525.00"), std::string::npos) << screen;
  // The part-filled order shows its fill price, from the status TWS sent after it.
  EXPECT_NE(screen.find("│AAPL         BUY      LIMIT     10.0     149.50    149.40"), std::string::npos) << screen;
  EXPECT_NE(screen.find("BP 320000.00"), std::string::npos) << screen;
  // The summary's 120.50 at connect, then each P&L tick's (one more each tick).
  EXPECT_TRUE(std::regex_search(screen, std::regex("Open P&L 1[2-9][0-9]\\.50 "))) << screen;
  EXPECT_GT(thread_count(pid), idle_threads);

  shell(tmux + "send-keys -t qt d");
  ASSERT_TRUE(wait_for([&] { return (screen = capture()).find("DISCONNECTED") != std::string::npos; })) << screen;
  EXPECT_TRUE(wait_for([&] { return thread_count(pid) == idle_threads; }, 3000))
      << thread_count(pid) << " threads, " << idle_threads << " before connecting";

  shell(tmux + "send-keys -t qt q");
  ASSERT_TRUE(wait_for([&] { return std::filesystem::exists(status_file); })) << capture();
  EXPECT_EQ(read_file(status_file), "0\n");
  const std::string err = read_file(dir / "stderr");
  EXPECT_NE(err.find("[ibkr] connected successfully (server_version=176)"), std::string::npos) << err;
  EXPECT_NE(err.find("[ibkr] disconnect: client dropped, subscriptions will unblock"), std::string::npos) << err;
}

}  // namespace
}  // namespace qorvane
