// The dxTrade stream path from one frame to the applied state: split,
// parse, convert and apply, as the reader thread and the screen do.
#include <cstdint>
#include <string_view>

#include "trading/account_state.hpp"
#include "dxtrade/ws/atmosphere_frame.hpp"
#include "dxtrade/ws/stream_updates.hpp"
#include "fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qorvane;
  std::string_view frame(reinterpret_cast<const char*>(data), size);
  static dxtrade::StreamParser parser;
  auto out = parser.split(frame);
  if (out.tracking_id) QORVANE_FUZZ_CHECK(out.tracking_id->size() == 36);
  // The same frame through a fresh parser gives the same messages.
  QORVANE_FUZZ_CHECK(dxtrade::StreamParser().split(frame).messages.size() == out.messages.size());
  AccountState state;
  Account account;
  account.id = "A1";
  state.apply(StateUpdate::Accounts{{account}, account});
  for (auto& message : out.messages) {
    for (auto& update : dxtrade::stream_message_to_updates(std::move(message))) state.apply(std::move(update));
  }
  return 0;
}
