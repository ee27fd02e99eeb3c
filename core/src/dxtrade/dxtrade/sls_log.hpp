// The short-locate diagnostic log: time-stamped lines on standard error
// and, once the first dxTrade connect has set its path, appended to
// "sls_debug.log" in the configuration directory. Short-locate calls and
// the stream reader's session refreshes write here.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dxtrade/auth/cookie_jar.hpp"
#include "net/http_agent.hpp"

namespace qorvane::dxtrade {

// "[2026-03-09 14:05:07.042] message" (local time) to standard error, with
// trailing white space trimmed, and the whole line to the file when its
// path is set. Failures to write the file are dropped.
void sls_log(std::string_view message);

// Sets the file's path (the configuration directory, else ".", created
// when missing, then "sls_debug.log") unless it is already set.
void init_sls_log_path();
// The path, when set.
std::optional<std::filesystem::path> sls_log_path();

// ["a", "b"]: each text in double quotes with '"', '\' and control
// characters escaped, as the diagnostic lines list names.
std::string debug_list(const std::vector<std::string>& texts);
// Some("text") or None, as the diagnostic lines show an optional text.
std::string debug_optional(const std::optional<std::string>& text);

// "[sls] Cookie keys: {:?} (len={})" for the cookies of a jar.
void log_cookie_keys(const CookieMap& jar);

// What a failed request answered: its body (its cookies stored into `jar`
// first), or the empty text after a transport failure. Logs either case.
std::string read_sls_response(const net::HttpOutcome& outcome, CookieJar& jar);

// "REJECTED: {}" with the body's non-empty "message", else its non-empty
// "error"; none for anything else.
std::optional<std::string> rejected_message(std::string_view body);

}  // namespace qorvane::dxtrade
