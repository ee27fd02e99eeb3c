// How the TWS client fails: what happened, as a kind its callers decide
// on, beside the text the trader reads. The texts may be reworded any day;
// the kinds are what a retry or a hint is chosen by.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace qorvane::tws {

enum class Failure {
  TimedOut,     // a deadline passed before the answer
  Closed,       // TWS closed the connection
  Reset,        // the connection was reset, or broke while sending
  Refused,      // nothing accepts connections at the address
  Unresolved,   // the host name does not resolve
  BadAddress,   // the address is not host:port
  Unsupported,  // the server version is outside ours, or a request cannot be written for it
  Malformed,    // TWS sent what does not read
  TooLarge,     // TWS sent a frame beyond the bound
  Cancelled,    // ended from our side: a cancelled subscription, a client let go
  Other,        // the system's own failure
};

class TwsError {
 public:
  TwsError(Failure kind, std::string text) : kind_(kind), text_(std::move(text)) {}

  Failure kind() const { return kind_; }
  const std::string& message() const { return text_; }

 private:
  Failure kind_;
  std::string text_;
};

// A value or a TwsError, read like the library's Result.
template <class T>
class [[nodiscard]] TwsResult {
 public:
  TwsResult(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  TwsResult(TwsError error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const TwsError& error() const& { return std::get<1>(v_); }
  TwsError&& error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, TwsError> v_;
};

template <>
class [[nodiscard]] TwsResult<void> {
 public:
  TwsResult() = default;
  TwsResult(TwsError error) : error_(std::move(error)) {}

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  const TwsError& error() const& { return *error_; }
  TwsError&& error() && { return std::move(*error_); }

 private:
  std::optional<TwsError> error_;
};

}  // namespace qorvane::tws
