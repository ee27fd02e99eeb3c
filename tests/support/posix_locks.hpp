// The POSIX record locks a process holds on a file, as the kernel lists them
// in /proc/locks: for the tests that show a lock SQLite took is still held
// after something else in the process touched the same file.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace qorvane::testing {

// The locks `pid` holds on the file at `file` (followed, as SQLite opens
// it), each as "READ 128-128" or "WRITE 120-EOF", sorted; waiters ("->")
// are left out. Empty when nothing is held or the file is gone.
inline std::vector<std::string> posix_locks_on(pid_t pid, const std::filesystem::path& file) {
  struct stat st {};
  std::vector<std::string> held;
  if (::stat(file.c_str(), &st) != 0) return held;
  std::ifstream in("/proc/locks");
  std::string line;
  while (std::getline(in, line)) {
    // "1: POSIX  ADVISORY  READ 4242 fe:01:1234567 128 128"
    std::istringstream fields(line);
    std::string id, kind, advisory, access, device_inode, start, end;
    pid_t owner = 0;
    if (!(fields >> id >> kind) || kind == "->") continue;
    if (kind != "POSIX" || !(fields >> advisory >> access >> owner >> device_inode >> start >> end)) continue;
    const std::string inode = device_inode.substr(device_inode.rfind(':') + 1);
    if (owner == pid && inode == std::to_string(st.st_ino)) held.push_back(access + " " + start + "-" + end);
  }
  std::sort(held.begin(), held.end());
  return held;
}

}  // namespace qorvane::testing
