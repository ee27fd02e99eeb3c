/*
 * Implements the field reader and writer that the TWS encoders and decoders build on. FieldReader
 * walks a message's fields by index, parsing each as text, integer or number; its first failure is
 * kept and turns every later read into a default. FieldWriter appends each field with its NUL
 * after four reserved bytes, and keeps only its first failure. Its finish() writes the length into
 * those bytes only when nothing failed and the frame fits.
 */
#include "tws/tws_fields.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace qorvane::tws {
namespace {

// An empty field reads as 0. Text with anything after the digits fails: "12x" stops at 'x', so
// `ptr` falls short of the end.
template <class T>
bool parse_integer(std::string_view s, T& out) {
  if (s.empty()) {
    out = 0;
    return true;
  }
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && ptr == s.data() + s.size();
}

// A number too large for a double reads as an infinity signed by its first character: "1e400"
// gives +inf and "-1e400" gives -inf.
bool parse_real(std::string_view s, double& out) {
  if (s.empty()) {
    out = 0.0;
    return true;
  }
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  if (ec == std::errc::result_out_of_range) {
    out = s.front() == '-' ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    return true;
  }
  return ec == std::errc() && ptr == s.data() + s.size();
}

}  // namespace

// Only the first failure is kept, so the text names the cause and not its consequences.
void FieldReader::fail(std::string text) {
  if (error_.empty()) error_ = std::move(text);
}

std::string_view FieldReader::view() {
  if (!ok()) return {};
  // Past the last field the reader fails and returns empty text; later reads return empty without
  // advancing.
  if (next_ >= m_.size()) {
    fail(fmt::format("message {} ends after {} fields", m_.id(), m_.size()));
    return {};
  }
  return m_.field(next_++);
}

template <class T, class Parse>
T FieldReader::next_as(std::string_view what, Parse parse) {
  // The index is taken before view() advances, so a failure names the field that was just read.
  const std::size_t at = next_;
  const std::string_view s = view();
  T v{};
  // After view() fails, parse is skipped, so the end-of-message text stands.
  if (ok() && !parse(s, v)) {
    fail(fmt::format("field {} of message {} is not {}: \"{}\"", at, m_.id(), what, s));
    return T{};
  }
  return v;
}

std::int32_t FieldReader::int32() { return next_as<std::int32_t>("an integer", parse_integer<std::int32_t>); }

std::int64_t FieldReader::int64() { return next_as<std::int64_t>("an integer", parse_integer<std::int64_t>); }

double FieldReader::real() { return next_as<double>("a number", parse_real); }

std::optional<double> FieldReader::real_max() {
  return next_as<std::optional<double>>("a number", [](std::string_view s, std::optional<double>& out) {
    // TWS writes Java's largest double for most unset values of an open
    // order; recognising its text spares a full parse of 22 digits.
    if (s.empty() || (s.size() >= 18 && s.substr(0, 18) == "1.7976931348623157")) return true;
    double v = 0.0;
    if (!parse_real(s, v)) return false;
    // Any value at or above the largest double reads as unset, including the infinity an overflow
    // gives.
    if (v < std::numeric_limits<double>::max()) out = v;
    return true;
  });
}

std::optional<std::int32_t> FieldReader::int_max() {
  return next_as<std::optional<std::int32_t>>("an integer", [](std::string_view s, std::optional<std::int32_t>& out) {
    std::int32_t v = 0;
    if (s.empty()) return true;
    if (!parse_integer(s, v)) return false;
    if (v != std::numeric_limits<std::int32_t>::max()) out = v;
    return true;
  });
}

std::string FieldReader::trailing_text() const {
  return fmt::format("message {} has {} fields, its layout reads {}", m_.id(), m_.size(), next_);
}

void FieldReader::skip(std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) view();
}

FieldWriter::FieldWriter() {
  frame_.reserve(256);
  // These four bytes hold the length prefix that finish() fills in.
  frame_.append(4, '\0');
}

FieldWriter& FieldWriter::text(std::string_view value) {
  if (value.find('\0') != std::string_view::npos && error_.empty())
    error_ = fmt::format("field {} holds a NUL byte", std::count(frame_.begin() + 4, frame_.end(), '\0'));
  frame_.append(value);
  frame_.push_back('\0');
  return *this;
}

FieldWriter& FieldWriter::integer(std::int64_t value) {
  char buf[24];
  auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, value);
  return text(std::string_view(buf, static_cast<std::size_t>(ptr - buf)));
}

FieldWriter& FieldWriter::real(double value) {
  if (!std::isfinite(value) && error_.empty()) error_ = fmt::format("a number field is not finite: {}", value);
  return text(fmt::format("{}", value));
}

FieldWriter& FieldWriter::real_max(std::optional<double> value) { return value ? real(*value) : text(""); }

FieldWriter& FieldWriter::int_max(std::optional<std::int32_t> value) { return value ? integer(*value) : text(""); }

Result<std::string> FieldWriter::finish() {
  if (!error_.empty()) return Error::Io(error_);
  // The bound applies to the payload; the prefix is not counted.
  if (frame_.size() - 4 > kMaxFrameSize) return Error::Io("message too large for one TWS frame");
  write_frame_length(static_cast<std::uint32_t>(frame_.size() - 4), frame_.data());
  return std::move(frame_);
}

}  // namespace qorvane::tws
