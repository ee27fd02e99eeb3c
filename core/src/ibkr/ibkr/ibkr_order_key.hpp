// Which order a TWS order message is about. TWS numbers orders per API
// client (a new client id starts again where TWS last left that client),
// and every order entered in TWS itself comes with order id 0, so an order
// id alone names no order: an API order is its client id and order id, an
// order entered in TWS its perm id, which TWS gives each order once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tws/tws_order.hpp"

namespace qorvane {

struct IbkrOrderKey {
  std::int32_t client_id = 0;
  std::int32_t order_id = 0;
  std::int64_t perm_id = 0;  // names the order only when order_id is 0

  static IbkrOrderKey of(const tws::OpenOrder& open);
  static IbkrOrderKey of(const tws::OrderStatus& status);
  // Entered in TWS, not placed through the API.
  bool entered_in_tws() const { return order_id == 0; }
  bool operator==(const IbkrOrderKey&) const = default;
};

struct IbkrOrderKeyHash {
  std::size_t operator()(const IbkrOrderKey& key) const;
};

// The id an order's row is keyed by and cancelled with. This connection's
// own orders keep their order id ("17"), as TWS and the trader know them.
// Another API client's order is "{client id}:{order id}" ("2001:17"), an
// order entered in TWS "perm:{perm id}": neither reads as an order id, so
// they never share a row with ours, and no cancel of ours can reach them.
std::string ibkr_order_chain_id(const IbkrOrderKey& key, std::int32_t own_client_id);

// The order a chain id of another client's order, or of one entered in
// TWS, names; absent for any other text (an order id of ours among them).
std::optional<IbkrOrderKey> parse_foreign_order_chain_id(std::string_view text);

}  // namespace qorvane
