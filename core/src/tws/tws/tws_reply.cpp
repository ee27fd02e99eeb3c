/*
 * Builds the shared Reply for each message TWS sends. Open orders are decoded directly into their
 * holder, and all other messages through decode_with. A failed open order becomes an Unreadable
 * reply that keeps the message, and note_skipped logs such replies.
 */
#include "tws/tws_reply.hpp"

#include <fmt/format.h>

#include "base/debug.hpp"
#include "tws/tws_decoders.hpp"
#include "tws/tws_protocol.hpp"

namespace qorvane::tws {

ReplyPtr Reply::decode(TwsMessage& message, int server_version) {
  if (message.id() == in::kOpenOrder) {
    // The longest message and the most frequent with ORDER_STATUS: decoded
    // where the reply keeps it.
    auto reply = std::make_shared<Holder<OpenOrder>>(std::move(message), server_version);
    auto decoded = decode_open_order(reply->message_, server_version, reply->record);
    if (decoded) return reply;
    // On failure the message is moved back out of the holder into an Unreadable reply, and the
    // partly filled holder is released.
    return of(Unreadable{"an open order", decoded.error().message()}, std::move(reply->message_), server_version);
  }
  return decode_with(message, server_version, [&](auto&& record) -> ReplyPtr {
    using T = std::decay_t<decltype(record)>;
    // The holder is typed by the record handed over, so each reply is sized for its own record.
    return std::make_shared<Holder<T>>(std::forward<decltype(record)>(record), std::move(message), server_version);
  });
}

ReplyPtr Reply::of(Record record, TwsMessage message, int server_version) {
  return std::visit(
      [&](auto& r) -> ReplyPtr {
        using T = std::decay_t<decltype(r)>;
        // The record parameter is taken by value, so moving its alternative out leaves the
        // caller's variant untouched.
        return std::make_shared<Holder<T>>(std::move(r), std::move(message), server_version);
      },
      record);
}

std::string Reply::text() const { return render_message(message_, server_version_); }

void note_skipped(const Reply& reply) {
  if (const auto* unreadable = reply.get_if<Unreadable>())
    debug_line([&] { return fmt::format("[ibkr] skipped {}: {}", unreadable->what, unreadable->error); });
}

}  // namespace qorvane::tws
