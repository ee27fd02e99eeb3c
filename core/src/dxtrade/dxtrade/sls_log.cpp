/*
 * Writes the short-locate diagnostic log. sls_log stamps each message with local time to the
 * millisecond, writes it trimmed to standard error, and appends it whole to the file once a path
 * is set. The path lives in a mutex-guarded static that init_sls_log_path sets once and
 * sls_log_path reads on each call. The remaining helpers format lists and optionals in debug form,
 * log cookie names, read a failed response's body while storing its cookies, and pick a rejection
 * message from JSON.
 */
#include "dxtrade/sls_log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <mutex>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "trading/settings/config_path.hpp"
#include "base/debug.hpp"
#include "json/text_escape.hpp"
#include "base/utf8.hpp"

namespace qorvane::dxtrade {
namespace {

// The mutex guards the path because setting it and reading it can happen on different threads.
struct LogPath {
  std::mutex mutex;
  std::optional<std::filesystem::path> path;
};

LogPath& log_path() {
  static LogPath p;
  return p;
}

std::string local_timestamp() {
  const auto now = std::chrono::system_clock::now();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  long millis = static_cast<long>(ms % 1000);
  // Before the epoch `%` gives a negative remainder, so one second is borrowed: -1500 ms becomes
  // -2 s plus 500 ms instead of -1 s and -500 ms.
  if (millis < 0) {
    millis += 1000;
    seconds -= 1;
  }
  std::tm local{};
  if (!localtime_r(&seconds, &local)) return "0000-00-00 00:00:00.000";  // the clock is out of the time zone's range
  char text[32];
  std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  // The milliseconds are zero-padded to three digits: 42 becomes ".042".
  return fmt::format("{}.{:03}", std::string_view(text, n), millis);
}

bool is_trailing_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

void append_to_file(const std::filesystem::path& path, std::string_view line) {
  // The file is opened and closed for each line. O_APPEND puts every write at the current end, and
  // a file it creates gets mode 0600.
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  // Loops over partial writes; EINTR retries, while any other error drops the rest of the line.
  while (!line.empty()) {
    ssize_t n = ::write(fd, line.data(), line.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    line.remove_prefix(static_cast<std::size_t>(n));
  }
  ::close(fd);
}

// A missing, non-string or empty value all count as absent.
std::optional<std::string> non_empty_string(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  const auto& text = it->get_ref<const std::string&>();
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace

void sls_log(std::string_view message) {
  std::string line = fmt::format("[{}] {}\n", local_timestamp(), message);
  // Trimming applies only to the standard-error copy. It also removes the newline added above and
  // any trailing white space of the message, while the file gets the line with its newline.
  std::string_view shown = line;
  while (!shown.empty() && is_trailing_space(shown.back())) shown.remove_suffix(1);
  write_stderr_line(shown);
  // Until init_sls_log_path has run, lines go to standard error only.
  if (auto path = sls_log_path()) append_to_file(*path, line);
}

void init_sls_log_path() {
  LogPath& p = log_path();
  std::lock_guard<std::mutex> lock(p.mutex);
  // The first call wins; later calls keep the first path even if the configuration has moved.
  if (p.path) return;
  std::filesystem::path dir = ".";
  // A failed config_path, or one with no parent directory, leaves the log in ".".
  if (auto config = config_path(); config.ok() && config->has_parent_path()) dir = config->parent_path();
  std::error_code ignored;
  // Errors are ignored here; if the directory cannot be made, append_to_file's open fails and
  // lines reach standard error only.
  std::filesystem::create_directories(dir, ignored);
  p.path = dir / "sls_debug.log";
}

std::optional<std::filesystem::path> sls_log_path() {
  LogPath& p = log_path();
  std::lock_guard<std::mutex> lock(p.mutex);
  return p.path;
}

std::string debug_list(const std::vector<std::string>& texts) {
  std::string out = "[";
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i) out += ", ";
    json::append_debug_string(texts[i], out);
  }
  return out + "]";
}

std::string debug_optional(const std::optional<std::string>& text) {
  if (!text) return "None";
  std::string out = "Some(";
  json::append_debug_string(*text, out);
  return out + ")";
}

void log_cookie_keys(const CookieMap& jar) {
  // Names are read back from the jar's Cookie header text, and the logged length is that header's
  // length.
  std::string value = cookie_header(jar);
  sls_log(fmt::format("[sls] Cookie keys: {} (len={})", debug_list(cookie_names(value)), value.size()));
}

std::string read_sls_response(const net::HttpOutcome& outcome, CookieJar& jar) {
  // A transport failure has no response, so there are no cookies to store and the empty text is
  // returned.
  if (outcome.is_transport_failure()) {
    sls_log(fmt::format("[sls] Non-HTTP error (connection/timeout): {}", outcome.transport_text()));
    return std::string();
  }
  const net::HttpResponse& response = *outcome.response();
  jar.store(response);
  auto text = response.text();
  std::string body = text.ok() ? std::move(*text) : std::string();
  sls_log(fmt::format("[sls] HTTP {} response body: {}", response.status, first_chars(body, 500)));
  return body;
}

std::optional<std::string> rejected_message(std::string_view body) {
  // Parses without exceptions; bad JSON yields a discarded value instead of throwing.
  nlohmann::json value = nlohmann::json::parse(body, nullptr, false);
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  auto text = non_empty_string(value, "message");
  // "error" is consulted only when "message" is missing, empty or not a string.
  if (!text) text = non_empty_string(value, "error");
  if (!text) return std::nullopt;
  return "REJECTED: " + *text;
}

}  // namespace qorvane::dxtrade
