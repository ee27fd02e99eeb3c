#include "ibkr/tws/tws_reply.hpp"

#include "ibkr/tws/tws_decoders.hpp"

namespace qorvane::tws {

std::string Reply::text() const { return render_message(message_, server_version_); }

}  // namespace qorvane::tws
