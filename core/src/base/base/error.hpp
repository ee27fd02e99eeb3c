// The library error and the result type that every fallible operation returns.
// An Error's display text is what the trader sees in the status line or on
// standard error, so the texts here are fixed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace qorvane {

class Error {
 public:
  enum class Kind { Config, Login, Http, WebSocket, Json, Io, LiveAccountGuard };

  static Error Config(std::string text) { return Error(Kind::Config, std::move(text)); }
  static Error Login(std::string text) { return Error(Kind::Login, std::move(text)); }
  static Error Http(std::string text) { return Error(Kind::Http, std::move(text)); }
  static Error WebSocket(std::string text) { return Error(Kind::WebSocket, std::move(text)); }
  // The JSON reader's or writer's own message.
  static Error Json(std::string message) { return Error(Kind::Json, std::move(message)); }
  // The operating system's message for an I/O failure.
  static Error Io(std::string message) { return Error(Kind::Io, std::move(message)); }
  static Error LiveAccountGuard(std::string account, std::optional<bool> paper_money) {
    Error e(Kind::LiveAccountGuard, std::move(account));
    e.paper_money_ = paper_money;
    return e;
  }

  Kind kind() const { return kind_; }
  // The payload text: the message of kinds Config..Io, the account of LiveAccountGuard.
  const std::string& message() const { return text_; }
  const std::string& account() const { return text_; }
  std::optional<bool> paper_money() const { return paper_money_; }

  // The display text, e.g. "HTTP error: HTTP 404 from https://...: not found".
  std::string to_string() const;

 private:
  Error(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

  Kind kind_;
  std::string text_;
  std::optional<bool> paper_money_;
};

// A value or an error of type E; BasicResult<void, E> holds nothing on
// success. The library's own is Result; the TWS client has one with its
// own error.
template <class T, class E>
class [[nodiscard]] BasicResult {
 public:
  BasicResult(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  BasicResult(E error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const E& error() const& { return std::get<1>(v_); }
  E&& error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, E> v_;
};

template <class E>
class [[nodiscard]] BasicResult<void, E> {
 public:
  BasicResult() = default;
  BasicResult(E error) : error_(std::move(error)) {}

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  const E& error() const& { return *error_; }
  E&& error() && { return std::move(*error_); }

 private:
  std::optional<E> error_;
};

// A value or an Error. Result<void> holds nothing on success.
template <class T>
using Result = BasicResult<T, Error>;

// One failed exchange of the HTTP client, as the client describes it.
struct HttpFailure {
  enum class Kind { Transport, Status };
  Kind kind = Kind::Transport;
  std::string transport_text;  // Transport: the client's own text for the failure
  int status = 0;              // Status: the numeric HTTP status (400 or more)
  std::string url;             // Status: full URL of the response (last redirect target)
  std::optional<std::string> body;  // Status: the body as text; absent when it is not text

  static HttpFailure transport(std::string text);
  // Builds a status failure; a body that is not valid UTF-8 is kept as absent.
  static HttpFailure status_failure(int status, std::string url, std::string raw_body);
};

// Always Error::Http: the transport text, or "HTTP {} from {}: {}".
Error http_error(HttpFailure failure);

}  // namespace qorvane
