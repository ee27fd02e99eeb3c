#include "dxtrade/cancel_close.hpp"

#include <fmt/format.h>

#include "dxtrade/auth/switch_account.hpp"
#include "dxtrade/common_headers.hpp"
#include "dxtrade/dxtrade_broker.hpp"
#include "dxtrade/rest_reply.hpp"
#include "json/text_escape.hpp"
#include "net/url.hpp"

namespace qorvane::dxtrade {

std::string close_position_body(const ClosePositionRequest& request) {
  const ClosePositionKey& key = request.positionKey;
  std::string out = "{\"positionKey\":{";
  if (key.accountId) {
    out.append("\"accountId\":");
    json::append_json_string(*key.accountId, out);
    out.push_back(',');
  }
  out.append("\"positionCode\":");
  json::append_json_string(key.positionCode, out);
  out.append(",\"symbol\":");
  json::append_json_string(key.symbol, out);
  out.append("},\"requestId\":");
  json::append_json_string(request.requestId, out);
  out.push_back('}');
  return out;
}

Result<std::string> DxTradeBroker::cancel_order(std::string_view account, std::string_view order_id) {
  // The platform names the order by its chain id; whatever the caller gives goes.
  const std::string url = fmt::format("{}/api/orders/cancel?accountId={}&orderChainId={}", base_url,
                                      net::percent_encode(account), net::percent_encode(order_id));
  return reply_text(agent->del(url, common_headers(*this)));
}

Result<std::string> DxTradeBroker::close_position(std::string_view position_code, std::string_view symbol) {
  ClosePositionRequest request{{account_id->get(), std::string(position_code), std::string(symbol)},
                               close_request_id(*random)};
  return reply_text(
      agent->post(base_url + "/api/positions/close", common_headers(*this), close_position_body(request)));
}

Result<void> DxTradeBroker::switch_account(std::string_view account) {
  // The cell names the new account before the exchange, so a session
  // refresh never names the old one to the platform after the switch: one
  // that waits for the jar meanwhile reads the new account after it, and
  // one already on its way finds the account moved once its answer is
  // stored, and sends it again (refresh_session). Every other reader of the
  // cell runs on this thread, after the switch.
  std::optional<std::string> previous = account_id->get();
  account_id->set(std::string(account));
  // The jar stays locked for the whole exchange: a session refresh or
  // another request must not send the cookies the switch answer is about
  // to replace.
  Result<net::HttpOutcome> answer = cookies->exchange([&](CookieMap& jar) {
    return auth::switch_account_answer(*agent, base_url, csrf_token, account, jar);
  });
  // A refusal leaves the session on its old account, so the orders must
  // keep carrying that one. 409 says the account already is current.
  if (!answer) {
    account_id->set(std::move(previous));
    return std::move(answer).error();
  }
  if (answer->is_status_failure() && answer->response()->status != 409) {
    account_id->set(std::move(previous));
    return http_error_from_client(*answer);
  }
  return {};
}

}  // namespace qorvane::dxtrade
