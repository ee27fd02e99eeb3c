// The requests the terminal sends to TWS, each encoded as one frame in the
// layout of the server version the handshake negotiated. A request the
// server is too old for is refused here, before anything is sent.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "tws/tws_contract.hpp"
#include "tws/tws_order.hpp"

namespace qorvane::tws {

// "API\0", then the advertised version range as one length-prefixed text.
std::string encode_handshake();

Result<std::string> encode_start_api(int server_version, std::int32_t client_id);
Result<std::string> encode_req_managed_accts();
Result<std::string> encode_req_positions(int server_version);
Result<std::string> encode_cancel_positions(int server_version);
Result<std::string> encode_req_account_summary(int server_version, std::int32_t req_id, std::string_view group,
                                               std::string_view tags);
Result<std::string> encode_cancel_account_summary(int server_version, std::int32_t req_id);
Result<std::string> encode_req_all_open_orders();
// A stock order: the contract and the fields of `order`, every other field
// at IB's default for a new order.
Result<std::string> encode_place_order(int server_version, std::int32_t order_id, const TwsContract& contract,
                                       const NewOrder& order);
Result<std::string> encode_cancel_order(int server_version, std::int32_t order_id);
Result<std::string> encode_req_pnl(int server_version, std::int32_t req_id, std::string_view account,
                                   std::string_view model_code);
Result<std::string> encode_cancel_pnl(int server_version, std::int32_t req_id);
Result<std::string> encode_req_matching_symbols(int server_version, std::int32_t req_id, std::string_view pattern);
Result<std::string> encode_req_contract_data(int server_version, std::int32_t req_id, const TwsContract& contract);

// The refusal text for a request the server is too old for, e.g. "server
// version 100 does not support matching symbols (needs 108)".
std::string too_old_text(int server_version, std::string_view feature, int needed);

}  // namespace qorvane::tws
