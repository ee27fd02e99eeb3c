// qorvane-tui: the full-screen trading terminal.
#include "main/startup.hpp"

int main(int argc, char** argv) { return qorvane::run_main(argc, argv); }
