// The name the terminal gives a contract's security type, from IB's code.
#pragma once

#include <string>
#include <string_view>

namespace qorvane {

// "Stock" for STK, "Option" for OPT, ... (exact codes); any other code as
// Other("{code}") with the code quoted and escaped.
std::string security_type_name(std::string_view code);

}  // namespace qorvane
