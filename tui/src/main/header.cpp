// The header line: broker label, current account, connection badge.
#include <fmt/format.h>

#include "main/screen.hpp"
#include "toolkit/widgets/paragraph.hpp"

namespace qorvane {

void draw_header(tk::Frame& frame, tk::Rect area, const App& app) {
  // Connected means a broker object exists. The connecting flag is separate and is checked on its
  // own for the badge.
  const bool connected = app.broker != nullptr;
  // While not connected (also while connecting) the configured broker names itself.
  const std::string label = fmt::format(
      " {} ", connected ? std::string_view(app.broker_name)
                        : std::string_view(app.config.broker.broker_type == BrokerType::Ibkr ? "IBKR" : "dxTrade"));

  std::string account;
  if (const auto& current = app.state.current_account) {
    // The account code is shown when present, else the id. An absent paper_money flag counts as
    // LIVE.
    const std::string& shown = current->account_code ? *current->account_code : current->id;
    const char* kind = current->paper_money.value_or(false) ? "PAPER" : "LIVE";
    // The switch hint appears only with two or more accounts, when "a" has another account to
    // pick.
    const std::string suffix = app.state.accounts.size() >= 2
                                   ? fmt::format("  ({} accounts — a:switch)", app.state.accounts.size())
                                   : std::string();
    account = fmt::format("  {}  {}{}", shown, kind, suffix);
  } else if (!connected) {
    // Connected with no current account leaves the account text empty.
    account = "  press c to connect";
  }

  tk::Span badge;
  // Connecting is tested first, so if both flags hold, CONNECTING is the badge shown.
  if (app.connecting) {
    badge = tk::Span(" CONNECTING… ", tk::Style().fg(tk::Color::Black).bg(tk::Color::Yellow).bold());
  } else if (connected) {
    badge = tk::Span(" CONNECTED ", tk::Style().fg(tk::Color::Black).bg(tk::Color::Green).bold());
  } else {
    badge = tk::Span(" DISCONNECTED ", tk::Style().fg(tk::Color::White).bg(tk::Color::Red).bold());
  }

  frame.render_widget(
      tk::Paragraph(tk::Line({tk::Span(label, tk::Style().fg(tk::Color::Black).bg(tk::Color::Cyan).bold()),
                              tk::Span(std::move(account), tk::Style().fg(tk::Color::White)), tk::Span("  "),
                              std::move(badge)})),
      area);
}

}  // namespace qorvane
