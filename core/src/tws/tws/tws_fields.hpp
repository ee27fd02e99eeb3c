// Reading and writing the fields of TWS API messages with IB's conventions:
// numbers as decimal text, booleans as 0 and 1, an empty field for an unset
// value, and the largest double or int that TWS's Java side writes for
// "unset" in some replies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "tws/tws_message.hpp"

namespace qorvane::tws {

// Reads a message's fields in order. The first failure (a field that is
// not a number, a message that ends early) sticks: later reads return
// defaults and ok() stays false, so a decoder reads straight through and
// checks once at the end.
class FieldReader {
 public:
  // Starts after the message id.
  explicit FieldReader(const TwsMessage& message, std::size_t first = 1) : m_(message), next_(first) {}

  std::string_view view();
  std::string text() { return std::string(view()); }
  // Empty text reads as 0, as TWS means it.
  std::int32_t int32();
  std::int64_t int64();
  double real();
  bool boolean() { return int32() != 0; }
  // Empty text, or the largest value, reads as unset.
  std::optional<double> real_max();
  std::optional<std::int32_t> int_max();
  void skip(std::size_t count = 1);

  bool ok() const { return error_.empty(); }
  // The first failure's text, empty while ok().
  const std::string& error() const { return error_; }
  std::size_t position() const { return next_; }
  bool at_end() const { return next_ >= m_.size(); }
  // Fails with the text unless ok(), else the value.
  template <class T>
  Result<T> finish(T value) const {
    if (!ok()) return Error::Io(error_);
    return value;
  }
  // As finish(), and fails when fields are left unread: a message longer
  // than its layout means the version's layout was misread, and a misread
  // order is worse than a skipped one.
  template <class T>
  Result<T> finish_all(T value) const {
    if (!ok()) return Error::Io(error_);
    if (!at_end()) return Error::Io(trailing_text());
    return value;
  }
  // As finish_all(), for a decoder that fills its record in place.
  Result<void> finish_all() const {
    if (!ok()) return Error::Io(error_);
    if (!at_end()) return Error::Io(trailing_text());
    return {};
  }
  // Makes the reader fail with `text` (kept only when it is the first failure).
  void fail(std::string text);

 private:
  // The next field as `parse` reads it; one that does not read fails the
  // reader ("field 3 of message 5 is not a number: ...").
  template <class T, class Parse>
  T next_as(std::string_view what, Parse parse);
  std::string trailing_text() const;

  const TwsMessage& m_;
  std::size_t next_;
  std::string error_;
};

// Builds one frame: the length prefix, then each field and its NUL. A text
// holding a NUL byte would split into two fields on the wire, so it makes
// the frame fail instead.
class FieldWriter {
 public:
  FieldWriter();

  FieldWriter& text(std::string_view value);
  FieldWriter& integer(std::int64_t value);
  // Shortest text that reads back as the same double.
  FieldWriter& real(double value);
  FieldWriter& boolean(bool value) { return text(value ? "1" : "0"); }
  // Unset is written as an empty field.
  FieldWriter& real_max(std::optional<double> value);
  FieldWriter& int_max(std::optional<std::int32_t> value);

  // The frame with its length filled in, or the failure.
  Result<std::string> finish();

 private:
  std::string frame_;
  std::string error_;
};

}  // namespace qorvane::tws
