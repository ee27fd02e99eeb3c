/*
 * Writes doubles as text in two notations that share one digit source: shortest_digits takes
 * std::to_chars' shortest round-trip scientific form and splits it into mantissa digits and a
 * decimal exponent. append_plain and append_mantissa then lay those digits out; the written and
 * debug forms differ in when they switch to exponent notation, how they print the exponent, and
 * how they treat NaN and infinity.
 */
#include "json/number_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace qorvane::json {
namespace {

// The shortest digits that read back to `value` (|value| > 0, finite) and
// the decimal exponent of the first digit.
struct Digits {
  char digits[24];
  int count = 0;
  int exponent = 0;
};

Digits shortest_digits(double magnitude) {
  char buf[40];
  // Scientific format without a precision gives the shortest digits that read back to the same
  // double, e.g. 150 as "1.5e+02".
  auto res = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific);
  Digits d;
  const char* p = buf;
  for (; p < res.ptr && *p != 'e'; ++p) {
    if (*p != '.') d.digits[d.count++] = *p;
  }
  // Drop trailing zeros of the mantissa ("1.000e+02" never happens with the
  // shortest form, but "0e+00" style inputs are excluded by the caller).
  while (d.count > 1 && d.digits[d.count - 1] == '0') --d.count;
  if (p < res.ptr) {
    const char* exp = p + 1;
    if (*exp == '+') ++exp;  // from_chars takes no plus sign
    std::from_chars(exp, res.ptr, d.exponent);
  }
  return d;
}

// Pads with zeros up to the point and always writes a fraction: digits 15 with exponent 2 give
// "150.0", with exponent -3 "0.0015".
void append_plain(const Digits& d, std::string& out) {
  if (d.exponent >= 0) {
    int int_digits = d.exponent + 1;
    for (int i = 0; i < int_digits; ++i) out.push_back(i < d.count ? d.digits[i] : '0');
    out.push_back('.');
    if (d.count > int_digits) {
      out.append(d.digits + int_digits, d.count - int_digits);
    } else {
      out.push_back('0');
    }
  } else {
    out.append("0.");
    out.append(static_cast<std::size_t>(-d.exponent - 1), '0');
    out.append(d.digits, d.count);
  }
}

void append_mantissa(const Digits& d, std::string& out) {
  out.push_back(d.digits[0]);
  if (d.count > 1) {
    out.push_back('.');
    out.append(d.digits + 1, d.count - 1);
  }
}

}  // namespace

void append_real_written(double value, std::string& out) {
  if (!std::isfinite(value)) {
    out.append("null");
    return;
  }
  if (std::signbit(value)) out.push_back('-');
  // The sign was written first, so -0.0 prints as "-0.0".
  if (value == 0) {
    out.append("0.0");
    return;
  }
  Digits d = shortest_digits(std::fabs(value));
  // E.g. 12345.6 stays plain, while 2.5e-6 has exponent -6 and prints as "2.5e-6"; the exponent
  // always carries its sign.
  if (d.exponent >= -5 && d.exponent <= 15) {
    append_plain(d, out);
    return;
  }
  append_mantissa(d, out);
  out.push_back('e');
  out.push_back(d.exponent < 0 ? '-' : '+');
  out.append(std::to_string(std::abs(d.exponent)));
}

std::string real_written(double value) {
  std::string s;
  append_real_written(value, s);
  return s;
}

void append_real_debug(double value, std::string& out) {
  if (std::isnan(value)) {
    out.append("NaN");
    return;
  }
  if (std::signbit(value)) out.push_back('-');
  if (std::isinf(value)) {
    out.append("inf");
    return;
  }
  if (value == 0) {
    out.append("0.0");
    return;
  }
  double magnitude = std::fabs(value);
  Digits d = shortest_digits(magnitude);
  // Chooses on the magnitude, not the exponent, and writes no plus sign: 1e16 gives "1e16",
  // 0.00005 gives "5e-5".
  if (magnitude >= 1e-4 && magnitude < 1e16) {
    append_plain(d, out);
    return;
  }
  append_mantissa(d, out);
  out.push_back('e');
  out.append(std::to_string(d.exponent));
}

std::string real_debug(double value) {
  std::string s;
  append_real_debug(value, s);
  return s;
}

}  // namespace qorvane::json
