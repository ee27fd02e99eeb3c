// The record reader in both visiting modes (as a parsed value holds the
// members, and in text order), and an order's journal JSON read back: the
// written form of what was read reads again to the same written form.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "trading/records/instrument.hpp"
#include "json/record_reader.hpp"
#include "trading/records/order.hpp"
#include "order_read_back.hpp"
#include "trading/records/position.hpp"

namespace {

using namespace qorvane;

void check_order_read_back(const Order& order) { check_order_json_reads_back(write_order_json(order)); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  simdjson::dom::parser parser;
  auto root = json::parse_json(parser, text);
  if (!root) return 0;
  for (bool text_order : {false, true}) {
    if (auto order = json::read_as<json::kind::Record<Order>>(*root, text_order)) check_order_read_back(*order);
    if (auto orders = json::read_as<json::kind::List<json::kind::Record<Order>>>(*root, text_order)) {
      for (const Order& o : *orders) check_order_read_back(o);
    }
    (void)json::read_as<json::kind::Record<Instrument>>(*root, text_order);
    (void)json::read_as<json::kind::Record<Position>>(*root, text_order);
  }
  // Reading in text order refuses what the other mode reads only for a
  // repeated key, never the other way round.
  if (!json::read_as<json::kind::Record<Order>>(*root, false)) {
    QORVANE_FUZZ_CHECK(!json::read_as<json::kind::Record<Order>>(*root, true));
  }
  return 0;
}
