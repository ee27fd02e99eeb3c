// The broker slots whose REST requests are not built yet. Each answers at
// once, without a request, with an error saying so.
#include <fmt/format.h>

#include "dxtrade/dxtrade_broker.hpp"

namespace qorvane::dxtrade {
namespace {

// Every pending slot reports Error::Config. For example, not_yet("order cancel") gives "dxTrade
// order cancel is not available yet".
Error not_yet(std::string_view what) { return Error::Config(fmt::format("dxTrade {} is not available yet", what)); }

}  // namespace

// None of the nine parameters is read, so any input, valid or not, gets the same error without a
// request.
Result<std::string> DxTradeBroker::place_order(std::string_view, std::string_view, std::string_view, double,
                                               std::optional<double>, std::optional<double>, std::string_view,
                                               std::optional<std::string_view>, std::optional<std::string_view>) {
  return not_yet("order placement");
}

Result<std::string> DxTradeBroker::cancel_order(std::string_view, std::string_view) { return not_yet("order cancel"); }

Result<std::string> DxTradeBroker::close_position(std::string_view, std::string_view) {
  return not_yet("position close");
}

// Gives an error rather than an empty match list, so the caller cannot mistake it for a search
// that found nothing.
Result<std::vector<SymbolMatch>> DxTradeBroker::search_symbols(std::string_view) { return not_yet("symbol search"); }

Result<Instrument> DxTradeBroker::instrument_info(std::string_view) { return not_yet("instrument information"); }

Result<void> DxTradeBroker::switch_account(std::string_view) { return not_yet("account switch"); }

// The subscription slots fail instead of accepting and ignoring the symbols, so no quotes or ticks
// will ever be expected from them.
Result<void> DxTradeBroker::subscribe_quotes(const std::vector<std::string>&) { return not_yet("quote subscription"); }

Result<void> DxTradeBroker::subscribe_depth(const std::vector<std::string>&, const std::vector<std::string>&) {
  return not_yet("depth subscription");
}

Result<void> DxTradeBroker::subscribe_time_and_sales(const std::vector<std::string>&,
                                                     const std::vector<std::string>&) {
  return not_yet("time-and-sales subscription");
}

Result<void> DxTradeBroker::request_order_history(std::int64_t, std::int64_t) { return not_yet("order history"); }

// The three short-locate slots share one wording, so the message does not say which locate step
// was refused.
Result<void> DxTradeBroker::short_locate_issue(std::string_view, std::int64_t) { return not_yet("short locate"); }

Result<void> DxTradeBroker::short_locate_accept(std::string_view) { return not_yet("short locate"); }

Result<void> DxTradeBroker::short_locate_decline(std::string_view) { return not_yet("short locate"); }

}  // namespace qorvane::dxtrade
