#include "main/config_form.hpp"

#include <string>

#include "credentials.hpp"

namespace qorvane {

ConfigForm ConfigForm::from_config(const Config& config) {
  ConfigForm form;
  if (auto login = load_credentials(); login.ok()) {
    form.username = login->username;
    form.password = login->password;
  }
  form.url = config.broker.base_url;
  form.broker_type = config.broker.broker_type;
  form.gateway = config.broker.gateway_address.value_or("");
  form.client_id = config.broker.client_id ? std::to_string(*config.broker.client_id) : std::string();
  form.account = config.account.id.value_or("");
  form.allow_live = config.account.allow_live;
  form.debug_log = config.tui.debug_log.value_or("");
  return form;
}

}  // namespace qorvane
