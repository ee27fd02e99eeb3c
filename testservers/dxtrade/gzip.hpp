// gzip encoding of a reply body, so the client's decoding is tested
// against bytes it did not write itself.
#pragma once

#include <string>
#include <string_view>

namespace qorvane::testservers::dxtrade {

std::string gzip_encode(std::string_view data);

}  // namespace qorvane::testservers::dxtrade
