/*
 * Connects to TWS and turns each request into a Subscription. connect opens the socket and runs
 * the handshake on the calling thread: the version exchange, then START_API, collecting the
 * managed accounts and the first order id. It then hands the socket to a Connection and starts a
 * reader thread that runs the connection's read loop. Each request method takes a fresh request id
 * from the connection where the request needs one and encodes the frame for the server version. It
 * then goes through request, which registers a channel before sending. The destructor closes the
 * connection and joins the reader.
 */
#include "tws/tws_client.hpp"

#include <charconv>
#include <optional>

#include <fmt/format.h>

#include "base/debug.hpp"
#include "tws/tws_connection.hpp"
#include "tws/tws_decoders.hpp"
#include "tws/tws_encoders.hpp"
#include "tws/tws_protocol.hpp"
#include "tws/tws_socket.hpp"
#include "base/worker_thread.hpp"

namespace qorvane::tws {
namespace {

// The failure's kind is passed through unchanged; only the text gets the prefix.
TwsError handshake_failed(Failure kind, std::string_view why) {
  return TwsError(kind, fmt::format("handshake failed: {}", why));
}

// A handshake read that failed, as the socket's failure (a timeout names
// what we waited for), with the refusal TWS sent before it, if any.
TwsError handshake_failure(const TwsError& e, std::string_view waiting_for, std::chrono::milliseconds timeout,
                           const std::optional<ErrorMessage>& refusal) {
  // With a 5000 ms handshake_timeout, a timeout reads "handshake timed out after 5000 ms waiting
  // for NEXT_VALID_ID". Any refusal received earlier is appended in parentheses.
  std::string text = e.kind() == Failure::TimedOut
                         ? fmt::format("handshake timed out after {} ms waiting for {}", timeout.count(), waiting_for)
                         : fmt::format("handshake failed: {}", e.message());
  if (refusal) text += fmt::format(" (after error {}: {})", refusal->code, refusal->text);
  return TwsError(e.kind(), std::move(text));
}

// What cannot be written for the server's version never leaves the client.
TwsError unsupported(const Error& e) { return TwsError(Failure::Unsupported, e.message()); }

// Codes TWS uses for notices about the connection's farms and the like,
// which arrive during the handshake and are not refusals.
bool is_notice(std::int32_t code) { return code >= 2100 && code < 2200; }

}  // namespace

TwsResult<std::shared_ptr<TwsClient>> TwsClient::connect(std::string_view address, std::int32_t client_id,
                                                      const TwsClientOptions& options) {
  // Errors from splitting the address and from opening the socket are returned as they are.
  auto target = split_address(address);
  if (!target) return std::move(target).error();
  auto socket = TwsSocket::connect(target->first, target->second, options.connect_timeout);
  if (!socket) return std::move(socket).error();

  // One deadline covers every handshake read, from the server version to NEXT_VALID_ID, rather
  // than each read; sends use their own send_timeout.
  const auto deadline = Clock::now() + options.handshake_timeout;
  if (auto sent = socket->send_all(encode_handshake(), options.send_timeout); !sent)
    return handshake_failed(sent.error().kind(), sent.error().message());

  // Field 0 of the first frame must be the whole version text. Field 1, if present, is kept as the
  // connection time.
  auto hello = read_frame(*socket, deadline);
  if (!hello) return handshake_failure(hello.error(), "the server version", options.handshake_timeout, std::nullopt);
  int server_version = 0;
  const std::string_view version_text = hello->size() > 0 ? hello->field(0) : std::string_view();
  // from_chars must consume the whole text, so an empty field or one with trailing characters
  // fails as Malformed.
  auto [ptr, ec] = std::from_chars(version_text.data(), version_text.data() + version_text.size(), server_version);
  if (ec != std::errc() || ptr != version_text.data() + version_text.size())
    return handshake_failed(Failure::Malformed, fmt::format("TWS sent \"{}\" for its server version", version_text));
  // A version outside the supported range is refused as Unsupported before any client is built.
  if (server_version < kMinClientVersion || server_version > kMaxClientVersion)
    return handshake_failed(Failure::Unsupported, fmt::format("TWS chose server version {} outside v{}..{}",
                                                              server_version, kMinClientVersion, kMaxClientVersion));

  auto client = std::shared_ptr<TwsClient>(new TwsClient());
  client->server_version_ = server_version;
  client->client_id_ = client_id;
  if (hello->size() > 1) client->connection_time_ = std::string(hello->field(1));

  // A START_API that cannot be encoded for this server version becomes Unsupported and is never
  // sent.
  auto start = encode_start_api(server_version, client_id);
  if (!start) return unsupported(start.error());
  if (auto sent = socket->send_all(*start, options.send_timeout); !sent)
    return handshake_failed(sent.error().kind(), sent.error().message());

  // TWS answers START_API with MANAGED_ACCTS and NEXT_VALID_ID (and its
  // farm notices); a refused client id comes as an error with id -1,
  // after which TWS closes the connection.
  std::optional<ErrorMessage> refusal;
  std::optional<std::int32_t> first_order_id;
  // Only NEXT_VALID_ID or a failed read ends this loop; a refusal alone does not. When TWS then
  // closes the connection, the read fails and the refusal is attached to that failure.
  while (!first_order_id) {
    auto m = read_frame(*socket, deadline);
    if (!m) return handshake_failure(m.error(), "NEXT_VALID_ID", options.handshake_timeout, refusal);
    if (m->id() == in::kNextValidId) {
      auto id = decode_next_valid_id(*m);
      if (!id) return handshake_failed(Failure::Malformed, id.error().message());
      first_order_id = *id;
    } else if (m->id() == in::kManagedAccts) {
      // A MANAGED_ACCTS that fails to decode is ignored, and a later one replaces an earlier one.
      if (auto accounts = decode_managed_accts(*m)) client->initial_managed_accounts_ = std::move(accounts).value();
    } else if (m->id() == in::kErrMsg) {
      auto e = decode_error(*m, server_version);
      // An error counts as a refusal only with a negative id and a code outside 2100..2199; the
      // last such wins. Every decoded error is logged either way.
      if (e && e->id < 0 && !is_notice(e->code)) refusal = *e;
      if (e) debug_line([&] { return fmt::format("[ibkr] TWS notice {}: {}", e->code, e->text); });
    } else {
      debug_line([&] { return fmt::format("[ibkr] skipped TWS message before NEXT_VALID_ID: {}", render_message(*m)); });
    }
  }

  // The socket moves into the Connection only once the handshake has succeeded; every earlier
  // return leaves it with the local result.
  client->connection_ = std::make_shared<Connection>(std::move(socket).value(), server_version, client_id,
                                                     *first_order_id, options.send_timeout);
  // The thread's lambda holds its own shared_ptr to the connection, so the connection stays alive
  // while the read loop runs, even after the client is gone.
  client->reader_ = start_worker_thread("TWS reader", [connection = client->connection_] { connection->read_loop(); });
  return client;
}

// The connection is closed before the reader thread, which runs its read loop, is joined.
TwsClient::~TwsClient() {
  if (connection_) connection_->close_by_client();
  if (reader_.joinable()) reader_.join();
}

bool TwsClient::connected() const { return connection_ && !connection_->closed(); }

// Order ids come from the connection, which was built with the NEXT_VALID_ID received in the
// handshake.
std::int32_t TwsClient::next_order_id() { return connection_->take_order_id(); }

// A frame that cannot be encoded is refused as Unsupported before anything is registered. The
// channel is added before the send, so a reply that comes back at once still finds its route. A
// cancel frame that fails to encode becomes empty, so cancel then sends nothing. If the send
// fails, `sub` is destroyed on return and its cancel unregisters the route again.
TwsResult<Subscription> TwsClient::request(Subscription::Route route, std::int32_t id, Result<std::string> frame,
                                           Result<std::string> cancel_frame) {
  if (!frame) return unsupported(frame.error());
  auto channel = connection_->add(route, id);
  if (!channel) return std::move(channel).error();
  Subscription sub(std::move(channel).value(), connection_, route, id,
                   cancel_frame ? std::move(cancel_frame).value() : std::string());
  if (!frame->empty()) {
    if (auto sent = connection_->send(*frame); !sent) return std::move(sent).error();
  }
  return sub;
}

TwsResult<Subscription> TwsClient::req_managed_accounts() {
  // Routes other than Request and Order are registered with id 0.
  return request(Subscription::Route::ManagedAccounts, 0, encode_req_managed_accts(), std::string());
}

TwsResult<Subscription> TwsClient::req_positions() {
  return request(Subscription::Route::Positions, 0, encode_req_positions(server_version_),
                 encode_cancel_positions(server_version_));
}

TwsResult<Subscription> TwsClient::req_account_summary(std::string_view group, std::string_view tags) {
  // The same fresh id goes into both the request and its cancel frame, so a cancel targets this
  // summary only.
  const std::int32_t id = connection_->take_request_id();
  return request(Subscription::Route::Request, id, encode_req_account_summary(server_version_, id, group, tags),
                 encode_cancel_account_summary(server_version_, id));
}

TwsResult<Subscription> TwsClient::req_all_open_orders() {
  return request(Subscription::Route::OpenOrders, 0, encode_req_all_open_orders(), std::string());
}

TwsResult<Subscription> TwsClient::req_pnl(std::string_view account, std::string_view model_code) {
  const std::int32_t id = connection_->take_request_id();
  return request(Subscription::Route::Request, id, encode_req_pnl(server_version_, id, account, model_code),
                 encode_cancel_pnl(server_version_, id));
}

// There is no cancel frame, so cancelling only stops the routing.
TwsResult<Subscription> TwsClient::req_matching_symbols(std::string_view pattern) {
  const std::int32_t id = connection_->take_request_id();
  return request(Subscription::Route::Request, id, encode_req_matching_symbols(server_version_, id, pattern),
                 std::string());
}

TwsResult<Subscription> TwsClient::req_contract_details(const TwsContract& contract) {
  const std::int32_t id = connection_->take_request_id();
  return request(Subscription::Route::Request, id, encode_req_contract_data(server_version_, id, contract),
                 std::string());
}

// Registers nothing: replies about this order reach only subscriptions that are already
// registered.
TwsResult<void> TwsClient::place_order(std::int32_t order_id, const TwsContract& contract, const NewOrder& order) {
  auto frame = encode_place_order(server_version_, order_id, contract, order);
  if (!frame) return unsupported(frame.error());
  return connection_->send(*frame);
}

// Registered under Route::Order with the order id, so replies keyed by that order reach this
// subscription.
TwsResult<Subscription> TwsClient::cancel_order(std::int32_t order_id) {
  return request(Subscription::Route::Order, order_id, encode_cancel_order(server_version_, order_id),
                 std::string());
}

// The empty frame means nothing is sent; the subscription only registers the OrderUpdates route.
TwsResult<Subscription> TwsClient::order_updates() {
  return request(Subscription::Route::OrderUpdates, 0, std::string(), std::string());
}

}  // namespace qorvane::tws
