// fake_dxtrade_server: the fake dxTrade platform server as a program, for
// driving the real terminal against it. Prints "port N" (and, with --tls,
// "ca FILE" with the throw-away authority's certificate) on standard
// output, then serves until standard input closes or a signal ends it.
// Each line read on standard input is answered with "quote frames N", the
// periodic quote frames sent so far (for measuring the terminal's CPU at a
// known rate).
//
//   fake_dxtrade_server [--tls --ca-out FILE] [--user U] [--password P]
//                       [--account ID] [--quote-ms N]
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "testservers/dxtrade/fake_dxtrade_server.hpp"
#include "testservers/dxtrade/test_certificates.hpp"

int main(int argc, char** argv) {
  using namespace qorvane::testservers::dxtrade;
  FakeDxTradeOptions options;
  std::string ca_out;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::cerr << "missing value after " << arg << "\n";
        std::exit(2);
      }
      return argv[++i];
    };
    if (arg == "--tls") {
      options.tls = true;
    } else if (arg == "--ca-out") {
      ca_out = value();
    } else if (arg == "--user") {
      options.username = value();
    } else if (arg == "--password") {
      options.password = value();
    } else if (arg == "--account") {
      options.current_account = value();
    } else if (arg == "--quote-ms") {
      options.stream.quote_interval = std::chrono::milliseconds(std::stoi(value()));
    } else {
      std::cerr << "unknown argument " << arg << "\n";
      return 2;
    }
  }
  if (options.tls && !ca_out.empty()) {
    std::ofstream(ca_out, std::ios::binary) << shared_test_certificates().ca_pem;
  }
  FakeDxTradeServer server(options);
  std::cout << "port " << server.port() << std::endl;
  if (!ca_out.empty()) std::cout << "ca " << ca_out << std::endl;
  // Serves until the parent closes our standard input (or kills us).
  char byte;
  while (::read(0, &byte, 1) > 0) {
    if (byte == '\n') std::cout << "quote frames " << server.quote_frames_sent() << std::endl;
  }
  return 0;
}
