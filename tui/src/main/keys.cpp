#include "main/keys.hpp"

#include <exception>
#include <memory>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "connection_thread.hpp"

namespace qorvane {

bool handle_key(App& app, const tk::KeyEvent& key) {
  switch (app.mode) {
    case Mode::Main:
      return handle_main_key(app, key.code, key.modifiers);
    case Mode::OrderEntry:
    case Mode::SwitchAccount:
    case Mode::Configuration:
      if (key.code == tk::Key::Esc) app.mode = Mode::Main;
      return false;
  }
  return false;
}

void start_connect(App& app) {
  if (app.broker || app.connecting) {
    app.status = "Already connected — press d to disconnect";
    return;
  }
  app.connecting = true;
  app.status = fmt::format("Connecting to {}…", app.config.broker.broker_type == BrokerType::Ibkr ? "IBKR" : "dxTrade");
  auto [tx, rx] = make_queue<ConnectResult>();
  // A failure to start the thread throws, which ends the program through the
  // fatal-failure path with the console restored.
  std::thread([tx = std::move(tx), config = app.config, connectors = app.connectors]() mutable {
    try {
      connection_thread(std::move(tx), std::move(config), *connectors);
    } catch (...) {
      // The queue closes with the thread: the screen shows "Connection thread died".
    }
  }).detach();
  app.set_connect_rx(std::move(rx));
}

bool handle_main_key(App& app, tk::KeyCode code, tk::KeyModifiers) {
  if (code.key != tk::Key::Char) return false;
  switch (code.ch) {
    case U'q':
      return true;
    case U'c':
      start_connect(app);
      return false;
    case U'd':
      if (app.broker || app.connecting) {
        app.disconnect();
      } else {
        app.status = "Not connected";
      }
      return false;
    default:
      return false;
  }
}

}  // namespace qorvane
