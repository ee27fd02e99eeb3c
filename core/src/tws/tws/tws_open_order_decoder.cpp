// OPEN_ORDER, the longest message of the protocol: contract, order and
// order state in one flat field list whose sections come and go with the
// message version (before server version 145) and the server version.
#include <fmt/format.h>

#include "tws/tws_decoders.hpp"
#include "tws/tws_fields.hpp"
#include "tws/tws_protocol.hpp"

namespace qorvane::tws {
namespace {

// Reads the OPEN_ORDER fields strictly in wire order through one FieldReader. Each section method
// consumes a run of fields gated by the message version v_ or the server version sv_, so the calls
// in decode() must stay in wire order. A field that is skipped or misread shifts every field after
// it.
class OpenOrderDecoder {
 public:
  OpenOrderDecoder(const TwsMessage& m, int server_version, OpenOrder& out)
      : r_(m), sv_(server_version), out_(out) {}

  Result<void> decode() {
    // From 145 on the message has no version of its own; every section
    // gated by a message version is then present.
    v_ = sv_ < sv::kOrderContainer ? r_.int32() : sv_;
    o_.order_id = r_.int32();
    contract();
    order_main();
    order_extended();
    volatility();
    trail_basis_combo();
    scale_hedge_clearing();
    algo_what_if();
    server_version_sections();
    return r_.finish_all();
  }

 private:
  void contract() {
    auto& c = out_.contract;
    if (v_ >= 17) c.con_id = r_.int64();
    c.symbol = r_.text();
    c.sec_type = r_.text();
    c.last_trade_date_or_contract_month = r_.text();
    c.strike = r_.real();
    c.right = r_.text();
    if (v_ >= 32) c.multiplier = r_.text();
    c.exchange = r_.text();
    c.currency = r_.text();
    if (v_ >= 2) c.local_symbol = r_.text();
    if (v_ >= 32) c.trading_class = r_.text();
  }

  void order_main() {
    o_.action = r_.text();
    o_.total_quantity = r_.real();
    o_.order_type = r_.text();
    // Below message version 29 the price is read as a plain number and always set. From 29 on it
    // goes through real_max, which can leave it unset.
    o_.limit_price = v_ < 29 ? std::optional<double>(r_.real()) : r_.real_max();
    o_.aux_price = v_ < 30 ? std::optional<double>(r_.real()) : r_.real_max();
    o_.tif = r_.text();
    o_.oca_group = r_.text();
    o_.account = r_.text();
    o_.open_close = r_.text();
    o_.origin = r_.int32();
    o_.order_ref = r_.text();
    if (v_ >= 3) o_.client_id = r_.int32();
    if (v_ >= 4) {
      o_.perm_id = r_.int64();
      o_.outside_rth = r_.boolean();
      o_.hidden = r_.boolean();
      o_.discretionary_amt = r_.real();
    }
    if (v_ >= 5) o_.good_after_time = r_.text();
    // Skipped fields are still consumed so that the fields after them stay in place.
    if (v_ >= 6) r_.skip();  // shares allocation, no longer used
    if (v_ >= 7) {
      o_.fa_group = r_.text();
      o_.fa_method = r_.text();
      o_.fa_percentage = r_.text();
      o_.fa_profile = r_.text();
    }
    // The model code is gated by the server version, although it sits between sections gated by
    // the message version.
    if (sv_ >= sv::kModelsSupport) o_.model_code = r_.text();
    if (v_ >= 8) o_.good_till_date = r_.text();
  }

  void order_extended() {
    if (v_ < 9) return;
    o_.rule_80a = r_.text();
    o_.percent_offset = r_.real_max();
    o_.settling_firm = r_.text();
    o_.short_sale_slot = r_.int32();
    o_.designated_location = r_.text();
    if (v_ >= 23) o_.exempt_code = r_.int32();
    o_.auction_strategy = r_.int32();
    o_.starting_price = r_.real_max();
    o_.stock_ref_price = r_.real_max();
    o_.delta = r_.real_max();
    o_.stock_range_lower = r_.real_max();
    o_.stock_range_upper = r_.real_max();
    o_.display_size = r_.int_max();
    o_.block_order = r_.boolean();
    o_.sweep_to_fill = r_.boolean();
    o_.all_or_none = r_.boolean();
    o_.min_qty = r_.int_max();
    o_.oca_type = r_.int32();
    r_.skip(3);  // e-trade only, firm quote only, NBBO price cap: no longer used
    if (v_ >= 10) {
      o_.parent_id = r_.int32();
      o_.trigger_method = r_.int32();
    }
  }

  void volatility() {
    if (v_ < 11) return;
    o_.volatility = r_.real_max();
    o_.volatility_type = r_.int_max();
    // At message version exactly 11 the delta-neutral type arrives as a number: 0 becomes "NONE"
    // and any other value becomes "MKT".
    if (v_ == 11) {
      o_.delta_neutral_order_type = r_.int32() == 0 ? "NONE" : "MKT";
    } else {
      o_.delta_neutral_order_type = r_.text();
      o_.delta_neutral_aux_price = r_.real_max();
      // These extra fields are present only when the type text just read is non-empty. Example: at
      // v_ 31 with a non-empty type, 8 fields are skipped.
      if (v_ >= 27 && !o_.delta_neutral_order_type.empty()) r_.skip(4);  // con id, settling firm, clearing
      if (v_ >= 31 && !o_.delta_neutral_order_type.empty()) r_.skip(4);  // open/close, short sale
    }
    o_.continuous_update = r_.boolean();
    o_.reference_price_type = r_.int_max();
  }

  void trail_basis_combo() {
    if (v_ >= 13) o_.trail_stop_price = r_.real_max();
    if (v_ >= 30) o_.trailing_percent = r_.real_max();
    if (v_ >= 14) {
      o_.basis_points = r_.real_max();
      o_.basis_points_type = r_.int_max();
      o_.combo_legs_description = r_.text();
    }
    if (v_ >= 29) {
      o_.combo_leg_count = r_.int32();
      // Each combo leg takes 8 fields. The r_.ok() test stops the loop once the reader reports a
      // failure, so a large count does not keep skipping.
      for (std::int32_t i = 0; i < o_.combo_leg_count && r_.ok(); ++i) r_.skip(8);
      const std::int32_t order_legs = r_.int32();
      for (std::int32_t i = 0; i < order_legs && r_.ok(); ++i) r_.skip();
    }
    if (v_ >= 26) {
      const std::int32_t params = r_.int32();
      // Each parameter takes two fields.
      for (std::int32_t i = 0; i < params && r_.ok(); ++i) r_.skip(2);
    }
  }

  void scale_hedge_clearing() {
    if (v_ >= 15) {
      if (v_ >= 20) {
        o_.scale_init_level_size = r_.int_max();
        o_.scale_subs_level_size = r_.int_max();
      } else {
        r_.skip();  // number of components, no longer used
        o_.scale_init_level_size = r_.int_max();
      }
      o_.scale_price_increment = r_.real_max();
    }
    // The seven extra scale fields follow only when an increment was read and is positive. Below
    // message version 15 the increment stays unset and nothing is skipped.
    if (v_ >= 28 && o_.scale_price_increment && *o_.scale_price_increment > 0.0) r_.skip(7);
    if (v_ >= 24) {
      o_.hedge_type = r_.text();
      // The hedge parameter is on the wire only when the hedge type is non-empty; otherwise it
      // stays empty.
      if (!o_.hedge_type.empty()) o_.hedge_param = r_.text();
    }
    if (v_ >= 25) o_.opt_out_smart_routing = r_.boolean();
    if (v_ >= 19) {
      o_.clearing_account = r_.text();
      o_.clearing_intent = r_.text();
    }
    if (v_ >= 22) o_.not_held = r_.boolean();
    if (v_ >= 20) {
      o_.has_delta_neutral_contract = r_.boolean();
      if (o_.has_delta_neutral_contract) r_.skip(3);  // con id, delta, price
    }
  }

  void algo_what_if() {
    if (v_ >= 21) {
      o_.algo_strategy = r_.text();
      if (!o_.algo_strategy.empty()) {
        const std::int32_t count = r_.int32();
        for (std::int32_t i = 0; i < count && r_.ok(); ++i) {
          std::string tag = r_.text();
          // The tag is read in its own statement because the evaluation order of function
          // arguments is unspecified. Two r_.text() calls as arguments could swap tag and value.
          o_.algo_params.emplace_back(std::move(tag), r_.text());
        }
      }
    }
    if (v_ >= 33) o_.solicited = r_.boolean();
    auto& s = out_.state;
    if (v_ >= 16) {
      o_.what_if = r_.boolean();
      s.status = r_.text();
      // From server version 142 on, six margin fields, the before and change values, come ahead of
      // the after values.
      if (sv_ >= sv::kWhatIfExtFields) {
        s.init_margin_before = r_.text();
        s.maint_margin_before = r_.text();
        s.equity_with_loan_before = r_.text();
        s.init_margin_change = r_.text();
        s.maint_margin_change = r_.text();
        s.equity_with_loan_change = r_.text();
      }
      s.init_margin_after = r_.text();
      s.maint_margin_after = r_.text();
      s.equity_with_loan_after = r_.text();
      s.commission = r_.real_max();
      s.min_commission = r_.real_max();
      s.max_commission = r_.real_max();
      s.commission_currency = r_.text();
      s.warning_text = r_.text();
    }
    if (v_ >= 34) {
      o_.randomize_size = r_.boolean();
      o_.randomize_price = r_.boolean();
    }
  }

  void server_version_sections() {
    if (sv_ >= sv::kPeggedToBenchmark) {
      // This test depends on order_type, which order_main read earlier.
      if (o_.order_type == "PEG BENCH") r_.skip(5);  // reference contract, change amounts, exchange
      o_.condition_count = r_.int32();
      // The two trailing condition flags are sent only when there is at least one condition. A
      // negative count is treated like zero.
      if (o_.condition_count > 0) {
        for (std::int32_t i = 0; i < o_.condition_count && r_.ok(); ++i) condition();
        r_.skip(2);  // conditions ignore RTH, conditions cancel order
      }
      o_.adjusted_order_type = r_.text();
      o_.trigger_price = r_.real_max();
      // This overwrites the trail stop price read in trail_basis_combo, so at server version 102
      // and above the later value wins.
      o_.trail_stop_price = r_.real_max();
      o_.lmt_price_offset = r_.real_max();
      o_.adjusted_stop_price = r_.real_max();
      o_.adjusted_stop_limit_price = r_.real_max();
      o_.adjusted_trailing_amount = r_.real_max();
      o_.adjustable_trailing_unit = r_.int32();
    }
    if (sv_ >= sv::kSoftDollarTier) {
      o_.soft_dollar_tier_name = r_.text();
      o_.soft_dollar_tier_value = r_.text();
      o_.soft_dollar_tier_display_name = r_.text();
    }
    if (sv_ >= sv::kCashQty) o_.cash_qty = r_.real_max();
    if (sv_ >= sv::kAutoPriceForHedge) o_.dont_use_auto_price_for_hedge = r_.boolean();
    if (sv_ >= sv::kOrderContainer) o_.is_oms_container = r_.boolean();
    if (sv_ >= sv::kDPegOrders) o_.discretionary_up_to_limit_price = r_.boolean();
    if (sv_ >= sv::kPriceMgmtAlgo) o_.use_price_mgmt_algo = r_.int_max();
    if (sv_ >= sv::kDuration) o_.duration = r_.int_max();
    if (sv_ >= sv::kPostToAts) o_.post_to_ats = r_.int_max();
    if (sv_ >= sv::kAutoCancelParent) o_.auto_cancel_parent = r_.boolean();
    if (sv_ >= sv::kPegBestPegMidOffsets) {
      o_.min_trade_qty = r_.int_max();
      o_.min_compete_size = r_.int_max();
      o_.compete_against_best_offset = r_.real_max();
      o_.mid_offset_at_whole = r_.real_max();
      o_.mid_offset_at_half = r_.real_max();
    }
  }

  // One order condition: its type, then the fields that type carries
  // (conjunction first). The values are not kept.
  void condition() {
    const std::int32_t type = r_.int32();
    switch (type) {
      case 1: r_.skip(6); break;  // price: conjunction, is more, price, con id, exchange, trigger method
      case 3:                     // time
      case 4: r_.skip(3); break;  // margin: conjunction, is more, value
      case 5: r_.skip(4); break;  // execution: conjunction, security type, exchange, symbol
      case 6:                     // volume
      case 7: r_.skip(5); break;  // percent change: conjunction, is more, value, con id, exchange
      default:
        // The fields of an unknown condition cannot be counted, so nothing
        // after it can be placed.
        r_.fail(fmt::format("field {} of message {}: unknown order condition type {}", r_.position() - 1,
                            in::kOpenOrder, type));
    }
  }

  // The single cursor shared by every section; its position is the decoder's only progress state.
  FieldReader r_;
  int sv_;
  // decode() sets this before any section reads it.
  int v_ = 0;
  // The caller's record, written field by field; after a failed decode it holds whatever was read
  // before the failure.
  OpenOrder& out_;
  // This is initialized from out_, so out_ must stay declared above it.
  TwsOrder& o_ = out_.order;
};

}  // namespace

// Decodes into a record the caller owns, which lets a reply decode in place without moving the
// record.
Result<void> decode_open_order(const TwsMessage& m, int server_version, OpenOrder& out) {
  return OpenOrderDecoder(m, server_version, out).decode();
}

// Returns the record only on success; the partly filled one is dropped on failure.
Result<OpenOrder> decode_open_order(const TwsMessage& m, int server_version) {
  OpenOrder out;
  if (auto decoded = decode_open_order(m, server_version, out); !decoded) return std::move(decoded).error();
  return out;
}

}  // namespace qorvane::tws
