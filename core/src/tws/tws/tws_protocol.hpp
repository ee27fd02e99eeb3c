// The numbers of IB's TWS API socket protocol that this client speaks: the
// message ids in both directions and the server versions at which a
// message's layout changes. A layout is chosen by the version the server
// picked in the handshake, never by what the client would like.
#pragma once

namespace qorvane::tws {

// The version range the client advertises. Every layout of every message we
// send or read is implemented and tested for each version in it; newer
// servers change PLACE_ORDER, CANCEL_ORDER and OPEN_ORDER (from 177 on) and
// must not be offered.
inline constexpr int kMinClientVersion = 100;
inline constexpr int kMaxClientVersion = 176;

// Request ids start here, far above the order ids TWS hands out, so that an
// ERR_MSG's id tells a request from an order.
inline constexpr int kFirstRequestId = 1 << 30;

// Messages the client sends.
namespace out {
inline constexpr int kReqContractData = 9;
inline constexpr int kPlaceOrder = 3;
inline constexpr int kCancelOrder = 4;
inline constexpr int kReqAllOpenOrders = 16;
inline constexpr int kReqManagedAccts = 17;
inline constexpr int kReqPositions = 61;
inline constexpr int kReqAccountSummary = 62;
inline constexpr int kCancelAccountSummary = 63;
inline constexpr int kCancelPositions = 64;
inline constexpr int kStartApi = 71;
inline constexpr int kReqMatchingSymbols = 81;
inline constexpr int kReqPnl = 92;
inline constexpr int kCancelPnl = 93;
}  // namespace out

// Messages the server sends.
namespace in {
inline constexpr int kOrderStatus = 3;
inline constexpr int kErrMsg = 4;
inline constexpr int kOpenOrder = 5;
inline constexpr int kNextValidId = 9;
inline constexpr int kContractData = 10;
inline constexpr int kExecutionData = 11;
inline constexpr int kManagedAccts = 15;
inline constexpr int kContractDataEnd = 52;
inline constexpr int kOpenOrderEnd = 53;
inline constexpr int kCommissionReport = 59;
inline constexpr int kPositionData = 61;
inline constexpr int kPositionEnd = 62;
inline constexpr int kAccountSummary = 63;
inline constexpr int kAccountSummaryEnd = 64;
inline constexpr int kSymbolSamples = 79;
inline constexpr int kPnl = 94;
}  // namespace in

// Server versions from which a field or a request exists (IB's names).
namespace sv {
inline constexpr int kPositions = 67;                 // REQ_POSITIONS
inline constexpr int kAccountSummary = 67;            // REQ_ACCOUNT_SUMMARY
inline constexpr int kOptionalCapabilities = 72;      // START_API's capabilities field
inline constexpr int kFractionalPositions = 101;      // quantities as decimals
inline constexpr int kPeggedToBenchmark = 102;        // order conditions, adjusted orders
inline constexpr int kModelsSupport = 103;            // model code
inline constexpr int kExtOperator = 105;
inline constexpr int kSoftDollarTier = 106;
inline constexpr int kReqMatchingSymbols = 108;
inline constexpr int kMdSizeMultiplier = 110;
inline constexpr int kCashQty = 111;
inline constexpr int kAggGroup = 121;
inline constexpr int kUnderlyingInfo = 122;
inline constexpr int kMarketRules = 126;
inline constexpr int kPnl = 127;
inline constexpr int kUnrealizedPnl = 129;
inline constexpr int kMarketCapPrice = 131;           // ORDER_STATUS loses its version field
inline constexpr int kRealExpirationDate = 134;
inline constexpr int kRealizedPnl = 135;
inline constexpr int kLastLiquidity = 136;            // EXECUTION_DATA loses its version field
inline constexpr int kDecisionMaker = 138;
inline constexpr int kMifidExecution = 139;
inline constexpr int kAutoPriceForHedge = 141;
inline constexpr int kWhatIfExtFields = 142;
inline constexpr int kOrderContainer = 145;           // PLACE_ORDER and OPEN_ORDER lose their version field
inline constexpr int kDPegOrders = 148;
inline constexpr int kPriceMgmtAlgo = 151;
inline constexpr int kStockType = 152;
inline constexpr int kEncodeMsgAscii7 = 153;         // some texts' non-ASCII characters as \uXXXX escapes
inline constexpr int kDuration = 158;
inline constexpr int kPostToAts = 160;
inline constexpr int kAutoCancelParent = 162;
inline constexpr int kFractionalSizeSupport = 163;
inline constexpr int kSizeRules = 164;                // CONTRACT_DATA loses its version field
inline constexpr int kAdvancedOrderReject = 166;
inline constexpr int kManualOrderTime = 169;
inline constexpr int kPegBestPegMidOffsets = 170;
inline constexpr int kBondIssuerId = 176;
}  // namespace sv

}  // namespace qorvane::tws
