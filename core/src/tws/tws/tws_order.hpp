// Orders as the TWS API carries them: the stock order the terminal places,
// and the open-order, order-status, execution and commission records TWS
// reports. Plain values; IB's field names in snake case.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tws/tws_contract.hpp"

namespace qorvane::tws {

// What PLACE_ORDER sends of an order; every other order field goes out at
// IB's default for a new order.
struct NewOrder {
  std::string action;  // BUY or SELL
  double total_quantity = 0.0;
  std::string order_type;  // MKT, LMT
  // Optional, so an order can be sent without a limit price.
  std::optional<double> limit_price;
  std::string tif;  // DAY, GTC, IOC
  std::string account;

  // The defaulted comparison compares all six members, including whether limit_price is set.
  bool operator==(const NewOrder&) const = default;
};

// The order part of an OPEN_ORDER message. Unset optional values are the
// ones TWS leaves empty (or sends as the largest double or int).
struct TwsOrder {
  // Read right after the version field, ahead of the contract.
  std::int32_t order_id = 0;
  std::string action;  // BUY, SELL, SSHORT, SLONG
  double total_quantity = 0.0;
  std::string order_type;
  // Below message version 29 this is always set; from 29 on it can be unset.
  std::optional<double> limit_price;
  std::optional<double> aux_price;
  std::string tif;
  std::string oca_group;
  std::string account;
  std::string open_close;
  std::int32_t origin = 0;
  std::string order_ref;
  std::int32_t client_id = 0;
  std::int64_t perm_id = 0;
  bool outside_rth = false;
  bool hidden = false;
  double discretionary_amt = 0.0;
  std::string good_after_time;
  std::string fa_group;
  std::string fa_method;
  std::string fa_percentage;
  std::string fa_profile;
  std::string model_code;
  std::string good_till_date;
  std::string rule_80a;
  std::optional<double> percent_offset;
  std::string settling_firm;
  std::int32_t short_sale_slot = 0;
  std::string designated_location;
  // Stays -1 when the message version is below 23, because the field is then not sent.
  std::int32_t exempt_code = -1;
  std::int32_t auction_strategy = 0;
  std::optional<double> starting_price;
  std::optional<double> stock_ref_price;
  std::optional<double> delta;
  std::optional<double> stock_range_lower;
  std::optional<double> stock_range_upper;
  std::optional<std::int32_t> display_size;
  bool block_order = false;
  bool sweep_to_fill = false;
  bool all_or_none = false;
  std::optional<std::int32_t> min_qty;
  std::int32_t oca_type = 0;
  std::int32_t parent_id = 0;
  std::int32_t trigger_method = 0;
  std::optional<double> volatility;
  std::optional<std::int32_t> volatility_type;
  // At message version 11 this is only "NONE" or "MKT". Whether it is empty decides if further
  // delta-neutral fields are skipped.
  std::string delta_neutral_order_type;
  std::optional<double> delta_neutral_aux_price;
  bool continuous_update = false;
  std::optional<std::int32_t> reference_price_type;
  // Filled from two places on the wire; from server version 102 the second read replaces the
  // first.
  std::optional<double> trail_stop_price;
  std::optional<double> trailing_percent;
  std::optional<double> basis_points;
  std::optional<std::int32_t> basis_points_type;
  std::string combo_legs_description;
  // Only the count is kept; each leg's 8 fields are skipped.
  std::int32_t combo_leg_count = 0;
  std::optional<std::int32_t> scale_init_level_size;
  std::optional<std::int32_t> scale_subs_level_size;
  // A positive value means seven more scale fields followed on the wire; those fields are skipped,
  // not kept.
  std::optional<double> scale_price_increment;
  std::string hedge_type;
  // Empty unless hedge_type was non-empty.
  std::string hedge_param;
  bool opt_out_smart_routing = false;
  std::string clearing_account;
  std::string clearing_intent;
  bool not_held = false;
  // When true, the three fields of that contract were skipped; only this flag remains.
  bool has_delta_neutral_contract = false;
  std::string algo_strategy;
  // Tag and value pairs in the order received; they are filled only when algo_strategy is
  // non-empty.
  std::vector<std::pair<std::string, std::string>> algo_params;
  bool solicited = false;
  bool what_if = false;
  bool randomize_size = false;
  bool randomize_price = false;
  // Only the number of conditions is kept; each condition's fields are skipped by type.
  std::int32_t condition_count = 0;
  std::string adjusted_order_type;
  std::optional<double> trigger_price;
  std::optional<double> lmt_price_offset;
  std::optional<double> adjusted_stop_price;
  std::optional<double> adjusted_stop_limit_price;
  std::optional<double> adjusted_trailing_amount;
  std::int32_t adjustable_trailing_unit = 0;
  std::string soft_dollar_tier_name;
  std::string soft_dollar_tier_value;
  std::string soft_dollar_tier_display_name;
  std::optional<double> cash_qty;
  bool dont_use_auto_price_for_hedge = false;
  bool is_oms_container = false;
  bool discretionary_up_to_limit_price = false;
  std::optional<std::int32_t> use_price_mgmt_algo;
  std::optional<std::int32_t> duration;
  std::optional<std::int32_t> post_to_ats;
  bool auto_cancel_parent = false;
  std::optional<std::int32_t> min_trade_qty;
  std::optional<std::int32_t> min_compete_size;
  std::optional<double> compete_against_best_offset;
  std::optional<double> mid_offset_at_whole;
  std::optional<double> mid_offset_at_half;

  // The defaulted comparison compares every member; an unset optional differs from any set value.
  bool operator==(const TwsOrder&) const = default;
};

// The order-state part of an OPEN_ORDER message.
struct TwsOrderState {
  // Read only from message version 16; empty before that.
  std::string status;
  // These six before and change fields are read only from server version 142; they stay empty
  // below it.
  std::string init_margin_before;
  std::string maint_margin_before;
  std::string equity_with_loan_before;
  std::string init_margin_change;
  std::string maint_margin_change;
  std::string equity_with_loan_change;
  std::string init_margin_after;
  std::string maint_margin_after;
  std::string equity_with_loan_after;
  // Optional, so a commission TWS does not send can be left unset.
  std::optional<double> commission;
  std::optional<double> min_commission;
  std::optional<double> max_commission;
  std::string commission_currency;
  std::string warning_text;

  bool operator==(const TwsOrderState&) const = default;
};

// One OPEN_ORDER message.
struct OpenOrder {
  // Filled first, since the contract fields come right after the order id.
  TwsContract contract;
  TwsOrder order;
  TwsOrderState state;

  // Forwards to the order part, where the decoder stores the id.
  std::int32_t order_id() const { return order.order_id; }
  bool operator==(const OpenOrder&) const = default;
};

// One ORDER_STATUS message.
struct OrderStatus {
  std::int32_t order_id = 0;
  std::string status;
  double filled = 0.0;
  double remaining = 0.0;
  double avg_fill_price = 0.0;
  std::int64_t perm_id = 0;
  std::int32_t parent_id = 0;
  double last_fill_price = 0.0;
  std::int32_t client_id = 0;
  std::string why_held;
  double mkt_cap_price = 0.0;  // from server version 131

  bool operator==(const OrderStatus&) const = default;
};

// One EXECUTION_DATA message.
struct Execution {
  std::int32_t req_id = -1;
  std::int32_t order_id = 0;
  TwsContract contract;
  std::string exec_id;
  std::string time;
  std::string account;
  std::string exchange;
  std::string side;
  double shares = 0.0;
  double price = 0.0;
  std::int64_t perm_id = 0;
  std::int32_t client_id = 0;
  std::int32_t liquidation = 0;
  double cum_qty = 0.0;
  double avg_price = 0.0;
  std::string order_ref;
  std::string ev_rule;
  std::optional<double> ev_multiplier;
  std::string model_code;
  std::int32_t last_liquidity = 0;

  bool operator==(const Execution&) const = default;
};

// One COMMISSION_REPORT message.
struct CommissionReport {
  std::string exec_id;
  double commission = 0.0;
  std::string currency;
  std::optional<double> realized_pnl;
  std::optional<double> yield;
  std::int32_t yield_redemption_date = 0;

  bool operator==(const CommissionReport&) const = default;
};

}  // namespace qorvane::tws
