#include "trading/connection_thread.hpp"

#include <fmt/format.h>


namespace qorvane {

void connection_thread(Sender<ConnectResult> results, Config config, const Connectors& connectors) {
  const ConnectFunction& connect = config.broker.broker_type == BrokerType::Ibkr ? connectors.ibkr : connectors.dxtrade;
  ConnectResult result =
      connect ? connect(config)
              : ConnectResult(Error::Config(fmt::format("{} is not available in this build",
                                                        broker_type_text(config.broker.broker_type))));
  // A failed send means the trader gave up on this attempt; the result
  // (and any connection inside it) is released here.
  results.send(std::move(result));
}

}  // namespace qorvane
