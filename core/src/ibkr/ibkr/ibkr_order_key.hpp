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

// The name of one TWS order on every connection: "{client id}:{order id}"
// ("2001:17") for an order placed through the API, this connection's own
// included, "perm:{perm id}" for one entered in TWS. It keys the order's
// row and journal rows, and is what a cancel names: an order id alone would
// be shared by another client's order, and by ours after a reconnect.
std::string ibkr_order_chain_id(const IbkrOrderKey& key);

// The order a chain id names; absent for any other text (a bare order id
// among them).
std::optional<IbkrOrderKey> parse_ibkr_order_chain_id(std::string_view text);

}  // namespace qorvane
