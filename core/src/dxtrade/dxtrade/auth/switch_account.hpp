// The request that makes another account the current account of the web
// session. The connect sends it for its target account, the broker for the
// trader's choice; the stream reader's session refresh repeats it.
#pragma once

#include <string_view>

#include "dxtrade/auth/cookie_jar.hpp"
#include "base/error.hpp"
#include "net/http_agent.hpp"

namespace qorvane::dxtrade::auth {

// POST "{base}/api/accounts/switch?accountId={id}" (the id percent-encoded)
// with the account switch header set. A refusal by the server (400 or
// more) is only written to standard error, "[auth] switch_account got {}
// for account {}: {}", and the cookies of the answer are stored all the
// same; only a request that got no response fails (Error::Http). The
// caller holds the jar's lock or owns the map.
Result<void> switch_account(net::HttpAgent& agent, std::string_view base_url, std::string_view csrf_token,
                            std::string_view account_id, CookieMap& jar);

// The same, handing back the server's answer (an acceptance or a refusal)
// for a caller that must tell them apart.
Result<net::HttpOutcome> switch_account_answer(net::HttpAgent& agent, std::string_view base_url,
                                               std::string_view csrf_token, std::string_view account_id,
                                               CookieMap& jar);

// "{base}/api/accounts/switch?accountId={id}", the id percent-encoded.
std::string switch_account_url(std::string_view base_url, std::string_view account_id);

}  // namespace qorvane::dxtrade::auth
