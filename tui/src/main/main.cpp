// qorvane-tui: the full-screen trading terminal.
#include <cstdio>
#include <cstdlib>

#include "main/startup.hpp"

int main(int argc, char** argv) {
  const int status = qorvane::run_main(argc, argv);
  std::fflush(nullptr);
  // Worker threads are detached and never joined (a connect may still be
  // running): ending without the static destructors keeps them from
  // touching torn-down globals on the way out.
  std::_Exit(status);
}
