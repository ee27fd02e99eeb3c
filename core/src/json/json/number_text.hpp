// Shortest round-trip texts of 64-bit reals in the two notations the system
// prints: the written JSON form (journal, compact JSON texts) and the debug
// form of diagnostic lines.
#pragma once

#include <string>

namespace qorvane::json {

// Written form: plain notation with a fraction when the decimal exponent is
// in [-5, 15] (100.0, 0.00001), else 1e+16 / 1.5e-7. Non-finite values give "null".
void append_real_written(double value, std::string& out);
std::string real_written(double value);

// Debug form: 1.0, 0.0001, 1e16, 1.5e-5, NaN, inf, -inf.
void append_real_debug(double value, std::string& out);
std::string real_debug(double value);

}  // namespace qorvane::json
