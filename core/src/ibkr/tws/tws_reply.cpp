/*
 * Renders a reply as text using the server version it was read with. note_skipped logs only
 * Unreadable replies and passes over every other kind silently.
 */
#include "ibkr/tws/tws_reply.hpp"

#include <fmt/format.h>

#include "debug.hpp"
#include "ibkr/tws/tws_decoders.hpp"

namespace qorvane::tws {

std::string Reply::text() const { return render_message(message_, server_version_); }

void note_skipped(const Reply& reply) {
  if (const auto* unreadable = reply.get_if<Unreadable>())
    debug_line([&] { return fmt::format("[ibkr] skipped {}: {}", unreadable->what, unreadable->error); });
}

}  // namespace qorvane::tws
