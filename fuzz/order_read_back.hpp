// The check both order harnesses make of an order's journal JSON: the
// written form reads back into an order whose written form is the same.
#pragma once

#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "json/record_reader.hpp"
#include "trading/records/order.hpp"

namespace qorvane {

inline void check_order_json_reads_back(std::string_view written) {
  simdjson::dom::parser parser;
  auto root = json::parse_json(parser, written);
  QORVANE_FUZZ_CHECK(root);
  auto order = deserialize_order(*root);
  QORVANE_FUZZ_CHECK(order);
  QORVANE_FUZZ_CHECK(write_order_json(*order) == written);
}

}  // namespace qorvane
