#include "main/orders_table.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace qorvane {

std::optional<std::string_view> order_key(const Order& order) {
  if (order.orderChainId) return std::string_view(*order.orderChainId);
  if (order.orderId) return std::string_view(*order.orderId);
  return std::nullopt;
}

std::string_view order_time_key(const Order& order) {
  if (order.transactionTime) return *order.transactionTime;
  if (order.issueTime) return *order.issueTime;
  return {};
}

namespace {

bool is_finished_status(const std::optional<std::string>& status) {
  if (!status) return false;
  const std::string& s = *status;
  return s == "FILLED" || s == "COMPLETED" || s == "CANCELLED" || s == "CANCELED" || s == "REJECTED" ||
         s == "EXPIRED";
}

bool first_leg_effect_is(const Order& order, std::string_view effect) {
  return order.legs && !order.legs->empty() && order.legs->front().positionEffect &&
         *order.legs->front().positionEffect == effect;
}

// The quantity a finished opening order adds to its instrument's open fills.
std::optional<double> opening_fill(const Order& o) {
  if (!first_leg_effect_is(o, "OPENING") || !is_finished_status(o.status)) return std::nullopt;
  if (!o.averagePrice || !o.filledQuantity) return std::nullopt;
  const double filled = *o.filledQuantity;
  if (filled == 0.0 || std::isnan(filled)) return std::nullopt;
  if (!o.instrument || o.instrument->empty()) return std::nullopt;
  return std::fabs(filled);
}

// The quantity a finished closing order matches against the open fills.
std::optional<double> closing_quantity(const Order& o) {
  if (!first_leg_effect_is(o, "CLOSING") || !is_finished_status(o.status) || !o.averagePrice) return std::nullopt;
  const double to_close = o.filledQuantity ? std::fabs(*o.filledQuantity) : 0.0;
  if (!(to_close > 0.0)) return std::nullopt;
  return to_close;
}

bool is_buy(const Order& o) { return o.side && *o.side == "BUY"; }  // a buy closes a short

struct OpenFill {
  double price;
  double remaining;
};

// The open fills of one instrument, oldest first; `head` is the first one
// not yet used up.
struct OpenFills {
  std::vector<OpenFill> fills;
  std::size_t head = 0;
};

// Matches one close against the open fills, first in first out, and
// returns what it realized.
double close_against(OpenFills& open, double to_close, double close_price, bool buy) {
  double result = 0.0;
  while (to_close > 0.0 && open.head < open.fills.size()) {
    OpenFill& fill = open.fills[open.head];
    const double matched = std::min(to_close, fill.remaining);
    result += buy ? matched * (fill.price - close_price) : matched * (close_price - fill.price);
    fill.remaining -= matched;
    to_close -= matched;
    if (fill.remaining < 0.0001) ++open.head;
  }
  return result;
}

}  // namespace

// --- the table ---------------------------------------------------------------

const OrderRow& OrdersTable::Rows::const_iterator::operator*() const { return at_->slot->row; }

OrdersTable::TimeKey OrdersTable::TimeKey::of(std::string_view text) {
  TimeKey key;
  key.size = text.size();
  const std::size_t packed = std::min<std::size_t>(text.size(), 8 * key.words.size());
  for (std::size_t i = 0; i < packed; ++i) {
    key.words[i / 8] |= std::uint64_t{static_cast<unsigned char>(text[i])} << (56 - 8 * (i % 8));
  }
  return key;
}

int OrdersTable::compare_time(const TimeKey& a, const Slot& of_a, const TimeKey& b, const Slot& of_b) {
  for (std::size_t w = 0; w < a.words.size(); ++w) {
    if (a.words[w] != b.words[w]) return a.words[w] < b.words[w] ? -1 : 1;
  }
  // Equal packed bytes: a key that ends within them is a prefix of the other
  // (the packing pads with zero bytes), and only two longer keys differ later.
  const std::size_t packed = 8 * a.words.size();
  if (a.size <= packed || b.size <= packed) return a.size < b.size ? -1 : (a.size > b.size ? 1 : 0);
  const std::string_view rest_a = order_time_key(*of_a.row.order).substr(packed);
  const int rest = rest_a.compare(order_time_key(*of_b.row.order).substr(packed));
  return rest < 0 ? -1 : (rest > 0 ? 1 : 0);
}

// Newest first; equal times in arrival order.
bool OrdersTable::PlaceBefore::operator()(const Place& a, const Place& b) const {
  const int time = compare_time(a.time, *a.slot, b.time, *b.slot);
  return time != 0 ? time > 0 : a.seq < b.seq;
}

// Oldest first (the time keys compared as unsigned bytes, the shorter prefix
// first); equal times in arrival order.
bool OrdersTable::FillBefore::operator()(const Fill& a, const Fill& b) const {
  const std::string_view time_a = order_time_key(*a.slot->row.order);
  const std::string_view time_b = order_time_key(*b.slot->row.order);
  return time_a != time_b ? time_a < time_b : a.slot->seq < b.slot->seq;
}

OrdersTable::Place OrdersTable::place_of(Slot& slot) {
  return Place{TimeKey::of(order_time_key(*slot.row.order)), slot.seq, &slot};
}

// The fill of the row, if its order opens or closes with one.
std::optional<OrdersTable::Fill> OrdersTable::fill_of(Slot& slot) {
  const Order& o = *slot.row.order;
  // A close of an order without an instrument finds no open fills.
  if (!o.instrument || o.instrument->empty()) return std::nullopt;
  if (auto filled = opening_fill(o)) return Fill{&slot, true, false, *o.averagePrice, *filled};
  if (auto to_close = closing_quantity(o)) return Fill{&slot, false, is_buy(o), *o.averagePrice, *to_close};
  return std::nullopt;
}

OrdersTable::Group* OrdersTable::group_of(const Slot& slot) const {
  return &groups_.try_emplace(*slot.row.order->instrument).first->second;
}

bool OrdersTable::merge(const OrderList& orders) {
  if (orders.empty()) return false;
  if (const std::size_t wanted = rows_.size() + orders.size();
      static_cast<double>(wanted) > static_cast<double>(rows_.bucket_count()) * rows_.max_load_factor()) {
    rows_.reserve(wanted);
  }
  const std::shared_ptr<const std::vector<Order>> list = orders.share();
  // Moving a row costs a search in the list and in its instrument's fills;
  // past this many changes in one merge, making both afresh costs less.
  const std::size_t one_by_one = std::max<std::size_t>(64, rows_.size() / 16);
  std::size_t changes = 0;
  bool changed = false;
  for (const Order& order : *list) {
    const auto key = order_key(order);
    if (!key || key->empty()) continue;
    auto it = rows_.find(*key);
    if (it != rows_.end() && (it->second.row.order.get() == &order || *it->second.row.order == order)) continue;
    changed = true;
    if (!stale_ && ++changes > one_by_one) stale_ = true;
    std::shared_ptr<const Order> kept(list, &order);
    const List* left = nullptr;
    if (it == rows_.end()) {
      it = rows_.emplace(std::string(*key), Slot{OrderRow{std::move(kept), std::nullopt}, next_seq_++}).first;
    } else {
      if (!stale_) unplace(it->second);
      it->second.row.order = std::move(kept);
      left = it->second.list;
    }
    it->second.list = list.get();
    ++rows_in_list_[list.get()];
    if (left) release(left, list.get());
    if (!stale_) place(it->second);
  }
  // A list of which few orders changed a row (a broker's whole list sent
  // again for one change) is not kept for those few.
  if (auto taken = rows_in_list_.find(list.get()); taken != rows_in_list_.end() && 2 * taken->second < list->size()) {
    keep_only_shown(list.get());
  }
  return changed;
}

// A row no longer keeps its order in `list` (the list being merged is
// looked at once its merge is done).
void OrdersTable::release(const List* list, const List* merging) {
  auto it = rows_in_list_.find(list);
  if (--it->second == 0) {
    rows_in_list_.erase(it);  // the list goes with the last row
  } else if (list != merging && 2 * it->second < list->size()) {
    keep_only_shown(list);
  }
}

// Copies the orders of `list` that rows still show into a list of their
// own, so that `list` is no longer kept for them.
void OrdersTable::keep_only_shown(const List* list) {
  std::vector<Slot*> shown;
  for (const Order& order : *list) {
    const auto key = order_key(order);
    if (!key || key->empty()) continue;
    auto it = rows_.find(*key);
    if (it != rows_.end() && it->second.row.order.get() == &order) shown.push_back(&it->second);
  }
  auto own = std::make_shared<List>();
  own->reserve(shown.size());
  for (const Slot* slot : shown) own->push_back(*slot->row.order);
  rows_in_list_.erase(list);
  // The last of these may free `list`.
  for (std::size_t i = 0; i < shown.size(); ++i) {
    shown[i]->row.order = std::shared_ptr<const Order>(own, &(*own)[i]);
    shown[i]->list = own.get();
  }
  rows_in_list_.emplace(own.get(), shown.size());
}

void OrdersTable::place(Slot& slot) {
  slot.row.realized_pnl.reset();
  const Place placed = place_of(slot);
  index_.insert(placed);
  if (followed_) track(placed, +1);
  slot.group = nullptr;
  auto fill = fill_of(slot);
  if (!fill) return;
  Group& group = *group_of(slot);
  slot.group = &group;
  group.fills.insert(std::upper_bound(group.fills.begin(), group.fills.end(), *fill, FillBefore()), *fill);
  if (!std::exchange(group.unsettled, true)) unsettled_.push_back(&group);
}

// Takes the row out of the list and its fills while it still holds the
// order they were placed by.
void OrdersTable::unplace(Slot& slot) {
  const Place taken = place_of(slot);
  index_.erase(taken);
  if (followed_) track(taken, -1);
  Group* group = std::exchange(slot.group, nullptr);
  if (!group) return;
  auto& fills = group->fills;
  auto found = std::lower_bound(fills.begin(), fills.end(), Fill{&slot}, FillBefore());
  if (found != fills.end() && found->slot == &slot) fills.erase(found);
  if (!std::exchange(group->unsettled, true)) unsettled_.push_back(group);
}

// A row placed (+1) or taken out (-1) of the list moves the followed row
// when it stands before it.
void OrdersTable::track(const Place& changed, int step) {
  if (changed.slot == followed_) {
    followed_moved_ = true;
  } else if (!followed_moved_ && PlaceBefore()(changed, followed_place_)) {
    step > 0 ? ++followed_at_ : --followed_at_;
  }
}

void OrdersTable::settle() const {
  if (stale_) {
    rebuild();
    return;
  }
  for (Group* group : unsettled_) {
    settle_group(*group);
    group->unsettled = false;
  }
  unsettled_.clear();
}

void OrdersTable::rebuild() const {
  std::vector<Place> places;
  places.reserve(rows_.size());
  for (auto& [name, group] : groups_) {
    group.fills.clear();
    group.counted = 0;
  }
  for (auto& [key, slot] : rows_) {
    slot.row.realized_pnl.reset();
    places.push_back(place_of(slot));
    slot.group = fill_of(slot) ? group_of(slot) : nullptr;
    if (slot.group) ++slot.group->counted;
  }
  std::sort(places.begin(), places.end(), PlaceBefore());

  // The list read from its oldest time to its newest, rows of one time in
  // arrival order, is the order of the fills: each instrument's come out in
  // order, into room made for them once.
  for (auto& [name, group] : groups_) group.fills.reserve(group.counted);
  for (std::size_t end = places.size(); end > 0;) {
    std::size_t first = end - 1;
    while (first > 0 && compare_time(places[first - 1].time, *places[first - 1].slot, places[end - 1].time,
                                     *places[end - 1].slot) == 0) {
      --first;
    }
    for (std::size_t i = first; i < end; ++i) {
      Slot& slot = *places[i].slot;
      if (slot.group) slot.group->fills.push_back(*fill_of(slot));
    }
    end = first;
  }
  index_.assign(std::move(places));
  for (auto& [name, group] : groups_) {
    settle_group(group);
    group.unsettled = false;
  }
  unsettled_.clear();
  stale_ = false;
  // The merges since the list went stale moved no count: whoever reads the
  // list first, the followed row is looked up again on the next ask.
  if (followed_) followed_moved_ = true;
}

// The opening pass sees every fill of the instrument before the closing
// pass starts: a close may use an open fill that came after it.
void OrdersTable::settle_group(Group& group) const {
  OpenFills open;
  for (const Fill& fill : group.fills) {
    if (fill.opening) open.fills.push_back(OpenFill{fill.price, fill.quantity});
  }
  const bool any_open = !open.fills.empty();
  for (const Fill& fill : group.fills) {
    if (fill.opening) continue;
    fill.slot->row.realized_pnl =
        any_open ? std::optional<double>(close_against(open, fill.quantity, fill.price, fill.buy)) : std::nullopt;
  }
}

void OrdersTable::clear() {
  rows_.clear();
  index_.clear();
  groups_.clear();
  unsettled_.clear();
  rows_in_list_.clear();
  stale_ = false;
  next_seq_ = 0;
  followed_ = nullptr;
}

std::size_t OrdersTable::size() const { return rows_.size(); }

const Order* OrdersTable::find(std::string_view key) const {
  auto it = rows_.find(key);
  return it == rows_.end() ? nullptr : it->second.row.order.get();
}

void OrdersTable::follow(std::size_t row) {
  settle();
  const auto at = index_.nth(row);
  if (at == index_.end()) {
    followed_ = nullptr;
    return;
  }
  followed_ = at->slot;
  followed_place_ = *at;
  followed_at_ = row;
  followed_moved_ = false;
}

std::optional<std::size_t> OrdersTable::followed_row() const {
  if (!followed_) return std::nullopt;
  if (stale_ || followed_moved_) {
    settle();
    followed_place_ = place_of(*followed_);
    followed_at_ = index_.index_of(followed_place_).value_or(0);  // every row is in the list
    followed_moved_ = false;
  }
  return followed_at_;
}

OrdersTable::Rows OrdersTable::sorted() const {
  settle();
  return Rows(index_);
}

}  // namespace qorvane
