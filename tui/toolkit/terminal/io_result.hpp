// The outcome of a console operation: a value, or the I/O error that stopped it.
// IoResult<> carries no value; test it with ok() or as a bool.
#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace tk {

struct IoError {
  int code = 0;         // errno, or 0 when the error has no system code
  std::string message;  // for the user: what failed and why
};

// "what: <system error text>" for the current errno.
IoError io_error_from_errno(const char* what);

template <class T = std::monostate>
class [[nodiscard]] IoResult {
 public:
  IoResult()
    requires std::is_same_v<T, std::monostate>
      : v_(std::monostate{}) {}
  IoResult(T value) : v_(std::move(value)) {}
  IoResult(IoError error) : v_(std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  const IoError& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, IoError> v_;
};

}  // namespace tk
