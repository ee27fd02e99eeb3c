// The working copy of the Configuration popup: the broker settings being
// edited, the focused field and the popup's own message line.
#pragma once

#include <cstdint>
#include <string>

#include "config.hpp"

namespace qorvane {

struct ConfigForm {
  BrokerType broker_type = BrokerType::DxTrade;  // field 0
  std::string url;                               // field 1
  std::string username;                          // field 2
  std::string password;                          // field 3
  std::string gateway;                           // field 4
  std::string client_id;                         // field 5
  std::string account;                           // field 6
  bool allow_live = false;                       // field 7
  std::string debug_log;                         // field 8
  std::uint8_t field = 0;
  std::string status;

  // Fills the form from `config` and the login held in the credential store
  // (both empty when it cannot be read). Never fails.
  static ConfigForm from_config(const Config& config);
};

}  // namespace qorvane
