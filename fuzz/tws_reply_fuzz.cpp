// The TWS API client's reply path from raw bytes: the reader thread's
// framing (length prefix, size bound, NUL-terminated fields), its decoding
// of each message into a record, the routing by request id, order id and
// message type, every reply decoder, and the open orders as the terminal's
// Order records, at the server version the first input byte picks
// (100..176).
//
// The second byte picks the form of the rest. With its top bit set the rest
// is a byte stream as TWS sends it, split into frames as the reader does;
// else it is one payload, after the id of the reply the byte picks, so the
// fuzzer can work on one decoder's fields without keeping lengths right.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "fuzz_check.hpp"
#include "ibkr/ibkr_orders.hpp"
#include "tws/subscription.hpp"
#include "tws/tws_connection.hpp"
#include "tws/tws_decoders.hpp"
#include "tws/tws_fields.hpp"
#include "tws/tws_message.hpp"
#include "tws/tws_protocol.hpp"
#include "base/utf8.hpp"

namespace {

using namespace qorvane;
using namespace qorvane::tws;

// The replies the single-message form picks from.
constexpr std::array kReplies = {
    in::kOrderStatus,  in::kErrMsg,           in::kOpenOrder,       in::kNextValidId,
    in::kContractData, in::kExecutionData,    in::kManagedAccts,    in::kContractDataEnd,
    in::kOpenOrderEnd, in::kCommissionReport, in::kPositionData,    in::kPositionEnd,
    in::kAccountSummary, in::kAccountSummaryEnd, in::kSymbolSamples, in::kPnl,
};

// A message that does not decode says why.
template <class T>
bool decoded(const Result<T>& r) {
  if (!r) QORVANE_FUZZ_CHECK(!r.error().message().empty());
  return r.ok();
}

// The message version a reply carries in its second field, or 0.
int message_version(const TwsMessage& m) {
  if (m.size() < 2) return 0;
  FieldReader r(m);
  const int v = r.int32();
  return r.ok() ? v : 0;
}

// Decodes one message with each decoder, and checks that the reader's
// record of it says what the decoder says (a record, or Unreadable when
// the decoder fails), and that the key that routes a message whose fields
// do not all read is the id its decoder reads: a message routed by a
// misread id reaches the wrong request or order.
class Replies {
 public:
  explicit Replies(int server_version) : sv_(server_version) {}

  void decode(const TwsMessage& m) {
    (void)render_message(m);
    const auto record = decode_record(m, sv_);
    auto same_record = [&](bool decoder_ok) {
      QORVANE_FUZZ_CHECK(record.has_value());
      const auto* unreadable = std::get_if<Unreadable>(&*record);
      QORVANE_FUZZ_CHECK((unreadable == nullptr) == decoder_ok);
      if (unreadable) QORVANE_FUZZ_CHECK(!unreadable->error.empty() && !unreadable->what.empty());
      // What a failure text shows of the reply.
      (void)Reply::of(*record, m, sv_)->text();
    };
    // A decoder's result, checked against the record.
    auto as_record = [&](const auto& r) {
      same_record(r.ok());
      return decoded(r);
    };
    const auto key = message_key(m, sv_);
    decoded(key);
    auto same_key = [&](MessageKey::Kind kind, std::int32_t id) {
      QORVANE_FUZZ_CHECK(key.ok());
      QORVANE_FUZZ_CHECK(key->kind == kind);
      QORVANE_FUZZ_CHECK(key->id == id);
    };
    using Kind = MessageKey::Kind;
    switch (m.id()) {
      case in::kOrderStatus:
        if (auto s = decode_order_status(m, sv_); as_record(s)) {
          same_key(Kind::Order, s->order_id);
          statuses_[s->order_id] = *s;
        }
        break;
      case in::kOpenOrder: {
        // The reader decodes an open order in its reply, apart from the
        // other records: it must read the same.
        TwsMessage copy = m;
        const auto reply = Reply::decode(copy, sv_);
        QORVANE_FUZZ_CHECK(reply != nullptr);
        if (auto o = decode_open_order(m, sv_); as_record(o)) {
          same_key(Kind::Order, o->order.order_id);
          QORVANE_FUZZ_CHECK(reply->get_if<OpenOrder>() && *reply->get_if<OpenOrder>() == *o);
          open_.push_back(*o);
        } else {
          QORVANE_FUZZ_CHECK(reply->get_if<Unreadable>() && reply->get_if<Unreadable>()->error == o.error().message());
        }
        break;
      }
      case in::kErrMsg:
        if (auto e = decode_error(m, sv_); as_record(e)) {
          same_key(Kind::Request, e->id);
          // Decoding TWS's escapes never makes a valid text invalid.
          if (is_valid_utf8(m.payload()))
            QORVANE_FUZZ_CHECK(is_valid_utf8(e->text) && is_valid_utf8(e->advanced_order_reject_json));
        }
        break;
      case in::kExecutionData:
        // The request id comes from message version 7 on; TWS sends 10 at
        // every server version the client accepts.
        if (auto e = decode_execution(m, sv_); as_record(e) && (sv_ >= sv::kLastLiquidity || message_version(m) >= 7))
          same_key(Kind::Order, e->order_id);
        break;
      case in::kContractData:
        // As above: the request id from message version 3, TWS sends 8.
        if (auto d = decode_contract_data(m, sv_); as_record(d)) {
          if (sv_ >= sv::kSizeRules || message_version(m) >= 3) same_key(Kind::Request, d->req_id);
          if (is_valid_utf8(m.payload())) QORVANE_FUZZ_CHECK(is_valid_utf8(d->long_name));
        }
        break;
      case in::kAccountSummary:
        if (auto v = decode_account_summary(m); as_record(v)) same_key(Kind::Request, v->req_id);
        break;
      case in::kAccountSummaryEnd:
      case in::kContractDataEnd:
        if (auto id = decode_request_end(m); as_record(id)) same_key(Kind::Request, *id);
        break;
      case in::kPnl:
        if (auto p = decode_pnl(m, sv_); as_record(p)) same_key(Kind::Request, p->req_id);
        break;
      case in::kSymbolSamples:
        if (auto s = decode_symbol_samples(m, sv_); as_record(s)) same_key(Kind::Request, s->req_id);
        break;
      case in::kNextValidId: as_record(decode_next_valid_id(m)); break;
      case in::kManagedAccts: as_record(decode_managed_accts(m)); break;
      case in::kCommissionReport: as_record(decode_commission_report(m)); break;
      case in::kPositionData: as_record(decode_position(m, sv_)); break;
      case in::kPositionEnd:
      case in::kOpenOrderEnd: same_record(true); break;
      default: QORVANE_FUZZ_CHECK(!record.has_value()); break;
    }
  }

  // The open orders as the order table shows them, each with the latest
  // status of its id.
  void to_orders() const {
    for (const auto& o : open_) {
      const auto it = statuses_.find(o.order.order_id);
      (void)order_from_ibkr(o, it == statuses_.end() ? nullptr : &it->second);
    }
  }

 private:
  const int sv_;
  std::vector<OpenOrder> open_;
  std::unordered_map<std::int32_t, OrderStatus> statuses_;
};

// The subscriptions a connected terminal holds, so that routing reaches
// its every branch: by type, by request id, by order id and the order
// updates.
struct Listeners {
  explicit Listeners(const std::shared_ptr<Connection>& c) {
    using Route = Subscription::Route;
    for (auto [route, id] : {std::pair{Route::OrderUpdates, 0}, std::pair{Route::Positions, 0},
                             std::pair{Route::OpenOrders, 0}, std::pair{Route::ManagedAccounts, 0},
                             std::pair{Route::Request, kFirstRequestId}, std::pair{Route::Order, 1}}) {
      auto channel = c->add(route, id);
      QORVANE_FUZZ_CHECK(channel.ok());
      subs.emplace_back(std::move(channel).value(), c, route, id, std::string());
    }
  }
  // Every subscription gives what was routed to it, then its end.
  void drain() {
    for (auto& s : subs) {
      Subscription::Read r;
      do r = s.poll();
      while (r.status == Subscription::Status::Message);
      QORVANE_FUZZ_CHECK(r.status == Subscription::Status::Ended);
    }
  }
  std::vector<Subscription> subs;
};

// One payload as the reader thread takes it: split into fields, then
// routed and decoded.
void take_payload(std::string payload, Connection& connection, Replies& replies) {
  const std::string copy = payload;
  auto m = TwsMessage::from_payload(std::move(payload));
  QORVANE_FUZZ_CHECK(m.ok() == (count_fields(copy) > 0));
  if (!decoded(m)) return;
  QORVANE_FUZZ_CHECK(static_cast<int>(m->size()) == count_fields(copy));
  std::string joined;
  for (std::size_t i = 0; i < m->size(); ++i) {
    joined += m->field(i);
    joined.push_back('\0');
  }
  QORVANE_FUZZ_CHECK(joined == copy);
  replies.decode(*m);
  connection.route(std::move(m).value());
}

// The checks of one whole frame, as tests and the fake server read it.
void check_frame(std::string_view frame) {
  auto fields = frame_fields(frame);
  if (!decoded(fields)) return;
  std::string joined;
  for (const auto& f : *fields) {
    joined += f;
    joined.push_back('\0');
  }
  QORVANE_FUZZ_CHECK(joined == frame.substr(4));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const int server_version = kMinClientVersion + data[0] % (kMaxClientVersion - kMinClientVersion + 1);
  const bool stream = (data[1] & 0x80) != 0;
  std::string_view rest(reinterpret_cast<const char*>(data) + 2, size - 2);

  auto connection = std::make_shared<Connection>(TwsSocket(), server_version, 2001, 1, std::chrono::milliseconds(0));
  Listeners listeners(connection);
  Replies replies(server_version);
  if (stream) {
    // As the reader thread: a frame longer than allowed ends the
    // connection, one cut off waits for bytes that never come.
    while (rest.size() >= 4) {
      const std::uint32_t length = read_frame_length(reinterpret_cast<const unsigned char*>(rest.data()));
      if (length > kMaxFrameSize || rest.size() - 4 < length) break;
      check_frame(rest.substr(0, 4 + length));
      take_payload(std::string(rest.substr(4, length)), *connection, replies);
      rest.remove_prefix(4 + length);
    }
  } else {
    std::string payload = std::to_string(kReplies[data[1] % kReplies.size()]);
    payload.push_back('\0');
    payload += rest;
    std::string frame(4, '\0');
    write_frame_length(static_cast<std::uint32_t>(payload.size()), frame.data());
    check_frame(frame + payload);
    take_payload(std::move(payload), *connection, replies);
  }
  replies.to_orders();
  connection->close_by_client();
  listeners.drain();
  return 0;
}
