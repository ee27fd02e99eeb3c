// The Switch Account popup's behaviour: moving through the accounts of the
// login and making the chosen one current at the broker, refusing live
// accounts unless live trading is allowed.
#pragma once

#include "main/app.hpp"
#include "toolkit/terminal/event.hpp"

namespace qorvane {

// One key press while the popup is open; modifiers do not matter here.
void handle_switch_account_key(App& app, tk::KeyCode code);

}  // namespace qorvane
