// What the tests of the dxTrade connection share about the fake server: its
// names, a stream that stays quiet until a test pushes, and the ways the
// tests read what was sent (recorded headers, standard-error lines).
// A test brings it in with `using namespace testing;`.
#pragma once

#include <regex>
#include <string>
#include <vector>

#include "net/http_agent.hpp"
#include "testservers/dxtrade/fake_dxtrade_server.hpp"

namespace qorvane::testing {

using testservers::dxtrade::FakeAccountData;
using testservers::dxtrade::FakeDxTradeOptions;
using testservers::dxtrade::FakeDxTradeServer;
using testservers::dxtrade::FakeReply;
using testservers::dxtrade::RecordedHeader;
using testservers::dxtrade::RecordedRequest;
using testservers::dxtrade::StreamScript;

// A stream without the tracking-id frame and the account picture.
inline StreamScript quiet_stream() {
  StreamScript s;
  s.send_tracking_id = false;
  s.send_picture = false;
  return s;
}

// A header list as the server records it.
inline std::vector<RecordedHeader> recorded(const net::HeaderList& list) {
  std::vector<RecordedHeader> out;
  for (const auto& h : list) out.push_back({h.name, h.value});
  return out;
}

// The headers of a request without those the HTTP client adds itself.
inline std::vector<RecordedHeader> own_headers(const RecordedRequest& r) {
  std::vector<RecordedHeader> out;
  for (const auto& h : r.headers) {
    if (h.name != "Host" && h.name != "User-Agent" && h.name != "Content-Length") out.push_back(h);
  }
  return out;
}

// The diagnostic log's time stamps as "[T] ", so that lines compare whole.
inline std::string unstamped(const std::string& text) {
  static const std::regex stamp(R"(\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}\] )");
  return std::regex_replace(text, stamp, "[T] ");
}

// Whether `line` is one whole line of `text`.
inline bool has_line(const std::string& text, const std::string& line) {
  return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

}  // namespace qorvane::testing
