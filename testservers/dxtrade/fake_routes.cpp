// The fake server's built-in REST behaviour: login page, login, account
// switch and settings write, with cookies that change on login and on
// every switch.
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "testservers/dxtrade/fake_server_impl.hpp"

namespace qorvane::testservers::dxtrade {
namespace {

using nlohmann::json;

// Records each value handed out in issued_cookies, replacing any earlier value of the same name,
// and builds the Set-Cookie header from it. Every caller here holds `mutex`, because this writes
// shared state.
RecordedHeader set_cookie(FakeDxTradeServer::Impl& s, const std::string& name, const std::string& value,
                          std::string_view attributes) {
  s.issued_cookies[name] = value;
  return {"Set-Cookie", fmt::format("{}={}; {}", name, value, attributes)};
}

// The csrf value goes into a meta tag; the rest of the page is fixed text.
std::string login_page(const std::string& csrf) {
  return fmt::format(
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"csrf\" content=\"{}\">\n<title>dxTrade</title>\n</head>\n"
      "<body><div id=\"app\"></div></body>\n</html>\n",
      csrf);
}

}  // namespace

// The cookies are read before the lock is taken. A session is returned only when three things
// hold: JSESSIONID names a known session, that session is logged in, and the request's dxauth
// equals the auth set at login. A page-load id or a mismatched dxauth therefore gives nullptr.
std::shared_ptr<FakeSession> FakeDxTradeServer::Impl::logged_in_session(const RecordedRequest& request) {
  std::string id = cookie_value(request, "JSESSIONID");
  std::string auth = cookie_value(request, "dxauth");
  std::lock_guard<std::mutex> lock(mutex);
  auto it = sessions.find(id);
  if (it == sessions.end() || !it->second->logged_in || it->second->auth != auth) return nullptr;
  return it->second;
}

FakeReply FakeDxTradeServer::Impl::builtin(const RecordedRequest& r) {
  const std::string& prefix = options.prefix;
  // With a non-empty prefix, both prefix + "/" and the bare prefix serve the page. With an empty
  // prefix only "/" does, so an empty path is not treated as the page.
  const bool page = r.method == "GET" && (r.path == prefix + "/" || (!prefix.empty() && r.path == prefix));
  if (page) {
    FakeReply reply;
    reply.content_type = "text/html; charset=utf-8";
    reply.body = login_page(csrf);
    std::lock_guard<std::mutex> lock(mutex);
    // Each page load registers a fresh session that is not logged in, under a "pre-" id; login
    // erases it by its cookie.
    std::string id = next_value("pre-");
    sessions[id] = std::make_shared<FakeSession>();
    reply.headers.push_back(set_cookie(*this, "JSESSIONID", id, "Path=/; HttpOnly"));
    reply.headers.push_back(set_cookie(*this, "lb", "node-1", "Path=/"));
    return reply;
  }

  if (r.method == "POST" && r.path == prefix + "/api/auth/login") {
    // Parsing without exceptions: malformed JSON gives a discarded value and a 400, not a throw.
    json body = json::parse(r.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) return FakeReply::json(400, R"({"error":"bad login body"})");
    // Missing fields compare as empty strings. Wrong credentials still answer 200, with successful
    // false in the body.
    const bool match = body.value("username", "") == options.username && body.value("password", "") == options.password;
    if (!match) {
      return FakeReply::json(200, R"({"loginInfoTO":{"errorCode":"INVALID_CREDENTIALS","successful":false}})");
    }
    FakeReply reply = FakeReply::json(200, fmt::format(R"({{"loginInfoTO":{{"successful":true,"userLogin":"{}"}}}})",
                                                       options.username));
    std::lock_guard<std::mutex> lock(mutex);
    // A new session id on login: the page's id is not logged in.
    sessions.erase(cookie_value(r, "JSESSIONID"));
    auto session = std::make_shared<FakeSession>();
    session->logged_in = true;
    // The dxauth cookie carries the same auth the session stores, which is the pair
    // logged_in_session checks.
    session->auth = next_value("auth-");
    std::string id = next_value("s-");
    sessions[id] = session;
    reply.headers.push_back(set_cookie(*this, "JSESSIONID", id, "Path=/; HttpOnly"));
    reply.headers.push_back(set_cookie(*this, "dxauth", session->auth, "Path=/; Secure; HttpOnly; SameSite=Lax"));
    return reply;
  }

  // A path outside prefix + "/api/" that is neither the page nor login is a 404 before any login
  // check. Every remaining /api/ path needs a logged-in session, or it gets a 401.
  if (r.path.rfind(prefix + "/api/", 0) != 0) return FakeReply::json(404, R"({"error":"no such page"})");
  std::shared_ptr<FakeSession> session = logged_in_session(r);
  if (!session) return FakeReply::json(401, R"({"error":"not logged in"})");

  if (r.method == "POST" && r.path == prefix + "/api/accounts/switch") {
    // A missing accountId is looked up as an empty string.
    std::string account = r.query("accountId").value_or("");
    std::vector<std::string> pushed;
    FakeReply reply;
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (!options.data.find(account)) {
        return FakeReply::json(404, json({{"error", "Account " + account + " not found"}}).dump());
      }
      // Switching to the account that is already current answers 409 and pushes nothing, but it
      // still renews the session id below.
      if (options.current_account == account) {
        reply = FakeReply::json(409, R"({"message":"Account is already current"})");
      } else {
        reply = FakeReply::json(200, "{}");
        options.current_account = account;
        std::string id_json = json(account).dump();
        // Frames pushed on a switch: ACCOUNT_SWITCHED first, then the new account's picture,
        // cached or built under this same lock.
        pushed.push_back(envelope("ACCOUNT_SWITCHED", id_json, json({{"accountId", account}}).dump()));
        for (const auto& e : picture_locked(account)) pushed.push_back(e);
      }
      // Every switch answer renews the session id; the older ids stay valid.
      std::string id = next_value("s-");
      sessions[id] = session;
      reply.headers.push_back(set_cookie(*this, "JSESSIONID", id, "Path=/; HttpOnly"));
      // Only streams opened by this session receive the frames. push only posts to each stream's
      // io_context, so calling it under `mutex` writes nothing here.
      for (auto& c : connections) {
        if (c->stream && c->session == session) {
          for (const auto& e : pushed) c->stream->push(frame_of({e}));
        }
      }
    }
    return reply;
  }

  if (r.method == "PUT" && r.path == prefix + "/api/users/settings") {
    json body = json::parse(r.body, nullptr, false);
    if (body.is_discarded() || !body.contains("settings") || !body["settings"].is_object()) {
      return FakeReply::json(400, R"({"error":"bad settings body"})");
    }
    std::lock_guard<std::mutex> lock(mutex);
    // Only string values are stored, overwriting existing keys; other value types are skipped.
    for (auto& [k, v] : body["settings"].items()) {
      if (v.is_string()) options.data.user_settings[k] = v.get<std::string>();
    }
    // Clearing the cached pictures makes the next picture_locked build them again from the changed
    // settings.
    pictures.clear();
    return FakeReply::json(200, R"({"status":"OK"})");
  }

  // Any other path goes to the trading routes; when they return nullopt, the answer is a 404
  // naming the method and path.
  if (auto reply = trading(r, session)) return *reply;
  return FakeReply::json(404, json({{"error", "no route " + r.method + " " + r.path}}).dump());
}

void FakeDxTradeServer::Impl::save_user_settings(std::string_view text) {
  // Applies the same update as the PUT settings route, but for a stream text message. Anything
  // that is not a SAVE_USER_SETTINGS object whose body.settings is an object is ignored, with no
  // reply.
  json message = json::parse(text, nullptr, false);
  if (message.is_discarded() || !message.is_object() || message.value("type", "") != "SAVE_USER_SETTINGS") return;
  const json* settings = nullptr;
  if (auto body = message.find("body"); body != message.end() && body->is_object()) {
    if (auto s = body->find("settings"); s != body->end() && s->is_object()) settings = &*s;
  }
  if (!settings) return;
  std::lock_guard<std::mutex> lock(mutex);
  for (auto& [k, v] : settings->items()) {
    if (v.is_string()) options.data.user_settings[k] = v.get<std::string>();
  }
  pictures.clear();
}

const std::vector<std::string>& FakeDxTradeServer::Impl::picture_locked(const std::string& account) {
  auto it = pictures.find(account);
  // A picture is built once by account_envelopes and reused until `pictures` is cleared. The
  // returned reference lives only as long as that map entry, so callers copy it or use it while
  // still holding the lock.
  if (it == pictures.end()) it = pictures.emplace(account, account_envelopes(options.data, account)).first;
  return it->second;
}

}  // namespace qorvane::testservers::dxtrade
