/*
 * Builds and reads the keys that tell TWS orders apart, and hashes them for unordered containers.
 * An API order's key keeps its client id and order id with perm id 0. A TWS-entered order's key
 * has order id 0 and names the order by its perm id. The chain id text is a key's printable form,
 * and parse_ibkr_order_chain_id reads such text back into a key.
 */
#include "ibkr/ibkr_order_key.hpp"

#include <charconv>
#include <functional>

#include <fmt/format.h>

namespace qorvane {
namespace {

constexpr std::string_view kPermPrefix = "perm:";

// A whole signed decimal number of T, nothing before or after it.
template <class T>
std::optional<T> whole_number(std::string_view text) {
  T value{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

IbkrOrderKey IbkrOrderKey::of(const tws::OpenOrder& open) {
  const std::int32_t id = open.order.order_id;
  // The perm id is kept only when the order id is 0, so an API order's key does not change with
  // whether its message carried a perm id; the client id is kept in both cases.
  return {open.order.client_id, id, id == 0 ? open.order.perm_id : 0};
}

IbkrOrderKey IbkrOrderKey::of(const tws::OrderStatus& status) {
  const std::int32_t id = status.order_id;
  return {status.client_id, id, id == 0 ? status.perm_id : 0};
}

std::size_t IbkrOrderKeyHash::operator()(const IbkrOrderKey& key) const {
  // The client id fills the high 32 bits and the order id the low 32 of one 64-bit value. Each is
  // cast through uint32 first, so a negative id does not sign-extend into the other half. The perm
  // id's hash is shifted before the xor.
  const auto ids = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(key.client_id)) << 32) |
                   static_cast<std::uint32_t>(key.order_id);
  return std::hash<std::uint64_t>{}(ids) ^ (std::hash<std::int64_t>{}(key.perm_id) << 1);
}

std::string ibkr_order_chain_id(const IbkrOrderKey& key) {
  if (key.entered_in_tws()) return fmt::format("{}{}", kPermPrefix, key.perm_id);
  return fmt::format("{}:{}", key.client_id, key.order_id);
}

std::optional<IbkrOrderKey> parse_ibkr_order_chain_id(std::string_view text) {
  // substr clamps at the text's length, so text shorter than the prefix simply fails this
  // comparison.
  if (text.substr(0, kPermPrefix.size()) == kPermPrefix) {
    auto perm = whole_number<std::int64_t>(text.substr(kPermPrefix.size()));
    if (!perm) return std::nullopt;
    return IbkrOrderKey{0, 0, *perm};
  }
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  auto client = whole_number<std::int32_t>(text.substr(0, colon));
  auto order = whole_number<std::int32_t>(text.substr(colon + 1));
  // Order id 0 is refused because such a key would read as entered in TWS. "2001:0" and "17" give
  // nothing, while "2001:17" gives client 2001, order 17.
  if (!client || !order || *order == 0) return std::nullopt;
  return IbkrOrderKey{*client, *order, 0};
}

}  // namespace qorvane
