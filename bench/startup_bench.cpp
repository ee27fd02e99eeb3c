// Start to the first frame: the shipped qorvane-tui started on a 200×60
// pseudo-terminal, as a trader starts it (a configuration file, a home of
// its own), timed from the fork to the moment the version at the end of the
// first frame's footer reaches the terminal; then "q" ends it. In turns with
// it, on the same machine, a yardstick command (by default `curl --version`,
// which loads the same HTTP and TLS libraries) timed from its fork to its
// exit, and the ratio of each pair, so that a machine that speeds up or
// slows down during the runs moves both. `qorvane-tui --version` is timed
// the same way, for what loading the program costs before it does anything.
// Each start is reported twice: wall time, what the trader waits, and the
// CPU time the process used up to that point, which a busy machine moves
// less.
//
//   startup_bench [--runs N] [--binary PATH] [--vs 'COMMAND ARGS']
//
// The session bus address and runtime directory are passed on, so that
// under scripts/with-keyring.sh the start-up talks to a real Secret
// Service. A plain program, not a Google Benchmark.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Every wait of one run: a start that hangs is reported, not waited out.
constexpr auto kRunDeadline = std::chrono::seconds(10);

// The footer's last text: once it is on the terminal, the first frame is.
constexpr std::string_view kFirstFrameEnd = "v0.9.307";

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::vector<std::string> split_words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// The environment of a trader's start, pointed at the scratch home.
std::vector<std::string> child_environment(const fs::path& home) {
  std::vector<std::string> env = {"HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / "config").string(),
                                  "TERM=xterm-256color", "PATH=/usr/local/bin:/usr/bin:/bin"};
  for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"}) {
    if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
  }
  return env;
}

[[noreturn]] void exec_child(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  std::vector<std::string> a = args, e = env;
  std::vector<char*> argv, envp;
  for (auto& s : a) argv.push_back(s.data());
  argv.push_back(nullptr);
  for (auto& s : e) envp.push_back(s.data());
  envp.push_back(nullptr);
  ::execvpe(argv[0], argv.data(), envp.data());
  std::_Exit(127);
}

// One start: wall time from the fork, and the CPU time (user and system)
// the program had used by then.
struct Timing {
  double wall_ms = 0;
  double cpu_ms = 0;
};

double timeval_ms(const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3; }

// CPU time of every thread of `pid` so far, from the scheduler's own
// nanosecond accounting (what rusage reports only once a process has ended).
std::optional<double> cpu_ms_so_far(pid_t pid) {
  std::error_code ec;
  double total_ns = 0;
  bool any = false;
  for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/task", ec), end; !ec && it != end;
       it.increment(ec)) {
    std::ifstream in(it->path() / "schedstat");
    double ns = 0;
    if (in >> ns) {
      total_ns += ns;
      any = true;
    }
  }
  if (!any) return std::nullopt;
  return total_ns / 1e6;
}

// Waits for `pid` until the deadline, then kills it. Its CPU time when it
// ended by itself.
std::optional<double> reap(pid_t pid, Clock::time_point deadline, int drain_fd = -1) {
  for (;;) {
    int status = 0;
    rusage usage{};
    const pid_t r = ::wait4(pid, &status, WNOHANG, &usage);
    if (r == pid) return timeval_ms(usage.ru_utime) + timeval_ms(usage.ru_stime);
    if (r < 0) return std::nullopt;
    if (Clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return std::nullopt;
    }
    if (drain_fd >= 0) {
      // What it writes on the way out must not fill the terminal and stall it.
      pollfd p{drain_fd, POLLIN, 0};
      if (::poll(&p, 1, 5) > 0) {
        char buf[4096];
        if (::read(drain_fd, buf, sizeof buf) <= 0) drain_fd = -1;
      }
    } else {
      ::usleep(1000);
    }
  }
}

// A command from its fork to its exit, its output thrown away.
std::optional<Timing> time_to_exit(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  const auto start = Clock::now();
  const pid_t pid = ::fork();
  if (pid < 0) return std::nullopt;
  if (pid == 0) {
    const int null_fd = ::open("/dev/null", O_RDWR);
    ::dup2(null_fd, 0);
    ::dup2(null_fd, 1);
    ::dup2(null_fd, 2);
    exec_child(args, env);
  }
  const auto cpu = reap(pid, start + kRunDeadline);
  const double wall = ms_since(start);
  if (!cpu) return std::nullopt;
  return Timing{wall, *cpu};
}

// The binary from its fork to the end of its first frame on a pseudo-terminal.
std::optional<Timing> time_to_first_frame(const std::string& binary, const std::vector<std::string>& env) {
  winsize size{};
  size.ws_col = 200;
  size.ws_row = 60;
  int master = -1;
  const auto start = Clock::now();
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) return std::nullopt;
  if (pid == 0) exec_child({binary}, env);

  const auto deadline = start + kRunDeadline;
  std::string seen;
  std::optional<Timing> timing;
  while (!timing && Clock::now() < deadline) {
    pollfd p{master, POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (::poll(&p, 1, static_cast<int>(std::max<long>(left.count(), 1))) <= 0) continue;
    char buf[65536];
    const ssize_t n = ::read(master, buf, sizeof buf);
    if (n <= 0) break;  // it ended, or the terminal went away, before a frame
    seen.append(buf, static_cast<std::size_t>(n));
    if (seen.find(kFirstFrameEnd) != std::string::npos) {
      const double wall = ms_since(start);
      timing = Timing{wall, cpu_ms_so_far(pid).value_or(0)};
    }
  }
  if (timing) (void)!::write(master, "q", 1);
  const bool ended = reap(pid, Clock::now() + kRunDeadline, master).has_value();
  ::close(master);
  if (!ended) return std::nullopt;
  return timing;
}

struct Spread {
  double min = 0, median = 0, max = 0;
};

Spread spread(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  const double median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  return {v.front(), median, v.back()};
}

void print_row(const char* what, const std::vector<double>& values, const char* unit) {
  const Spread s = spread(values);
  std::printf("%-38s %10.2f %10.2f %10.2f  %s\n", what, s.min, s.median, s.max, unit);
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 20;
  std::string binary = QORVANE_TUI_BINARY;
  std::string yardstick = "curl --version";
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--binary" && i + 1 < argc) {
      binary = argv[++i];
    } else if (arg == "--vs" && i + 1 < argc) {
      yardstick = argv[++i];
    } else {
      std::fprintf(stderr, "usage: %s [--runs N] [--binary PATH] [--vs 'COMMAND ARGS']\n", argv[0]);
      return 2;
    }
  }
  const std::vector<std::string> yardstick_args = split_words(yardstick);
  if (yardstick_args.empty()) {
    std::fprintf(stderr, "--vs needs a command\n");
    return 2;
  }

  char home_template[] = "/tmp/qorvane-startup-bench.XXXXXX";
  if (!::mkdtemp(home_template)) {
    std::perror("mkdtemp");
    return 1;
  }
  const fs::path home = home_template;
  fs::create_directories(home / "config" / "qorvane");
  {
    std::ofstream(home / "config" / "qorvane" / "config.toml") << read_text(QORVANE_EXAMPLE_CONFIG);
  }
  const std::vector<std::string> env = child_environment(home);

  std::vector<double> frame, version, stick, ratio, frame_cpu, version_cpu, stick_cpu, ratio_cpu;
  int failed = 0;
  constexpr int kWarmup = 2;  // page cache and the keyring daemon warmed up, not counted
  for (int i = 0; i < kWarmup + runs; ++i) {
    const auto f = time_to_first_frame(binary, env);
    const auto y = time_to_exit(yardstick_args, env);
    const auto v = time_to_exit({binary, "--version"}, env);
    if (i < kWarmup) continue;
    if (!f || !y || !v) {
      ++failed;
      continue;
    }
    frame.push_back(f->wall_ms);
    stick.push_back(y->wall_ms);
    version.push_back(v->wall_ms);
    ratio.push_back(f->wall_ms / y->wall_ms);
    frame_cpu.push_back(f->cpu_ms);
    stick_cpu.push_back(y->cpu_ms);
    version_cpu.push_back(v->cpu_ms);
    ratio_cpu.push_back(f->cpu_ms / y->cpu_ms);
  }
  std::error_code ec;
  fs::remove_all(home, ec);
  if (frame.empty()) {
    std::fprintf(stderr, "no run finished (is %s built, and does `%s` run?)\n", binary.c_str(), yardstick.c_str());
    return 1;
  }

  std::printf("%zu runs (%d failed), in turns\n", frame.size(), failed);
  std::printf("%-38s %10s %10s %10s\n", "wall time from the fork", "min", "median", "max");
  print_row("qorvane-tui to its first frame", frame, "ms");
  print_row(("`" + yardstick + "` to its exit").c_str(), stick, "ms");
  print_row("first frame / yardstick, pairwise", ratio, "x");
  print_row("`qorvane-tui --version` to its exit", version, "ms");
  std::printf("%-38s %10s %10s %10s\n", "CPU time (user + system)", "min", "median", "max");
  print_row("qorvane-tui to its first frame", frame_cpu, "ms");
  print_row(("`" + yardstick + "` to its exit").c_str(), stick_cpu, "ms");
  print_row("first frame / yardstick, pairwise", ratio_cpu, "x");
  print_row("`qorvane-tui --version` to its exit", version_cpu, "ms");
  return failed ? 1 : 0;
}
