// A fake server program (dxTrade's or TWS's) as a child process, for driving
// the real terminal against it: started with arguments, its port read from
// its first line, ended by closing its standard input (and, failing that,
// by its pid).
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace qorvane::testing {

inline std::string fake_dxtrade_server_path() {
  return std::string(QORVANE_BINARY_DIR) + "/testservers/dxtrade/fake_dxtrade_server";
}

inline std::string fake_tws_path() { return std::string(QORVANE_BINARY_DIR) + "/testservers/fake-tws"; }

class FakeServerProcess {
 public:
  // The fake dxTrade server.
  explicit FakeServerProcess(std::vector<std::string> args)
      : FakeServerProcess(fake_dxtrade_server_path(), std::move(args)) {}

  FakeServerProcess(std::string path, std::vector<std::string> args) {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::close(in[1]);
      ::close(out[0]);
      std::vector<char*> argv{path.data()};
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(path.c_str(), argv.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    stdin_ = in[1];
    if (FILE* f = ::fdopen(out[0], "r")) {
      if (std::fscanf(f, "port %hu", &port_) != 1) port_ = 0;
      std::fclose(f);
    }
  }
  ~FakeServerProcess() {
    if (stdin_ >= 0) ::close(stdin_);
    if (pid_ > 0) {
      int status = 0;
      for (int i = 0; i < 100; ++i) {
        if (::waitpid(pid_, &status, WNOHANG) == pid_) return;
        ::usleep(20000);
      }
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
    }
  }
  FakeServerProcess(const FakeServerProcess&) = delete;
  FakeServerProcess& operator=(const FakeServerProcess&) = delete;

  unsigned short port() const { return port_; }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  unsigned short port_ = 0;
};

}  // namespace qorvane::testing
