// The orders list of the main screen: every order seen during a connection,
// one row per order key holding its latest version, listed newest first,
// with the realized P&L of every finished closing order.
// A changed order moves only its own row in the list and works out again
// only the P&L of its instrument, so an update costs about the same with a
// hundred orders held or a hundred thousand. The rows keep the orders of
// the lists they were merged from (shared, never changed) instead of
// copies, so a list of a hundred thousand orders is held once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "main/sorted_chunks.hpp"
#include "trading/records/order.hpp"
#include "trading/records/order_list.hpp"

namespace qorvane {

// orderChainId when present (even empty), else orderId, else none.
std::optional<std::string_view> order_key(const Order& order);
// transactionTime when present (even empty), else issueTime, else empty.
std::string_view order_time_key(const Order& order);

// One row of the orders table.
struct OrderRow {
  std::shared_ptr<const Order> order;  // never null
  // What the order realized, for a finished closing order whose instrument
  // has opening fills: its filled quantity matched first-in first-out
  // against the finished opening fills of the instrument, oldest first.
  std::optional<double> realized_pnl;
};

class OrdersTable {
  struct Slot;

  // The first 24 bytes of a time key packed into words that compare as the
  // bytes do, so that sorting reads no order; longer keys compare the rest
  // from the order itself.
  struct TimeKey {
    std::array<std::uint64_t, 3> words{};
    std::size_t size = 0;
    static TimeKey of(std::string_view text);
  };

  // Where a row stands in the list: its time key and its arrival number,
  // which orders rows of equal times.
  struct Place {
    TimeKey time;
    std::uint64_t seq = 0;
    Slot* slot = nullptr;
  };
  struct PlaceBefore {
    bool operator()(const Place& a, const Place& b) const;
  };
  using Index = SortedChunks<Place, PlaceBefore>;

 public:
  // The rows newest first: descending byte order of the time key, rows of
  // equal keys in the order they first came. Valid until the next merge or
  // clear.
  class Rows {
   public:
    class const_iterator {
     public:
      using iterator_category = std::forward_iterator_tag;
      using value_type = OrderRow;
      using difference_type = std::ptrdiff_t;
      using pointer = const OrderRow*;
      using reference = const OrderRow&;

      const_iterator() = default;
      reference operator*() const;
      pointer operator->() const { return &**this; }
      const_iterator& operator++() {
        ++at_;
        return *this;
      }
      const_iterator operator++(int) {
        const_iterator before = *this;
        ++at_;
        return before;
      }
      friend bool operator==(const const_iterator&, const const_iterator&) = default;

     private:
      friend class Rows;
      explicit const_iterator(Index::const_iterator at) : at_(at) {}
      Index::const_iterator at_;
    };

    std::size_t size() const { return index_->size(); }
    bool empty() const { return index_->empty(); }
    // Row `i` (below size()); nth(i) to walk on from there.
    const OrderRow& operator[](std::size_t i) const { return *nth(i); }
    const OrderRow& front() const { return *begin(); }
    const_iterator nth(std::size_t i) const { return const_iterator(index_->nth(i)); }
    const_iterator begin() const { return const_iterator(index_->begin()); }
    const_iterator end() const { return const_iterator(index_->end()); }

   private:
    friend class OrdersTable;
    explicit Rows(const Index& index) : index_(&index) {}
    const Index* index_;
  };

  OrdersTable() = default;
  // The list and the fills point into the rows: a table moves, never copies.
  OrdersTable(const OrdersTable&) = delete;
  OrdersTable& operator=(const OrdersTable&) = delete;
  OrdersTable(OrdersTable&&) noexcept = default;
  OrdersTable& operator=(OrdersTable&&) noexcept = default;

  // Folds `orders` in, in list order: a row per non-empty key, a later
  // order replacing the row of an equal key. Nothing is removed. True when
  // a row was added or changed.
  // A plain vector of orders is copied into a list of the table's own.
  bool merge(const OrderList& orders);
  void clear();

  std::size_t size() const;
  bool empty() const { return size() == 0; }
  // The order of the row of `key`, if any.
  const Order* find(std::string_view key) const;

  // One row followed through merges (the selected one): each row placed or
  // taken out before it moves it by one, so where it stands is known
  // without walking the list. follow() starts at row `row` of sorted(),
  // none past the end; clear() ends the following.
  void follow(std::size_t row);
  void unfollow() { followed_ = nullptr; }
  // Where the followed row stands in sorted() now; none when no row is followed.
  std::optional<std::size_t> followed_row() const;

  Rows sorted() const;

 private:
  struct Group;
  using List = std::vector<Order>;
  struct Slot {
    OrderRow row;
    std::uint64_t seq = 0;
    Group* group = nullptr;     // the instrument whose fills hold this row's, if any
    const List* list = nullptr;  // the list the row's order is kept in
  };
  // A finished order of one instrument that opens a position with a fill, or
  // closes one: what the first-in first-out matching needs of it. Fills go
  // oldest first by the time key of their row's order, then by arrival.
  struct Fill {
    Slot* slot = nullptr;
    bool opening = false;
    bool buy = false;
    double price = 0.0;
    double quantity = 0.0;
  };
  struct FillBefore {
    bool operator()(const Fill& a, const Fill& b) const;
  };
  struct Group {
    std::vector<Fill> fills;  // oldest first
    bool unsettled = false;
    std::size_t counted = 0;  // while the fills are made afresh
  };
  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
  };
  template <class V>
  using TextMap = std::unordered_map<std::string, V, KeyHash, std::equal_to<>>;

  static int compare_time(const TimeKey& a, const Slot& of_a, const TimeKey& b, const Slot& of_b);
  static Place place_of(Slot& slot);
  static std::optional<Fill> fill_of(Slot& slot);
  Group* group_of(const Slot& slot) const;

  void place(Slot& slot);
  void unplace(Slot& slot);
  void track(const Place& changed, int step);
  void release(const List* list, const List* merging);
  void keep_only_shown(const List* list);
  void settle() const;
  void rebuild() const;
  void settle_group(Group& group) const;

  // The rows by key. The P&L inside them is worked out when the rows are
  // next read, for all the rows merged since.
  mutable TextMap<Slot> rows_;
  mutable Index index_;
  // The finished opening and closing fills of each instrument, oldest first.
  mutable TextMap<Group> groups_;
  mutable std::vector<Group*> unsettled_;
  // How many rows keep their order in each list taken in. A list that keeps
  // fewer than half its orders for rows gives way to copies of those, so the
  // lists kept hold at most twice the orders shown.
  std::unordered_map<const List*, std::size_t> rows_in_list_;
  // The index and the groups are made afresh on the next read: after a
  // merge that changed too many rows for moving them one by one to pay.
  mutable bool stale_ = false;
  std::uint64_t next_seq_ = 0;
  // The followed row, its place in the list and its index there. When its
  // own place changed, or the list is or was made afresh, the index is
  // looked up again on the next read.
  Slot* followed_ = nullptr;
  mutable Place followed_place_;
  mutable std::size_t followed_at_ = 0;
  mutable bool followed_moved_ = false;
};

}  // namespace qorvane
