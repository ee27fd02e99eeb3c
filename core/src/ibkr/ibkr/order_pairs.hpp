// TWS tells of an order in two messages, in either order: OPEN_ORDER (what
// the order is) and ORDER_STATUS (how far it got). The pairs keep the
// latest of each per order (its key: order ids repeat across API clients),
// so that every open order is shown with its latest status and every
// status with its order: for the open-orders fetch and for the
// order-update thread alike.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>

#include "ibkr/ibkr_order_key.hpp"
#include "ibkr/ibkr_orders.hpp"
#include "tws/tws_reply.hpp"

namespace qorvane {

class OrderPairs {
 public:
  // What one reply did to the pairs, and where its order now stands.
  struct Taken {
    enum class What { OpenOrder, Status, Other };
    What what = What::Other;
    // The id's latest open order (null when none is known yet) and status
    // (null when none came yet); both only for an OpenOrder or a Status.
    std::shared_ptr<const tws::OpenOrder> open;
    const tws::OrderStatus* status = nullptr;
  };

  // An order that came up without one of its own, as shown before the
  // pairs saw it (an open-orders fetch's), for the first OPEN_ORDER or
  // ORDER_STATUS of its id.
  using Earlier = std::function<std::optional<IbkrOpenOrder>(const IbkrOrderKey& key)>;

  OrderPairs() = default;
  explicit OrderPairs(Earlier earlier) : earlier_(std::move(earlier)) {}

  // Keeps an OPEN_ORDER or an ORDER_STATUS as its order's latest. An order
  // message that did not read is told on the debug lines and changes
  // nothing; other replies are Other.
  Taken take(const tws::ReplyPtr& reply);
  // The latest status of the order, or null.
  const tws::OrderStatus* status_of(const IbkrOrderKey& key) const;

 private:
  struct Latest {
    std::shared_ptr<const tws::OpenOrder> open;
    std::optional<tws::OrderStatus> status;
  };
  Latest& latest(const IbkrOrderKey& key);

  Earlier earlier_;
  std::unordered_map<IbkrOrderKey, Latest, IbkrOrderKeyHash> orders_;
};

}  // namespace qorvane
